// SPDX-License-Identifier: GPL-3.0-or-later
#include "upscaler.h"

#include "imagerun.h"
#include "verbose.h"

#include <algorithm>
#include <cmath>

namespace corvane::engine {

namespace {

float cubicWeight(float x) {
    const float a = -0.75f;
    x = std::fabs(x);
    if (x <= 1.f)
        return ((a + 2.f) * x - (a + 3.f)) * x * x + 1.f;
    if (x < 2.f)
        return ((a * x - 5.f * a) * x + 8.f * a) * x - 4.f * a;
    return 0.f;
}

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

// The image's input rows and columns: the image and its mirrored extension.
int paddedSide(int side, const TileOptions &options) {
    return side + 2 * std::max(options.edgePad, 0);
}

// An image that fits in one tile runs whole: nothing is computed twice then either, and one
// plan over the whole image runs faster than its thousands of band steps (256 x 256, photo-4x,
// bf16: 0.88 s against 1.70 s streamed).
bool fitsOneTile(const Executor &executor, const ImageReader &reader, const TileOptions &options) {
    const int ov = options.overlap >= 0 ? options.overlap : defaultOverlap(executor.graph());
    const int T =
        chooseTileSize(executor, reader.width(), reader.height(), reader.hasAlpha() ? 4 : 3, ov, options);
    return T >= reader.width() && T >= reader.height();
}

// The input rows a streamed band advances by, or 0 when the image runs in tiles: with tta, a
// tile size or tiles asked for, an image that fits in one tile, or one too wide to stream in
// the memory budget.
int streamedBand(Executor &executor, const ImageReader &reader, const TileOptions &options) {
    if (!options.stream || options.tta || options.tileSize != 0 ||
        (!options.streamOneTile && fitsOneTile(executor, reader, options)))
        return 0;
    if (options.streamBand > 0)
        return options.streamBand;
    const int height = paddedSide(reader.height(), options), width = paddedSide(reader.width(), options);
    int band = executor.chooseStreamBand(height, width, options.memoryBudget);
    if (band == 0 && executor.convAlgorithm() == ConvAlgorithm::Auto && executor.runAlignment() > 1) {
        // Winograd's bands are whole tile rows, which a wide image's rows may not leave room
        // for; direct convolution streams it in thinner bands, far faster than tiles that each
        // compute the model's whole reach around them again.
        executor.setConvAlgorithm(ConvAlgorithm::Direct);
        band = executor.chooseStreamBand(height, width, options.memoryBudget);
        if (band > 0)
            verboseLine(options.verbose, "too wide to stream by Winograd in the memory budget, streaming "
                                         "with direct convolution");
        else
            executor.setConvAlgorithm(ConvAlgorithm::Auto);
    }
    if (band == 0)
        verboseLine(options.verbose, "too wide to stream in the memory budget, running tiles");
    return band;
}
} // namespace

void upscaleImage(Executor &executor, ImageReader &reader, const TileOptions &options,
                  const std::function<void(const uint8_t *row)> &writeRow,
                  const std::function<void(double)> &progress) {
    verboseLine(options.verbose, "the image needs %.1f GFLOP",
                2 * executor.macs(reader.height(), reader.width()) * (options.tta ? 8 : 1) / 1e9);
    // The run may take another convolution algorithm for this image only.
    struct RestoreConv {
        Executor &executor;
        const ConvAlgorithm conv = executor.convAlgorithm();
        ~RestoreConv() { executor.setConvAlgorithm(conv); }
    } restoreConv{executor};
    const int band = streamedBand(executor, reader, options);
    const ModelWork work = band > 0 ? upscaleStreamed(executor, reader, options, band, writeRow, progress)
                                    : upscaleTiled(executor, reader, options, writeRow, progress);
    const double gflop = 2 * work.macs / 1e9;
    verboseLine(options.verbose, "model runs %.1f GFLOP in %.3f s (%.0f GFLOP/s)", gflop, work.seconds,
                work.seconds > 0 ? gflop / work.seconds : 0.0);
}

} // namespace corvane::engine
