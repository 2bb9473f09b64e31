#include "upscaler.h"

#include "errors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace corvane::engine {

namespace {

constexpr int kAlphaMargin = 2;

inline uint8_t toByte(float v) {
    // Clamp in floating point: out-of-range values (and NaN) never wrap around.
    v = v * 255.f + 0.5f;
    if (!(v > 0.f))
        return 0;
    if (v >= 255.f)
        return 255;
    return uint8_t(v);
}

// One of the eight flips/transposes of a planar [c][h][w] image; inverse undoes it.
void transformPlanes(const float *src, int channels, int h, int w, int t, float *dst, bool inverse) {
    const bool flipX = t & 1, flipY = t & 2, transpose = t & 4;
    // Forward: dst(y', x') from src; the transformed size is (w, h) when transposed.
    const int dh = transpose ? w : h, dw = transpose ? h : w;
    if (!inverse) {
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x) {
                    int sy = transpose ? x : y, sx = transpose ? y : x;
                    if (flipY)
                        sy = h - 1 - sy;
                    if (flipX)
                        sx = w - 1 - sx;
                    dst[(size_t(c) * dh + y) * dw + x] = src[(size_t(c) * h + sy) * w + sx];
                }
    } else {
        // src has the transformed size (dh, dw) of an original (h, w).
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int fy = flipY ? h - 1 - y : y, fx = flipX ? w - 1 - x : x;
                    int ty = transpose ? fx : fy, tx = transpose ? fy : fx;
                    dst[(size_t(c) * h + y) * w + x] += src[(size_t(c) * dh + ty) * dw + tx];
                }
    }
}

float cubicWeight(float x) {
    const float a = -0.75f;
    x = std::fabs(x);
    if (x <= 1.f)
        return ((a + 2.f) * x - (a + 3.f)) * x * x + 1.f;
    if (x < 2.f)
        return ((a * x - 5.f * a) * x + 8.f * a) * x - 4.f * a;
    return 0.f;
}

// Mirror index without repeating the edge pixel (… 2 1 | 0 1 2 … n-1 | n-2 …).
inline int reflect(int i, int n) {
    if (n == 1)
        return 0;
    while (i < 0 || i >= n) {
        if (i < 0)
            i = -i;
        if (i >= n)
            i = 2 * (n - 1) - i;
    }
    return i;
}

// The input rows the bands read: a window of whole rows that slides down the image or, when even
// the rows one band reads would not fit the window budget (very wide images), a temporary file
// that takes each row once and hands back the part a tile reads.
class InputRows {
public:
    InputRows(ImageReader &reader, bool spill, const std::string &spillDir)
        : m_reader(reader), m_width(reader.width()), m_rowValues(size_t(reader.width()) * 4) {
        if (spill)
            m_file = std::make_unique<TempFile>(spillDir);
    }
    InputRows(const InputRows &) = delete;
    InputRows &operator=(const InputRows &) = delete;

    bool spilled() const { return bool(m_file); }
    int first() const { return m_y0; }
    int end() const { return m_y1; }

    // Makes rows [y0, y1) readable; neither bound ever moves up.
    void need(int y0, int y1) {
        if (m_file) {
            while (m_stored < y1) {
                // Rows go to the file in pieces of about 16 MB.
                const int count =
                    std::min<int>(y1 - m_stored, std::max<size_t>(1, (size_t(16) << 20) / rowBytes()));
                m_chunk.resize(size_t(count) * m_rowValues);
                m_reader.readRows(m_chunk.data(), count);
                m_file->write(m_chunk.data(), size_t(count) * rowBytes(),
                              int64_t(m_stored) * int64_t(rowBytes()));
                m_stored += count;
            }
            m_chunk = {};
            m_y0 = y0;
            m_y1 = y1;
            return;
        }
        if (y0 > m_y0) {
            const int drop = std::min(y0, m_y1) - m_y0;
            m_window.erase(m_window.begin(), m_window.begin() + ptrdiff_t(size_t(drop) * m_rowValues));
            m_y0 += drop;
            if (m_y0 < y0) { // cannot happen with margins of at most a band, but keep rows in order
                std::vector<uint16_t> skip(size_t(y0 - m_y1) * m_rowValues);
                m_reader.readRows(skip.data(), y0 - m_y1);
                m_y0 = m_y1 = y0;
            }
        }
        if (y1 > m_y1) {
            m_window.resize(size_t(y1 - m_y0) * m_rowValues);
            m_reader.readRows(m_window.data() + size_t(m_y1 - m_y0) * m_rowValues, y1 - m_y1);
            m_y1 = y1;
        }
    }

