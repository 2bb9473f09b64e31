// SPDX-License-Identifier: GPL-3.0-or-later
// Streaming: the image with its mirrored extension goes through the model once, top to bottom,
// in full-width bands of rows (Executor::runStreamed); output rows are written as the model hands
// them over.
#include "imagerun.h"
#include "inputrows.h"
#include "verbose.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace corvane::engine {

ModelWork upscaleStreamed(Executor &executor, ImageReader &reader, const TileOptions &options, int bandRows,
                          const RowSink &writeRow, const ProgressSink &progress) {
    const int W = reader.width(), H = reader.height(), s = executor.scale();
    const int channels = reader.hasAlpha() ? 4 : 3;
    const int pad = std::max(options.edgePad, 0);
    const int iw = W + 2 * pad, ih = H + 2 * pad;
    // Input rows held: a band, the mirrored border and the rows between what the model reads
    // and what it has finished (its reach), and the alpha's margin.
    const int reach = executor.graph().receptiveRadius();
    const int held = std::min(H, bandRows + 2 * pad + 2 * reach + 2 * kAlphaMargin + 2);
    InputRows rows(reader, size_t(held) * W * 4 * sizeof(uint16_t) > options.windowBudget, options.spillDir);
    verboseLine(options.verbose, "%dx%d streamed in bands of %d rows, input rows %s, %s", W, H, bandRows,
                rows.spilled() ? "in a temporary file" : "in memory", precisionName(executor.precision()));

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
    ModelWork work;
    work.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    work.macs = executor.macs(ih, iw);
    return work;
}

} // namespace corvane::engine
