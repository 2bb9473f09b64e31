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

} // namespace

int defaultOverlap(const Graph &graph) {
    return graph.receptiveRadius();
}

int chooseTileSize(const Executor &executor, int width, int height, int channels, int overlap,
                   const TileOptions &options) {
    static const int ladder[] = {1024, 768, 640, 512, 448, 384, 320, 256, 224, 192, 160, 128, 96, 64, 48, 32};
    const int s = executor.scale();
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
        const size_t band = size_t(th) * s * size_t(width) * s * channels;
        const size_t io =
            (size_t(iw) * ih * 3 + size_t(iw) * ih * 3 * s * s * (options.tta ? 3 : 1)) * sizeof(float);
        const size_t need = executor.estimateBytes(ih, iw) + io;
        if ((need <= options.memoryBudget && band <= options.bandBudget) || t == 32)
            return t;
    }
    return 32;
}

void bicubicAlphaRows(const uint16_t *window, int width, int windowY0, int windowRows, int imageHeight,
                      int scale, int outY0, int outRows, int channels, uint8_t *band) {
    const int outW = width * scale;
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
    std::vector<float> rowBuf(width);
#pragma omp parallel for firstprivate(rowBuf)
    for (int oy = 0; oy < outRows; ++oy) {
        const int y = outY0 + oy;
        const int p = y % scale, iy = y / scale + baseOffset[p];
        for (int x = 0; x < width; ++x) {
            float acc = 0.f;
            for (int k = 0; k < 4; ++k) {
                const int sy = std::clamp(iy + k - 1, 0, imageHeight - 1) - windowY0;
                const int cy = std::clamp(sy, 0, windowRows - 1);
                acc += wy[p * 4 + k] * window[(size_t(cy) * width + x) * 4 + 3];
            }
            rowBuf[x] = acc;
        }
        uint8_t *out = band + size_t(oy) * outW * channels;
        for (int ox = 0; ox < outW; ++ox) {
            const int q = ox % scale, ix = ox / scale + baseOffset[q];
            float acc = 0.f;
            for (int k = 0; k < 4; ++k)
                acc += wx[q * 4 + k] * rowBuf[std::clamp(ix + k - 1, 0, width - 1)];
            out[size_t(ox) * channels + 3] = toByte(acc / 65535.f);
        }
    }
}

void upscaleImage(Executor &executor, ImageReader &reader, const TileOptions &options,
                  const std::function<void(const uint8_t *row)> &writeRow,
                  const std::function<void(double)> &progress) {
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

    const size_t rowValues = size_t(W) * 4;
    std::vector<uint16_t> window; // input rows [winY0, winY1)
    int winY0 = 0, winY1 = 0;
    const size_t outW = size_t(W) * s;
    std::vector<uint8_t> band;
    std::vector<float> tileIn, tileOut, tta, ttaIn;
    const int tilesX = (W + T - 1) / T, tilesY = (H + T - 1) / T;
    const double tileCount = double(tilesX) * tilesY;
    int done = 0;
    double modelSeconds = 0, modelMacs = 0;

    for (int y0 = 0; y0 < H; y0 += T) {
        const int y1 = std::min(H, y0 + T);
        // Slide the window of input rows down to what this band needs.
        const int needY0 = std::max(0, y0 - margin), needY1 = std::min(H, y1 + margin);
        if (needY0 > winY0) {
            const int drop = std::min(needY0, winY1) - winY0;
            window.erase(window.begin(), window.begin() + ptrdiff_t(size_t(drop) * rowValues));
            winY0 += drop;
            if (winY0 < needY0) { // cannot happen with margins ≤ tile size, but keep rows in order
                std::vector<uint16_t> skip(size_t(needY0 - winY1) * rowValues);
                reader.readRows(skip.data(), needY0 - winY1);
                winY0 = winY1 = needY0;
            }
        }
        if (needY1 > winY1) {
            window.resize(size_t(needY1 - winY0) * rowValues);
            reader.readRows(window.data() + size_t(winY1 - winY0) * rowValues, needY1 - winY1);
            winY1 = needY1;
        }
        const int windowRows = winY1 - winY0;

        const int bandRows = (y1 - y0) * s;
        band.assign(size_t(bandRows) * outW * channels, 0);
        for (int x0 = 0; x0 < W; x0 += T) {
            const int x1 = std::min(W, x0 + T);
            // The tile's input reaches into the mirrored extension at the image's edges.
            const int ix0 = std::max(-pad, x0 - ov), ix1 = std::min(W + pad, x1 + ov);
            const int iy0 = std::max(-pad, y0 - ov), iy1 = std::min(H + pad, y1 + ov);
            const int iw = ix1 - ix0, ih = iy1 - iy0;
            const size_t plane = size_t(iw) * ih;
            tileIn.resize(plane * 3);
#pragma omp parallel for
            for (int y = 0; y < ih; ++y) {
                const int sy = std::clamp(reflect(iy0 + y, H), winY0, winY1 - 1);
                const uint16_t *row = window.data() + size_t(sy - winY0) * rowValues;
                for (int x = 0; x < iw; ++x) {
                    const uint16_t *px = row + size_t(reflect(ix0 + x, W)) * 4;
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
            ++done;
            progress(done / tileCount);
        }
        if (channels == 4)
            bicubicAlphaRows(window.data(), W, winY0, windowRows, H, s, y0 * s, bandRows, channels,
                             band.data());
        for (int y = 0; y < bandRows; ++y)
            writeRow(band.data() + size_t(y) * outW * channels);
    }
    if (options.verbose)
        std::fprintf(stderr, "engine: model runs %.1f GFLOP in %.3f s (%.0f GFLOP/s)\n", 2 * modelMacs / 1e9,
                     modelSeconds, modelSeconds > 0 ? 2 * modelMacs / 1e9 / modelSeconds : 0.0);
}

} // namespace corvane::engine
