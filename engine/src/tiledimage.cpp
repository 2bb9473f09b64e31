// SPDX-License-Identifier: GPL-3.0-or-later
// Tiles: the image in overlapping tiles, band by band, each tile run whole through the model;
// tiles overlap by the model's whole reach, so the seams do not show.
#include "imagerun.h"
#include "inputrows.h"
#include "verbose.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace corvane::engine {

namespace {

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

struct TtaBuffers {
    std::vector<float> in, out;
};

// The model on a tile of ih x iw planar pixels: once, or with tta on each of the eight flips
// and transposes, turned back and averaged.
void runTile(Executor &executor, bool tta, const std::vector<float> &in, int ih, int iw,
             std::vector<float> &out, TtaBuffers &buffers) {
    const int s = executor.scale();
    const size_t plane = size_t(iw) * ih, outPlane = plane * s * s;
    out.resize(outPlane * 3);
    if (!tta) {
        executor.run(in.data(), ih, iw, out.data());
        return;
    }
    std::fill(out.begin(), out.end(), 0.f);
    buffers.in.resize(plane * 3);
    buffers.out.resize(outPlane * 3);
    for (int t = 0; t < 8; ++t) {
        const bool transpose = t & 4;
        transformPlanes(in.data(), 3, ih, iw, t, buffers.in.data(), false);
        const int th = transpose ? iw : ih, tw = transpose ? ih : iw;
        executor.run(buffers.in.data(), th, tw, buffers.out.data());
        transformPlanes(buffers.out.data(), 3, ih * s, iw * s, t, out.data(), true);
    }
    for (float &v : out)
        v *= 0.125f;
}

} // namespace

ModelWork upscaleTiled(Executor &executor, ImageReader &reader, const TileOptions &options,
                       const RowSink &writeRow, const ProgressSink &progress) {
    const int W = reader.width(), H = reader.height(), s = executor.scale();
    const int channels = reader.hasAlpha() ? 4 : 3;
    const int ov = options.overlap >= 0 ? options.overlap : defaultOverlap(executor.graph());
    const int T =
        options.tileSize > 0 ? options.tileSize : chooseTileSize(executor, W, H, channels, ov, options);
    const int pad = std::max(options.edgePad, 0);
    // A tile's input starts on the run grid counted from the mirrored edge, as a streamed run's
    // does, so that a pixel comes out the same whichever tile or band computes it.
    const int align = executor.runAlignment();
    auto onGrid = [&](int from) {
        return -pad + (from + pad) / align * align;
    };
    const int margin = std::max({ov + align - 1, pad, kAlphaMargin});
    verboseLine(options.verbose, "%dx%d, tile %d, overlap %d (model reach %d), %s", W, H, T, ov,
                executor.graph().receptiveRadius(), precisionName(executor.precision()));

    const int bandHeight = chooseBandRows(W, H, s, channels, T, options);
    const size_t windowBytes = size_t(std::min(H, bandHeight + 2 * margin)) * W * 4 * sizeof(uint16_t);
    InputRows rows(reader, windowBytes > options.windowBudget, options.spillDir);
    const int TW = options.tileSize > 0 ? T : chooseTileWidth(executor, W, H, T, bandHeight, ov, options);
    verboseLine(options.verbose, "bands of %d rows, tiles %d wide, input rows %s", bandHeight, TW,
                rows.spilled() ? "in a temporary file" : "in memory");

    const size_t outW = size_t(W) * s;
    std::vector<uint8_t> band;
    std::vector<float> tileIn, tileOut;
    TtaBuffers scratch;
    std::vector<uint16_t> source;
    std::vector<int> sourceY, sourceX;
    const int tilesX = (W + TW - 1) / TW, bands = (H + bandHeight - 1) / bandHeight;
    const double tileCount = double(tilesX) * bands;
    int done = 0;
    ModelWork work;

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
            const int ix0 = onGrid(std::max(-pad, x0 - ov)), ix1 = std::min(W + pad, x1 + ov);
            const int iy0 = onGrid(std::max(-pad, y0 - ov)), iy1 = std::min(H + pad, y1 + ov);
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
            const auto runStart = std::chrono::steady_clock::now();
            runTile(executor, options.tta, tileIn, ih, iw, tileOut, scratch);
            work.seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
            work.macs += executor.macs(ih, iw) * (options.tta ? 8 : 1);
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
    return work;
}

} // namespace corvane::engine