    // Copies columns [x0, x1) of row y (one of the rows needed) to out, 4 values a pixel.
    void copy(int y, int x0, int x1, uint16_t *out) const {
        const size_t values = size_t(x1 - x0) * 4;
        if (m_file)
            m_file->read(out, values * sizeof(uint16_t),
                         (int64_t(y) * m_width + x0) * int64_t(4 * sizeof(uint16_t)));
        else
            std::memcpy(out, m_window.data() + size_t(y - m_y0) * m_rowValues + size_t(x0) * 4,
                        values * sizeof(uint16_t));
    }

private:
    size_t rowBytes() const { return m_rowValues * sizeof(uint16_t); }

    ImageReader &m_reader;
    const int m_width;
    const size_t m_rowValues;
    int m_y0 = 0, m_y1 = 0;           // the rows needed
    std::vector<uint16_t> m_window;   // in memory: rows [m_y0, m_y1)
    std::unique_ptr<TempFile> m_file; // spilled: rows [0, m_stored) in this file
    int m_stored = 0;
    std::vector<uint16_t> m_chunk;
};

} // namespace

int defaultOverlap(const Graph &graph) {
    return graph.receptiveRadius();
}

namespace {

// A tile's working memory: the model's and the planar input and output around it.
size_t tileBytes(const Executor &executor, int ih, int iw, const TileOptions &options) {
    const int s = executor.scale();
    const size_t io =
        (size_t(iw) * ih * 3 + size_t(iw) * ih * 3 * s * s * (options.tta ? 3 : 1)) * sizeof(float);
    return executor.estimateBytes(ih, iw) + io;
}

} // namespace

int chooseTileSize(const Executor &executor, int width, int height, int channels, int overlap,
                   const TileOptions &options) {
    static const int ladder[] = {1024, 768, 640, 512, 448, 384, 320, 256, 224, 192, 160, 128, 96, 64, 48, 32};
    (void)channels; // the enlarged rows are bounded by the band height instead
    const int count = int(std::size(ladder));
    const int longest = std::max(width, height);
    for (int i = 0; i < count; ++i) {
        const int t = ladder[i];
        // When a smaller rung already covers the whole image, the larger one adds nothing.
        if (i + 1 < count && ladder[i + 1] >= longest)
            continue;
        const int tw = std::min(t, width), th = std::min(t, height);
        const int pad = std::max(options.edgePad, 0);
        const int iw = std::min(width + 2 * pad, tw + 2 * overlap),
                  ih = std::min(height + 2 * pad, th + 2 * overlap);
        if (tileBytes(executor, ih, iw, options) <= options.memoryBudget || t == 32)
            return t;
    }
    return 32;
}

int chooseBandRows(int width, int height, int scale, int channels, int tileSize, const TileOptions &options) {
    const size_t perRow = size_t(width) * scale * scale * channels;
    const int fit = int(std::clamp<size_t>(options.bandBudget / perRow, 1, size_t(std::max(tileSize, 1))));
    // Equal bands: a short last one would cost as much model work as a full one.
    const int count = (height + fit - 1) / fit;
    return (height + count - 1) / count;
}

int chooseTileWidth(const Executor &executor, int width, int height, int tileSize, int bandRows, int overlap,
                    const TileOptions &options) {
    if (bandRows >= tileSize || tileSize >= width)
        return tileSize;
    // A thin band's tiles get as wide as a square tile's memory allows: fewer tiles, and less
    // of the overlap computed twice.
    const int pad = std::max(options.edgePad, 0);
    const int64_t ih = std::min<int64_t>(int64_t(height) + 2 * pad, int64_t(bandRows) + 2 * overlap);
    const int64_t side = int64_t(tileSize) + 2 * overlap;
    int64_t w = std::min<int64_t>(width, side * side / ih - 2 * overlap);
    while (w > tileSize) {
        const int64_t iw = std::min<int64_t>(int64_t(width) + 2 * pad, w + 2 * overlap);
        if (tileBytes(executor, int(ih), int(iw), options) <= options.memoryBudget)
            break;
        w = w * 3 / 4;
    }
    return int(std::max<int64_t>(w, tileSize));
}

