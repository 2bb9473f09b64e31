// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small hand-written models and images the engine's tests share.

#include "int8/calibration.h"
#include "model.h"
#include "upscaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace corvane::engine::test {

// The .bin of a model, array by array.
class BinBuilder {
public:
    // Puts a four-byte tag before the values: zero for plain floats, the other constant for half
    // floats. Untagged data goes through raw instead.
    BinBuilder &tagged(const std::vector<float> &values, bool fp16 = false) {
        if (fp16) {
            u32(0x01306B47);
            for (float v : values) {
                const uint16_t h = toHalf(v);
                bytes.push_back(char(h & 0xff));
                bytes.push_back(char(h >> 8));
            }
            // Padding is counted from the start of bytes, which works because each append leaves a
            // multiple of four: three halves take 6 bytes and get 2 zero bytes.
            while (bytes.size() % 4)
                bytes.push_back(0);
        } else {
            u32(0);
            raw(values);
        }
        return *this;
    }
    BinBuilder &raw(const std::vector<float> &values) {
        const size_t at = bytes.size();
        bytes.resize(at + values.size() * 4);
        std::memcpy(bytes.data() + at, values.data(), values.size() * 4);
        return *this;
    }
    BinBuilder &u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char((v >> (8 * i)) & 0xff));
        return *this;
    }
    // Exact for the values the tests use (multiples of 1/1024 in a small range).
    static uint16_t toHalf(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        const uint32_t sign = (bits >> 16) & 0x8000;
        // Moves the exponent from bias 127 to bias 15: 0.5 has 126, which becomes 14, giving
        // 0x3800. The result must lie in 1..30, since subnormals, overflow and infinities get no
        // handling of their own.
        const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
        const uint32_t mantissa = bits & 0x7fffff;
        // Zero's exponent field would come out as -112 above, so it returns early, keeping its
        // sign.
        if ((bits & 0x7fffffff) == 0)
            return uint16_t(sign);
        // The low 13 mantissa bits are cut off, not rounded.
        return uint16_t(sign | uint32_t(exponent) << 10 | mantissa >> 13);
    }
    std::string bytes;
};

// Deterministic weights in [-0.5, 0.5), multiples of 1/256.
inline std::vector<float> someWeights(size_t count, unsigned seed) {
    std::vector<float> values(count);
    uint32_t state = seed * 2654435761u + 1;
    for (float &v : values) {
        state = state * 1664525u + 1013904223u;
        // The top byte, 0..255, is centred before scaling: 0 gives -0.5 and 255 gives 127/256.
        v = float(int(state >> 24) - 128) / 256.f;
    }
    return values;
}

inline Model makeModel(const std::string &param, const std::string &bin) {
    Model model = parseModelParam(param);
    loadModelWeights(model, bin);
    return model;
}

// conv 3->48 (3x3) then a 4x pixel shuffle: the smallest 4x model of the usual shape.
inline std::string tinyFourTimesParam() {
    // The counts depend on each other: a 4x shuffle to 3 channels needs 3 * 4 * 4 = 48 feature
    // channels, and 48 * 3 inputs * 3 * 3 kernel makes 1296 weights.
    return "7767517\n"
           "3 3\n"
           "Input            in    0 1 data\n"
           "Convolution      conv  1 1 data feat 0=48 1=3 4=1 5=1 6=1296\n"
           "PixelShuffle     ps    1 1 feat output 0=4\n";
}

inline std::string tinyFourTimesBin() {
    // Only the weights carry a tag; the 48 biases, one per output channel, follow bare.
    return BinBuilder().tagged(someWeights(1296, 7)).raw(someWeights(48, 8)).bytes;
}

// Planar floats in 0..1 ([3][h][w]), the same for the same seed.
inline std::vector<float> somePlanes(int h, int w, unsigned seed) {
    std::vector<float> planes(size_t(3) * h * w);
    uint32_t state = seed * 2654435761u + 7;
    for (float &v : planes) {
        state = state * 1664525u + 1013904223u;
        v = float(state >> 24) / 255.f;
    }
    return planes;
}

