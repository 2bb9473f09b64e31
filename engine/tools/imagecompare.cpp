// SPDX-License-Identifier: GPL-3.0-or-later
// Compares two images of the same size over RGB: PSNR, the largest difference, and the pixels
// where the second image holds 255 while the first is near 0 (values that wrapped around
// instead of being clamped), with the PSNR of the remaining pixels.
#include "errors.h"
#include "imageio.h"

#include <cmath>
#include <cstdio>
#include <vector>

using namespace corvane::engine;

namespace {

// Returns three 8-bit samples per pixel and sets w and h. The reader fills four 16-bit samples per
// pixel, of which the fourth is dropped.
std::vector<uint8_t> readRgb(const char *path, int &w, int &h) {
    auto reader = ImageReader::openFile(path);
    w = reader->width();
    h = reader->height();
    std::vector<uint16_t> rows(size_t(w) * h * 4);
    reader->readRows(rows.data(), h);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // The high byte undoes the v * 257 widening of 8-bit values: 200 becomes 51400, and 51400 >> 8
    // is 200 again.
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = uint8_t(rows[i * 4 + c] >> 8);
    return rgb;
}

// Takes the sum of squared differences and the number of samples. No samples give 0, as when every
// pixel wrapped; identical samples give 99 in place of infinity. A mean squared error of 1 gives
// about 48.13.
double psnr(double sum, double count) {
    if (count == 0)
        return 0;
    const double mse = sum / count;
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: imagecompare ours.png theirs.png\n");
        return 2;
    }
    try {
        int w1, h1, w2, h2;
        std::vector<uint8_t> a = readRgb(argv[1], w1, h1);
        std::vector<uint8_t> b = readRgb(argv[2], w2, h2);
        if (w1 != w2 || h1 != h2) {
            std::fprintf(stderr, "sizes differ: %dx%d and %dx%d\n", w1, h1, w2, h2);
            return 1;
        }
        double all = 0, kept = 0, keptCount = 0;
        int maxDiff = 0;
        long wrapped = 0;
        for (size_t p = 0; p < size_t(w1) * h1; ++p) {
            bool wrap = false;
            double sum = 0;
            for (int c = 0; c < 3; ++c) {
                const int x = a[p * 3 + c], y = b[p * 3 + c];
                // One such channel marks the whole pixel: 3 in the first image against 255 in the
                // second does, the reverse does not, so the order of the arguments matters.
                wrap = wrap || (y == 255 && x <= 8);
                sum += double(x - y) * (x - y);
                // Wrapped pixels count here too, so a single one lifts the maximum to at least
                // 247.
                maxDiff = std::max(maxDiff, std::abs(x - y));
            }
            all += sum;
            if (wrap) {
                ++wrapped;
            } else {
                kept += sum;
                // Counts samples, not pixels, to match the three squared differences in sum.
                keptCount += 3;
            }
        }
        std::printf("psnr_rgb=%.2f max_diff=%d wrapped_pixels=%ld psnr_without_wrapped=%.2f pixels=%ld\n",
                    psnr(all, double(w1) * h1 * 3), maxDiff, wrapped, psnr(kept, keptCount), long(w1) * h1);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