void bicubicAlpha(const AlphaRegion &r) {
    const int scale = r.scale;
    // Horizontal weights repeat with the output column's phase.
    std::vector<float> wx(size_t(scale) * 4), wy(size_t(scale) * 4);
    std::vector<int> baseOffset(scale);
    for (int p = 0; p < scale; ++p) {
        const float src = (p + 0.5f) / scale - 0.5f;
        const int base = int(std::floor(src));
        const float f = src - base;
        baseOffset[p] = base;
        for (int k = 0; k < 4; ++k)
            wx[p * 4 + k] = wy[p * 4 + k] = cubicWeight(f - (k - 1));
    }
    std::vector<float> rowBuf(r.windowCols);
#pragma omp parallel for firstprivate(rowBuf)
    for (int oy = 0; oy < r.outRows; ++oy) {
        const int y = r.outY0 + oy;
        const int p = y % scale, iy = y / scale + baseOffset[p];
        for (int x = 0; x < r.windowCols; ++x) {
            float acc = 0.f;
            for (int k = 0; k < 4; ++k) {
                const int sy = std::clamp(iy + k - 1, 0, r.imageHeight - 1) - r.windowY0;
                const int cy = std::clamp(sy, 0, r.windowRows - 1);
                acc += wy[p * 4 + k] * r.window[(size_t(cy) * r.windowCols + x) * 4 + 3];
            }
            rowBuf[x] = acc;
        }
        uint8_t *out = r.band + size_t(oy) * r.bandStride;
        for (int i = 0; i < r.outCols; ++i) {
            const int ox = r.outX0 + i;
            const int q = ox % scale, ix = ox / scale + baseOffset[q];
            float acc = 0.f;
            for (int k = 0; k < 4; ++k) {
                const int sx = std::clamp(ix + k - 1, 0, r.imageWidth - 1) - r.windowX0;
                acc += wx[q * 4 + k] * rowBuf[std::clamp(sx, 0, r.windowCols - 1)];
            }
            out[size_t(i) * r.channels + 3] = toByte(acc / 65535.f);
        }
    }
}

void bicubicAlphaRows(const uint16_t *window, int width, int windowY0, int windowRows, int imageHeight,
                      int scale, int outY0, int outRows, int channels, uint8_t *band) {
    bicubicAlpha({window, 0, width, windowY0, windowRows, width, imageHeight, scale, 0, width * scale, outY0,
                  outRows, channels, band, size_t(width) * scale * channels});
}