// A test model's int8 ranges, measured on one image of its own.
inline Int8Calibration calibrationFor(const Model &model, unsigned seed = 1) {
    // somePlanes takes the height first, so the image is 23 rows of 29 columns.
    return calibrate(model, {{29, 23, somePlanes(23, 29, seed)}});
}

// An image held in memory, handed out row by row like a decoder would.
class MemoryImage : public ImageReader {
public:
    MemoryImage(int w, int h, bool alpha, unsigned seed) {
        m_width = w;
        m_height = h;
        m_hasAlpha = alpha;
        uint32_t state = seed;
        m_pixels.resize(size_t(w) * h * 4);
        for (size_t i = 0; i < m_pixels.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            // The state advances for alpha samples too, so a seed gives the same colours with or
            // without alpha.
            m_pixels[i] = (i % 4 == 3 && !alpha) ? 65535 : uint16_t(state >> 16);
        }
    }
    void readRows(uint16_t *rows, int count) override {
        // A failed assertion returns at once, leaving rows unwritten and m_next where it was.
        ASSERT_LE(m_next + count, m_height);
        std::copy_n(m_pixels.data() + size_t(m_next) * m_width * 4, size_t(count) * m_width * 4, rows);
        // Reading only moves forward, so a second run needs a new image or m_next set back to 0.
        m_next += count;
    }
    std::vector<uint16_t> m_pixels;
    int m_next = 0;
};

inline std::vector<uint8_t> upscale(Executor &ex, ImageReader &image, TileOptions options,
                                    std::vector<double> *progress = nullptr) {
    std::vector<uint8_t> out;
    int rows = 0;
    // Must match the channel count upscaleImage writes, as the sink gets a bare pointer with no
    // length.
    const size_t rowBytes = size_t(image.width()) * ex.scale() * (image.hasAlpha() ? 4 : 3);
    upscaleImage(
        ex, image, options,
        [&](const uint8_t *row) {
            out.insert(out.end(), row, row + rowBytes);
            ++rows;
        },
        [&](double share) {
            if (progress)
                progress->push_back(share);
        });
    EXPECT_EQ(rows, image.height() * ex.scale());
    return out;
}

inline int maxDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    // A size mismatch is already recorded as a failure; the loop then stays within the shorter
    // buffer.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// The model's fp32 result of a planar image, run whole, and streamed in bands of band rows.
inline std::vector<float> runWhole(Executor &ex, const std::vector<float> &in, int h, int w) {
    std::vector<float> out(in.size() * ex.scale() * ex.scale());
    ex.run(in.data(), h, w, out.data());
    return out;
}

inline std::vector<float> runStreamed(Executor &ex, const std::vector<float> &in, int h, int w, int band) {
    const int s = ex.scale();
    // Samples that no band delivers keep -1, so a gap stands out against a whole run's result.
    std::vector<float> out(in.size() * s * s, -1.f);
    ex.runStreamed(
        h, w, band,
        [&](int y0, int y1, float *planar) {
            // The band buffer is planar over its own rows only: channel c starts at c * (y1 - y0)
            // * w there, but at c * h * w in the full image.
            for (int c = 0; c < 3; ++c)
                std::copy_n(in.data() + (size_t(c) * h + y0) * w, size_t(y1 - y0) * w,
                            planar + size_t(c) * (y1 - y0) * w);
        },
        [&](int y0, int y1, const float *planar) {
            const size_t ow = size_t(w) * s;
            // Here y0 and y1 count enlarged rows, so only h is scaled: with h = 8 and s = 4,
            // channel 1 from y0 = 4 lands at row 36 of out.
            for (int c = 0; c < 3; ++c)
                std::copy_n(planar + size_t(c) * (y1 - y0) * ow, size_t(y1 - y0) * ow,
                            out.data() + (size_t(c) * h * s + y0) * ow);
        });
    return out;
}

} // namespace corvane::engine::test
