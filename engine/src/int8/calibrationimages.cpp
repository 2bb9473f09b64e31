// SPDX-License-Identifier: GPL-3.0-or-later
#include "int8/calibrationimages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace corvane::engine {

namespace {

// Draws twelve synthetic test pictures in code, from noise scenes to line art, text and flat
// shapes. calibrationPictures() calls a function for each, which fills a Picture pixel by pixel,
// may draw shapes on top, and moves the result out with take(). Randomness comes from a Random
// with a constant seed, read directly or through Noise and Fractal fields. The draws form one
// sequence, so adding, dropping or reordering one changes what follows in that picture. Arithmetic
// is in integers, apart from the square root in isqrt(), so a given side gives the same bytes.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        // A linear congruential step, wrapping modulo 2^64. The low bits of such a state repeat
        // after short periods, so only the top 31 bits are returned.
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(m_state >> 33);
    }
    // n must be at least 1, as the remainder divides by it. Results run from 0 to n - 1, while
    // between() includes both its ends and so needs hi >= lo.
    int below(int n) { return int(next() % uint32_t(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }

private:
    uint64_t m_state;
};

// Value noise in 0..65535: random values on a lattice `cell` pixels apart, blended with a
// smoothstep, in fixed point.
class Noise {
public:
    // The extra columns and rows hold the far corners at() reads: at width 65 and cell 16, x = 64
    // lies in cell 4 and blends columns 4 and 5 of 6.
    Noise(int width, int height, int cell, Random &random)
        : m_cell(std::max(cell, 1)), m_cols(width / m_cell + 2) {
        m_lattice.resize(size_t(m_cols) * (height / m_cell + 2));
        for (int32_t &v : m_lattice)
            v = int32_t(random.next() & 0xffff);
    }
    // fx and fy are fractions scaled by 65536. Each of the two blends multiplies by that scale
    // once, so the final shift by 32 removes both and leaves 0..65535. x and y must not be
    // negative.
    int32_t at(int x, int y) const {
        const int cx = x / m_cell, cy = y / m_cell;
        const int64_t fx = smooth(int64_t(x % m_cell) * 65536 / m_cell);
        const int64_t fy = smooth(int64_t(y % m_cell) * 65536 / m_cell);
        const int64_t a = node(cx, cy), b = node(cx + 1, cy), c = node(cx, cy + 1), d = node(cx + 1, cy + 1);
        const int64_t top = a * 65536 + (b - a) * fx, bottom = c * 65536 + (d - c) * fx;
        return int32_t((top * 65536 + (bottom - top) * fy) >> 32);
    }

private:
    // 3t^2 - 2t^3 with 65536 as 1: a quarter of the way, 16384, becomes 10240, and half stays
    // 32768. The slope is zero at both ends, so no creases show at cell borders.
    static int64_t smooth(int64_t t) { return (t * t / 65536) * (3 * 65536 - 2 * t) / 65536; }
    int64_t node(int x, int y) const { return m_lattice[size_t(y) * m_cols + x]; }
    int m_cell, m_cols;
    std::vector<int32_t> m_lattice;
};

// Octaves of value noise from `cell` down to 2 pixels, each half as strong as the one before
// (the falling spectrum of natural pictures), stretched around the middle by contrast / 4.
class Fractal {
public:
    Fractal(int width, int height, int cell, int octaves, int contrast, Random &random)
        : m_contrast(contrast) {
        // The loop stops once the cell is below 2 pixels, so small pictures get fewer octaves than
        // asked for. At least one is needed, since at() divides by the sum of the weights; cell
        // must start at 2 or more.
        for (int i = 0; i < octaves && cell >= 2; ++i, cell /= 2)
            m_octaves.emplace_back(width, height, cell, random);
    }
    int at(int x, int y) const {
        // Six octaves weigh 64, 32, 16, 8, 4 and 2, so the last still counts. Contrast 7 takes an
        // average of 40000 to 32768 + 7232 * 7 / 4 = 45424; contrast 4 changes nothing.
        int64_t sum = 0, weights = 0, weight = int64_t(1) << m_octaves.size();
        for (const Noise &noise : m_octaves) {
            sum += noise.at(x, y) * weight;
            weights += weight;
            weight /= 2;
        }
        const int64_t v = 32768 + (sum / weights - 32768) * m_contrast / 4;
        return int(std::clamp<int64_t>(v, 0, 65535));
    }

private:
    int m_contrast;
    std::vector<Noise> m_octaves;
};

using Colour = std::array<int, 3>;

// A square canvas of three bytes a pixel, row after row. set() and blend() drop pixels outside it
// and clamp colours, so shapes may hang over the border and colour formulas may overshoot 0..255.
class Picture {
public:
    Picture(std::string name, int side) : m_picture{std::move(name), side, side, {}} {
        m_picture.rgb.assign(size_t(side) * side * 3, 0);
    }
    int side() const { return m_picture.width; }
    void set(int x, int y, const Colour &c) {
        if (x < 0 || y < 0 || x >= side() || y >= side())
            return;
        uint8_t *p = &m_picture.rgb[(size_t(y) * side() + x) * 3];
        for (int i = 0; i < 3; ++i)
            p[i] = uint8_t(std::clamp(c[i], 0, 255));
    }
    // Mixes c in by coverage/16.
    void blend(int x, int y, const Colour &c, int coverage) {
        if (x < 0 || y < 0 || x >= side() || y >= side() || coverage <= 0)
            return;
        uint8_t *p = &m_picture.rgb[(size_t(y) * side() + x) * 3];
        // Adding 8 rounds to the nearest. Ink 15 on paper 252 at coverage 4 gives (252 * 12 + 15 *
        // 4 + 8) / 16 = 193, and coverage 16 replaces the pixel.
        for (int i = 0; i < 3; ++i)
            p[i] = uint8_t((p[i] * (16 - coverage) + std::clamp(c[i], 0, 255) * coverage + 8) / 16);
    }
    Colour get(int x, int y) const {
        const uint8_t *p = &m_picture.rgb[(size_t(y) * side() + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // Calls colour once for each pixel, row by row from the top left. Pictures that draw random
    // numbers inside it depend on this order.
    void fill(const std::function<Colour(int, int)> &colour) {
        for (int y = 0; y < side(); ++y)
            for (int x = 0; x < side(); ++x)
                set(x, y, colour(x, y));
    }
    CalibrationPicture take() { return std::move(m_picture); }

private:
    CalibrationPicture m_picture;
};

int isqrt(int64_t v) {
    return int(std::sqrt(double(v))); // IEEE square roots are exact to the last bit everywhere
}

// A braced list is evaluated left to right, so the three draws keep their order on every compiler;
// as function arguments they would not.
Colour randomColour(Random &random, int lo, int hi) {
    return {random.between(lo, hi), random.between(lo, hi), random.between(lo, hi)};
}

Colour saturated(Random &random) {
    static const Colour palette[] = {{230, 30, 40},  {250, 200, 20}, {30, 160, 70},   {20, 90, 200},
                                     {140, 40, 180}, {250, 120, 0},  {0, 180, 190},   {255, 255, 255},
                                     {20, 20, 25},   {240, 90, 160}, {120, 200, 255}, {90, 60, 30}};
    return palette[random.below(int(std::size(palette)))];
}

// A capsule stroke from (ax, ay) to (bx, by), `width` quarter pixels wide, antialiased with
// 4 x 4 samples a pixel (coordinates in eighths of a pixel).
void stroke(Picture &picture, int ax, int ay, int bx, int by, int width, const Colour &colour) {
    const int64_t half = int64_t(width) * 2; // in eighths
    const int x0 = std::min(ax, bx) / 8 - width, x1 = std::max(ax, bx) / 8 + width;
    const int y0 = std::min(ay, by) / 8 - width, y1 = std::max(ay, by) / 8 + width;
    const int64_t dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int coverage = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    // Samples sit at 1, 3, 5 and 7 eighths of the pixel each way, here relative to
                    // the start point; the 16 of them give the sixteenths blend() expects.
                    const int64_t px = x * 8 + 1 + 2 * sx - ax, py = y * 8 + 1 + 2 * sy - ay;
                    const int64_t along = px * dx + py * dy;
                    // Squared distance to the nearest point of the segment: from b past the end,
                    // from a before the start, and between them along^2 / length is taken off,
                    // leaving the perpendicular part. From (0, 0) to (80, 0), a sample at (41, 3)
                    // has 1690 - 3280^2 / 6400 = 9. Length 0 gives a dot.
                    int64_t distance2 = px * px + py * py;
                    if (length > 0 && along >= length)
                        distance2 = (px - dx) * (px - dx) + (py - dy) * (py - dy);
                    else if (length > 0 && along > 0)
                        distance2 -= along * along / length;
                    coverage += distance2 <= half * half;
                }
            picture.blend(x, y, colour, coverage);
        }
}

CalibrationPicture photo(int side, uint64_t seed, int grain) {
    Random random(seed);
    Fractal luma(side, side, side / 2, 6, 7, random);
    Fractal red(side, side, side / 2, 3, 4, random), blue(side, side, side / 2, 3, 4, random);
    Picture picture("photo", side);
    picture.fill([&](int x, int y) {
        const int l = luma.at(x, y) / 256, r = (red.at(x, y) - 32768) / 512,
                  b = (blue.at(x, y) - 32768) / 512;
        const int n = grain ? random.between(-grain, grain) : 0;
        // The red and blue shifts span -64..63, and green gives up half of each to hold the
        // brightness roughly steady. The grain is one draw shared by the three channels, so it is
        // grey.
        return Colour{l + r + n, l - r / 2 - b / 2 + n, l + b + n};
    });
    return picture.take();
}

CalibrationPicture landscape(int side) {
    Random random(2);
    Fractal ground(side, side, side / 4, 6, 6, random), clouds(side, side, side / 2, 4, 5, random);
    Noise ridge(side, 1, side / 8, random);
    Picture picture("landscape", side);
    picture.fill([&](int x, int y) {
        // The ridge moves the horizon by at most side / 12 either way: at side 240 it lies between
        // rows 88 and 127.
        const int horizon = side * 9 / 20 + (ridge.at(x, 0) - 32768) * side / 6 / 65536;
        if (y < horizon) {
            const int t = y * 256 / std::max(horizon, 1), c = std::max(0, clouds.at(x, y) - 36000) / 200;
            return Colour{70 + t * 130 / 256 + c, 120 + t * 100 / 256 + c, 200 + t * 40 / 256 + c / 2};
        }
        const int g = ground.at(x, y) / 256, depth = (y - horizon) * 128 / side;
        return Colour{40 + g / 3 + depth / 2, 70 + g / 2 - depth / 4, 20 + g / 5};
    });
    return picture.take();
}

CalibrationPicture lineArt(int side) {
    Random random(3);
    Picture picture("lineart", side);
    picture.fill([](int, int) { return Colour{252, 250, 246}; });
    for (int i = 0; i < side / 4; ++i) {
        const Colour colour = random.below(5) ? Colour{15, 15, 20} : randomColour(random, 20, 160);
        const int ax = random.below(side * 8), ay = random.below(side * 8);
        // Positions are in eighths of a pixel, as stroke() takes them, so a line spans at most 3/8
        // of the side each way.
        const int bx = std::clamp(ax + random.between(-side * 3, side * 3), 0, side * 8 - 1);
        const int by = std::clamp(ay + random.between(-side * 3, side * 3), 0, side * 8 - 1);
        stroke(picture, ax, ay, bx, by, random.between(2, 12), colour);
    }
    return picture.take();
}

CalibrationPicture flatGraphic(int side) {
    Random random(4);
    Picture picture("flat", side);
    const Colour background = saturated(random);
    picture.fill([&](int, int) { return background; });
    for (int i = 0; i < 16; ++i) {
        const Colour colour = saturated(random);
        const int cx = random.below(side), cy = random.below(side), r = random.between(side / 16, side / 4);
        const bool circle = random.below(2);
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if (!circle || int64_t(x - cx) * (x - cx) + int64_t(y - cy) * (y - cy) <= int64_t(r) * r)
                    picture.set(x, y, colour);
    }
    return picture.take();
}

CalibrationPicture gradients(int side) {
    Picture picture("gradients", side);
    const int h = side / 2;
    picture.fill([&](int x, int y) {
        // Dividing by h - 1 lets the ramps reach 255 at their last pixel, and needs a side of 4 or
        // more.
        if (y < h && x < h)
            return Colour{x * 255 / (h - 1), x * 255 / (h - 1), x * 255 / (h - 1)};
        if (y < h)
            return Colour{255 - y * 255 / (h - 1), 40, y * 255 / (h - 1)};
        if (x < h) {
            const int t = (x + y - h) * 255 / (2 * h - 2);
            return Colour{255 - t, 60 + t * 150 / 255, 200 - t / 2};
        }
        // Distance from the quadrant's centre, scaled so that its corners come out near 255: with
        // h = 100 a corner is isqrt(5000) = 70 away, and 70 * 255 / 70 = 255.
        const int d = std::min(
            255, isqrt(int64_t(x - h - h / 2) * (x - h - h / 2) + int64_t(y - h - h / 2) * (y - h - h / 2)) *
                     255 / (h * 7 / 10));
        return Colour{255 - d, 240 - d * 200 / 255, 220 - d * 120 / 255};
    });
    return picture.take();
}

CalibrationPicture dark(int side) {
    Random random(6);
    Fractal luma(side, side, side / 2, 6, 6, random);
    struct Lamp {
        int x, y, r;
    };
    std::vector<Lamp> lamps;
    for (int i = 0; i < 3; ++i)
        lamps.push_back({random.below(side), random.below(side), random.between(side / 24, side / 10)});
    Picture picture("dark", side);
    picture.fill([&](int x, int y) {
        int l = luma.at(x, y) / 2200;
        for (const Lamp &lamp : lamps) {
            const int d = isqrt(int64_t(x - lamp.x) * (x - lamp.x) + int64_t(y - lamp.y) * (y - lamp.y));
            // Light falls off in a straight line to nothing at three radii: radius 10 adds 110 at
            // distance 15. The test also keeps a lamp of radius 0 from dividing by zero.
            if (d < lamp.r * 3)
                l += 220 * (lamp.r * 3 - d) / (lamp.r * 3);
        }
        return Colour{l + 3, l + 1, l};
    });
    return picture.take();
}

CalibrationPicture bright(int side) {
    Random random(7);
    Fractal luma(side, side, side / 2, 6, 5, random), tint(side, side, side / 2, 2, 4, random);
    Picture picture("bright", side);
    picture.fill([&](int x, int y) {
        const int l = 205 + luma.at(x, y) / 1300, t = (tint.at(x, y) - 32768) / 2000;
        return Colour{l + t, l, l - t};
    });
    return picture.take();
}

CalibrationPicture colours(int side) {
    Picture picture("colours", side);
    picture.fill([&](int x, int y) {
        // Hue along x in six segments, value falling along y.
        const int hue = x * 6 * 256 / side, segment = hue / 256, f = hue % 256;
        const int value = 255 - y * 128 / side;
        const int up = value * f / 255, down = value * (255 - f) / 255;
        // At side 256, x = 64 gives hue 384: segment 1, halfway through. One channel rises or
        // falls in each segment, so neighbouring segments meet without a jump.
        switch (segment) {
        case 0:
            return Colour{value, up, 0};
        case 1:
            return Colour{down, value, 0};
        case 2:
            return Colour{0, value, up};
        case 3:
            return Colour{0, down, value};
        case 4:
            return Colour{up, 0, value};
        default:
            return Colour{value, 0, down};
        }
    });
    return picture.take();
}

CalibrationPicture patterns(int side) {
    Random random(9);
    Picture picture("patterns", side);
    const int cell = side / 4;
    picture.fill([&](int x, int y) {
        // A 4 x 4 grid of patterns, numbered row by row. A side divisible by 4 keeps x / cell
        // within 0..3, and one below 4 would divide by zero.
        const int kind = (y / cell) * 4 + x / cell;
        bool on = false;
        switch (kind) {
        case 0:
            on = (x + y) % 2;
            break;
        case 1:
            on = (x / 2 + y / 2) % 2;
            break;
        case 2:
            on = (x / 3 + y / 3) % 2;
            break;
        case 3:
            on = (x / 4 + y / 4) % 2;
            break;
        case 4:
            on = x % 2;
            break;
        case 5:
            on = y % 3 == 0;
            break;
        case 6:
            on = (x + y) % 4 < 2;
            break;
        case 7:
            on = (x + 2 * y) % 5 < 2;
            break;
        case 8:
        case 9:
            on = random.below(2);
            break;
        case 10:
            // Rings around the picture's centre, which is this cell's top left corner. They follow
            // the squared distance, so they get thinner outwards.
            on = ((x - side / 2) * (x - side / 2) + (y - side / 2) * (y - side / 2)) / 16 % 2;
            break;
        default:
            on = (x / 8 + y / 8) % 2;
            break;
        }
        const Colour a = kind % 3 == 0 ? Colour{255, 255, 255} : Colour{250, 210, 60};
        const Colour b = kind % 2 == 0 ? Colour{0, 0, 0} : Colour{30, 40, 160};
        return on ? a : b;
    });
    return picture.take();
}

CalibrationPicture text(int side) {
    Random random(10);
    Picture picture("text", side);
    picture.fill([&](int, int y) { return y < side / 2 ? Colour{240, 235, 220} : Colour{25, 35, 90}; });
    // Glyphs reach down to row line * 11 + 10, so this bound keeps the last line of text whole.
    for (int line = 0; line * 11 + 12 < side; ++line) {
        const Colour ink = line * 11 < side / 2 ? Colour{20, 20, 20} : Colour{245, 245, 245};
        for (int x = 3; x + 6 < side; x += 7) {
            if (random.below(6) == 0)
                continue; // a space
            // A glyph of a few strokes on a 5 x 8 grid.
            const int top = line * 11 + 3;
            for (int s = 0; s < 3; ++s) {
                const bool across = random.below(2);
                const int at = random.below(across ? 8 : 5), from = random.below(3),
                          length = random.between(2, 5);
                // i can reach 6, so the limits hold strokes in the grid. Downward strokes step two
                // rows at a time: from 2 with length 3 they set rows 4, 6 and 7.
                for (int i = from; i < from + length; ++i)
                    picture.set(across ? x + std::min(i, 4) : x + at,
                                across ? top + at : top + std::min(i * 2, 7), ink);
            }
        }
    }
    return picture.take();
}

CalibrationPicture cel(int side) {
    Random random(11);
    struct Seed {
        int x, y;
        Colour colour;
    };
    std::vector<Seed> seeds;
    for (int i = 0; i < 24; ++i) {
        // Drawn even when the next test replaces it, so each seed uses the same number of draws.
        Colour c = randomColour(random, 60, 255);
        if (random.below(3) == 0)
            c = {250, 220, 200}; // skin-like
        seeds.push_back({random.below(side), random.below(side), c});
    }
    std::vector<int> region(size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int64_t best = INT64_MAX;
            for (size_t i = 0; i < seeds.size(); ++i) {
                const int64_t d =
                    int64_t(x - seeds[i].x) * (x - seeds[i].x) + int64_t(y - seeds[i].y) * (y - seeds[i].y);
                if (d < best) {
                    best = d;
                    region[size_t(y) * side + x] = int(i);
                }
            }
        }
    Noise shade(side, side, side / 4, random);
    Picture picture("cel", side);
    picture.fill([&](int x, int y) {
        const int r = region[size_t(y) * side + x];
        // Looks two pixels right and one down, so outlines are two pixels wide along a row and one
        // along a column. Each bound is tested before region is read.
        const bool edge = (x + 1 < side && region[size_t(y) * side + x + 1] != r) ||
                          (y + 1 < side && region[size_t(y + 1) * side + x] != r) ||
                          (x + 2 < side && region[size_t(y) * side + x + 2] != r);
        if (edge)
            return Colour{35, 25, 30};
        Colour c = seeds[r].colour;
        // The shadow starts at the seed's row, shifted by the noise by at most side / 8 either
        // way, 32 rows at side 256.
        if (y > seeds[r].y + (shade.at(x, y) - 32768) * side / 4 / 65536)
            for (int &v : c)
                v = v * 3 / 4; // the shadow side, one flat tone darker
        return c;
    });
    return picture.take();
}

CalibrationPicture mixed(int side) {
    CalibrationPicture base = photo(side, 12, 24);
    Random random(12);
    Picture picture("mixed", side);
    picture.fill([&](int x, int y) {
        const uint8_t *p = &base.rgb[(size_t(y) * side + x) * 3];
        return Colour{p[0], p[1], p[2]};
    });
    for (int i = 0; i < 6; ++i) {
        const Colour colour = saturated(random);
        const int x0 = random.below(side), y0 = random.below(side), w = random.between(4, side / 3),
                  h = random.between(4, side / 3);
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                picture.set(x, y, colour);
    }
    return picture.take();
}

} // namespace

// Each picture seeds its own generator, so one added here leaves the others' pixels as they are.
// side must be at least 12: below that, between(4, side / 3) in mixed() has an empty range.
std::vector<CalibrationPicture> calibrationPictures(int side) {
    std::vector<CalibrationPicture> pictures;
    pictures.push_back(photo(side, 1, 4));
    pictures.back().name = "photo";
    pictures.push_back(landscape(side));
    pictures.push_back(lineArt(side));
    pictures.push_back(flatGraphic(side));
    pictures.push_back(gradients(side));
    pictures.push_back(dark(side));
    pictures.push_back(bright(side));
    pictures.push_back(colours(side));
    pictures.push_back(patterns(side));
    pictures.push_back(text(side));
    pictures.push_back(cel(side));
    pictures.push_back(mixed(side));
    return pictures;
}

} // namespace corvane::engine