namespace {

// The image with its mirrored extension goes through the model once, top to bottom; output rows
// are written as the model hands them over.
void upscaleStreamed(Executor &executor, ImageReader &reader, const TileOptions &options, int bandRows,
                     const std::function<void(const uint8_t *row)> &writeRow,
                     const std::function<void(double)> &progress) {
    const int W = reader.width(), H = reader.height(), s = executor.scale();
    const int channels = reader.hasAlpha() ? 4 : 3;
    const int pad = std::max(options.edgePad, 0);
    const int iw = W + 2 * pad, ih = H + 2 * pad;
    // Input rows held: a band, the mirrored border and the rows between what the model reads
    // and what it has finished (its reach), and the alpha's margin.
    const int reach = executor.graph().receptiveRadius();
    const int held = std::min(H, bandRows + 2 * pad + 2 * reach + 2 * kAlphaMargin + 2);
    InputRows rows(reader, size_t(held) * W * 4 * sizeof(uint16_t) > options.windowBudget, options.spillDir);
    if (options.verbose)
        std::fprintf(stderr, "engine: %dx%d streamed in bands of %d rows, input rows %s, %s\n", W, H,
                     bandRows, rows.spilled() ? "in a temporary file" : "in memory",
                     precisionName(executor.precision()));

    std::vector<int> sourceX(iw);
    for (int x = 0; x < iw; ++x)
        sourceX[x] = reflect(x - pad, W);
    std::vector<uint16_t> line(size_t(W) * 4), source;
    std::vector<uint8_t> band;
    int alphaFrom = 0; // first input row the alpha of the rows still to write reads
    int written = 0;
    const int outH = H * s;
    const size_t outW = size_t(W) * s;
    progress(0.0);

    auto readRows = [&](int y0, int y1, float *planar) {
        int lo = H, hi = 0;
        for (int y = y0; y < y1; ++y) {
            const int r = reflect(y - pad, H);
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        // Rows further down may mirror back up to H - 1 - pad.
        const int keep = std::max(0, std::min({lo, H - 1 - pad, alphaFrom}));
        rows.need(std::max(keep, rows.first()), std::max(rows.end(), hi + 1));
        const size_t plane = size_t(y1 - y0) * iw;
        for (int y = y0; y < y1; ++y) {
            rows.copy(reflect(y - pad, H), 0, W, line.data());
            float *out = planar + size_t(y - y0) * iw;
            for (int x = 0; x < iw; ++x)
                for (int c = 0; c < 3; ++c)
                    out[c * plane + x] = line[size_t(sourceX[x]) * 4 + c] * (1.f / 65535.f);
        }
    };
    auto writeRows = [&](int y0, int y1, const float *planar) {
        // Only the image's own rows and columns; the mirrored border is cut off.
        const int oy0 = std::max(y0 - pad * s, 0), oy1 = std::min(y1 - pad * s, outH);
        if (oy1 <= oy0)
            return;
        const size_t plane = size_t(y1 - y0) * iw * s;
        band.assign(size_t(oy1 - oy0) * outW * channels, 0);
#pragma omp parallel for
        for (int oy = oy0; oy < oy1; ++oy) {
            const float *in = planar + size_t(oy + pad * s - y0) * iw * s + size_t(pad) * s;
            uint8_t *out = band.data() + size_t(oy - oy0) * outW * channels;
            for (size_t x = 0; x < outW; ++x)
                for (int c = 0; c < 3; ++c)
                    out[x * channels + c] = toByte(in[c * plane + x]);
        }
        if (channels == 4) {
            const int ay0 = std::max(0, oy0 / s - kAlphaMargin),
                      ay1 = std::min(H, (oy1 - 1) / s + kAlphaMargin + 1);
            if (ay1 > rows.end())
                rows.need(rows.first(), ay1);
            source.resize(size_t(ay1 - ay0) * W * 4);
            for (int y = ay0; y < ay1; ++y)
                rows.copy(y, 0, W, source.data() + size_t(y - ay0) * W * 4);
            bicubicAlphaRows(source.data(), W, ay0, ay1 - ay0, H, s, oy0, oy1 - oy0, channels, band.data());
            alphaFrom = std::max(0, oy1 / s - kAlphaMargin);
        }
        for (int y = 0; y < oy1 - oy0; ++y)
            writeRow(band.data() + size_t(y) * outW * channels);
        written = oy1;
        progress(double(written) / outH);
    };
    const auto started = std::chrono::steady_clock::now();
    executor.runStreamed(ih, iw, bandRows, readRows, writeRows);
    if (options.verbose) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double gflop = 2 * executor.macs(ih, iw) / 1e9;
        std::fprintf(stderr, "engine: model runs %.1f GFLOP in %.3f s (%.0f GFLOP/s)\n", gflop, seconds,
                     seconds > 0 ? gflop / seconds : 0.0);
    }
}

} // namespace

