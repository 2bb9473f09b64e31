// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two ways an image goes through the model, each a unit of its own: streamed in
// full-width bands of rows (streamedimage.cpp), or in overlapping tiles (tiledimage.cpp). Both
// read the input rows through InputRows, extend the image by mirroring it, and enlarge the alpha
// on its own; upscaleImage() picks one.

#include "executor.h"
#include "imageio.h"
#include "upscaler.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace corvane::engine {

// Input pixels on each side of a band or tile that the alpha's enlargement reads.
constexpr int kAlphaMargin = 2;

using RowSink = std::function<void(const uint8_t *row)>;
using ProgressSink = std::function<void(double)>;

// What the model did, for the line on its speed.
struct ModelWork {
    double seconds = 0;
    double macs = 0;
};

// The image and its mirrored extension through the model once, top to bottom, in bands of
// bandRows input rows.
ModelWork upscaleStreamed(Executor &executor, ImageReader &reader, const TileOptions &options, int bandRows,
                          const RowSink &writeRow, const ProgressSink &progress);
// The image in overlapping tiles, band by band, each tile run whole (or eight times with tta).
ModelWork upscaleTiled(Executor &executor, ImageReader &reader, const TileOptions &options,
                       const RowSink &writeRow, const ProgressSink &progress);

// A value in 0..1 as 8 bits, rounded.
inline uint8_t toByte(float v) {
    // Clamp in floating point: out-of-range values (and NaN) never wrap around.
    v = v * 255.f + 0.5f;
    if (!(v > 0.f))
        return 0;
    if (v >= 255.f)
        return 255;
    return uint8_t(v);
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

} // namespace corvane::engine