void upscaleImage(Executor &executor, ImageReader &reader, const TileOptions &options,
                  const std::function<void(const uint8_t *row)> &writeRow,
                  const std::function<void(double)> &progress) {
    if (options.verbose)
        std::fprintf(stderr, "engine: the image needs %.1f GFLOP\n",
                     2 * executor.macs(reader.height(), reader.width()) * (options.tta ? 8 : 1) / 1e9);
    // An image that fits in one tile runs whole: nothing is computed twice then either, and one
    // plan over the whole image runs faster than its thousands of band steps (256 x 256,
    // photo-4x, bf16: 0.88 s against 1.70 s streamed).
    const auto fitsOneTile = [&] {
        const int ov = options.overlap >= 0 ? options.overlap : defaultOverlap(executor.graph());
        const int T =
            chooseTileSize(executor, reader.width(), reader.height(), reader.hasAlpha() ? 4 : 3, ov, options);
        return T >= reader.width() && T >= reader.height();
    };
    if (options.stream && !options.tta && options.tileSize == 0 &&
        (options.streamOneTile || !fitsOneTile())) {
        const int pad = std::max(options.edgePad, 0);
        const int ih = reader.height() + 2 * pad, iw = reader.width() + 2 * pad;
        const int bandRows = options.streamBand > 0 ? options.streamBand
                                                    : executor.chooseStreamBand(ih, iw, options.memoryBudget);
        if (bandRows > 0) {
            upscaleStreamed(executor, reader, options, bandRows, writeRow, progress);
            return;
        }
        if (options.verbose)
            std::fprintf(stderr, "engine: too wide to stream in the memory budget, running tiles\n");
    }
    const int W = reader.width(), H = reader.height(), s = executor.scale();
    const int channels = reader.hasAlpha() ? 4 : 3;
    const int ov = options.overlap >= 0 ? options.overlap : defaultOverlap(executor.graph());
    const int T =
        options.tileSize > 0 ? options.tileSize : chooseTileSize(executor, W, H, channels, ov, options);
    const int pad = std::max(options.edgePad, 0);
    const int margin = std::max({ov, pad, kAlphaMargin});
    if (options.verbose)
        std::fprintf(stderr, "engine: %dx%d, tile %d, overlap %d (model reach %d), %s\n", W, H, T, ov,
                     executor.graph().receptiveRadius(), precisionName(executor.precision()));

    const int bandHeight = chooseBandRows(W, H, s, channels, T, options);
    const size_t windowBytes = size_t(std::min(H, bandHeight + 2 * margin)) * W * 4 * sizeof(uint16_t);
    InputRows rows(reader, windowBytes > options.windowBudget, options.spillDir);
    const int TW = options.tileSize > 0 ? T : chooseTileWidth(executor, W, H, T, bandHeight, ov, options);
    if (options.verbose)
        std::fprintf(stderr, "engine: bands of %d rows, tiles %d wide, input rows %s\n", bandHeight, TW,
                     rows.spilled() ? "in a temporary file" : "in memory");

    const size_t outW = size_t(W) * s;
    std::vector<uint8_t> band;
    std::vector<float> tileIn, tileOut, tta, ttaIn;
    std::vector<uint16_t> source;
    std::vector<int> sourceY, sourceX;
    const int tilesX = (W + TW - 1) / TW, bands = (H + bandHeight - 1) / bandHeight;
    const double tileCount = double(tilesX) * bands;
    int done = 0;
    double modelSeconds = 0, modelMacs = 0;

    // Gathers input rows [sy0, sy1) of columns [sx0, sx1) into source.
    auto gather = [&](int sy0, int sy1, int sx0, int sx1) {
        const size_t values = size_t(sx1 - sx0) * 4;
        source.resize(size_t(sy1 - sy0) * values);
        for (int y = sy0; y < sy1; ++y)
            rows.copy(y, sx0, sx1, source.data() + size_t(y - sy0) * values);
    };

    for (int y0 = 0; y0 < H; y0 += bandHeight) {
        const int y1 = std::min(H, y0 + bandHeight);
        // Slide the input rows down to what this band needs.
        rows.need(std::max(0, y0 - margin), std::min(H, y1 + margin));

        const int bandRows = (y1 - y0) * s;
        band.assign(size_t(bandRows) * outW * channels, 0);
        for (int x0 = 0; x0 < W; x0 += TW) {
            const int x1 = std::min(W, x0 + TW);
            // The tile's input reaches into the mirrored extension at the image's edges.
            const int ix0 = std::max(-pad, x0 - ov), ix1 = std::min(W + pad, x1 + ov);
            const int iy0 = std::max(-pad, y0 - ov), iy1 = std::min(H + pad, y1 + ov);
            const int iw = ix1 - ix0, ih = iy1 - iy0;
            sourceY.resize(ih);
            sourceX.resize(iw);
            for (int y = 0; y < ih; ++y)
                sourceY[y] = std::clamp(reflect(iy0 + y, H), rows.first(), rows.end() - 1);
            for (int x = 0; x < iw; ++x)
                sourceX[x] = reflect(ix0 + x, W);
            const auto [minY, maxY] = std::minmax_element(sourceY.begin(), sourceY.end());
            const auto [minX, maxX] = std::minmax_element(sourceX.begin(), sourceX.end());
            const int sy0 = *minY, sx0 = *minX, sourceW = *maxX + 1 - sx0;
            gather(sy0, *maxY + 1, sx0, *maxX + 1);
            const size_t plane = size_t(iw) * ih;
            tileIn.resize(plane * 3);
#pragma omp parallel for
            for (int y = 0; y < ih; ++y) {
                const uint16_t *row = source.data() + size_t(sourceY[y] - sy0) * sourceW * 4;
                for (int x = 0; x < iw; ++x) {
                    const uint16_t *px = row + size_t(sourceX[x] - sx0) * 4;
                    for (int c = 0; c < 3; ++c)
                        tileIn[c * plane + size_t(y) * iw + x] = px[c] * (1.f / 65535.f);
                }
            }
            const size_t outPlane = plane * s * s;
            tileOut.resize(outPlane * 3);
            const auto runStart = std::chrono::steady_clock::now();
            if (!options.tta) {
                executor.run(tileIn.data(), ih, iw, tileOut.data());
            } else {
                std::fill(tileOut.begin(), tileOut.end(), 0.f);
                ttaIn.resize(plane * 3);
                tta.resize(outPlane * 3);
                for (int t = 0; t < 8; ++t) {
                    const bool transpose = t & 4;
                    transformPlanes(tileIn.data(), 3, ih, iw, t, ttaIn.data(), false);
                    const int th = transpose ? iw : ih, tw = transpose ? ih : iw;
                    executor.run(ttaIn.data(), th, tw, tta.data());
                    transformPlanes(tta.data(), 3, ih * s, iw * s, t, tileOut.data(), true);
                }
                for (float &v : tileOut)
                    v *= 0.125f;
            }
            if (options.verbose) {
                modelSeconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
                modelMacs += executor.macs(ih, iw) * (options.tta ? 8 : 1);
            }
            // Keep only this tile's own part; the margins belong to its neighbours.
            const int ow = iw * s, offX = (x0 - ix0) * s, offY = (y0 - iy0) * s;
            const int copyW = (x1 - x0) * s;
#pragma omp parallel for
            for (int y = 0; y < bandRows; ++y) {
                uint8_t *out = band.data() + (size_t(y) * outW + size_t(x0) * s) * channels;
                const size_t rowStart = size_t(offY + y) * ow + offX;
                for (int x = 0; x < copyW; ++x)
                    for (int c = 0; c < 3; ++c)
                        out[size_t(x) * channels + c] = toByte(tileOut[c * outPlane + rowStart + x]);
            }
            if (channels == 4) {
                // Alpha is not the model's: enlarged on its own from the two pixels either side.
                const int ay0 = std::max(0, y0 - kAlphaMargin), ay1 = std::min(H, y1 + kAlphaMargin);
                const int ax0 = std::max(0, x0 - kAlphaMargin), ax1 = std::min(W, x1 + kAlphaMargin);
                gather(ay0, ay1, ax0, ax1);
                bicubicAlpha({source.data(), ax0, ax1 - ax0, ay0, ay1 - ay0, W, H, s, x0 * s, copyW, y0 * s,
                              bandRows, channels, band.data() + size_t(x0) * s * channels, outW * channels});
            }
            ++done;
            progress(done / tileCount);
        }
        for (int y = 0; y < bandRows; ++y)
            writeRow(band.data() + size_t(y) * outW * channels);
    }
    if (options.verbose)
        std::fprintf(stderr, "engine: model runs %.1f GFLOP in %.3f s (%.0f GFLOP/s)\n", 2 * modelMacs / 1e9,
                     modelSeconds, modelSeconds > 0 ? 2 * modelMacs / 1e9 / modelSeconds : 0.0);
}

} // namespace corvane::engine
