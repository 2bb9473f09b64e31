// SPDX-License-Identifier: GPL-3.0-or-later
// Tiled runs must match a whole-image run; rows come out in order, complete, with alpha.
#include "errors.h"
#include "testmodels.h"
#include "upscaler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

using namespace corvane::engine;
using namespace corvane::engine::test;
namespace fs = std::filesystem;

namespace {

// Three 3x3 layers and a 2x shuffle: an output pixel sees 3 input pixels each way.
const std::string kDeepParam = "7767517\n5 5\nInput in 0 1 data\n"
                               "Convolution a 1 1 data a 0=8 1=3 4=1 5=1 6=216 9=2 -23310=1,1.000000e-01\n"
                               "Convolution b 1 1 a b 0=8 1=3 4=1 5=1 6=576 9=1\n"
                               "Convolution c 1 1 b c 0=12 1=3 4=1 5=1 6=864\n"
                               "PixelShuffle ps 1 1 c output 0=2\n";

std::string deepBin() {
    return BinBuilder()
        .tagged(someWeights(216, 1))
        .raw(someWeights(8, 2))
        .tagged(someWeights(576, 3))
        .raw(someWeights(8, 4))
        .tagged(someWeights(864, 5))
        .raw(someWeights(12, 6))
        .bytes;
}

} // namespace

TEST(Tiles, StitchedTilesMatchTheWholeImage) {
    Model model = makeModel(kDeepParam, deepBin());
    Executor ex(model, Precision::F32);
    ASSERT_EQ(ex.graph().receptiveRadius(), 3);
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "rgba" : "rgb");
        MemoryImage wholeImage(37, 29, alpha, 11), tiledImage(37, 29, alpha, 11);
        TileOptions whole;
        whole.tileSize = 64;
        std::vector<uint8_t> reference = upscale(ex, wholeImage, whole);
        for (int tile : {8, 13}) {
            SCOPED_TRACE(tile);
            MemoryImage image(37, 29, alpha, 11);
            TileOptions tiled;
            tiled.tileSize = tile;
            std::vector<double> progress;
            EXPECT_LE(maxDifference(upscale(ex, image, tiled, &progress), reference), 1);
            const size_t tiles = size_t((37 + tile - 1) / tile) * ((29 + tile - 1) / tile);
            ASSERT_EQ(progress.size(), tiles);
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            EXPECT_DOUBLE_EQ(progress.back(), 1.0);
        }
        // Without the overlap the seams show: the check above is not vacuous.
        MemoryImage image(37, 29, alpha, 11);
        TileOptions seams;
        seams.tileSize = 8;
        seams.overlap = 0;
        EXPECT_GT(maxDifference(upscale(ex, image, seams), reference), 1);
    }
}

// A body, then an enlarging tail with 3x3 layers at twice and four times the size; an output
// pixel of the tail sees one row of the body's result each way.
const std::string kTailParam = "7767517\n7 7\nInput in 0 1 data\n"
                               "Convolution a 1 1 data a 0=8 1=3 4=1 5=1 6=216 9=1\n"
                               "Interp up1 1 1 a u1 0=1 1=2.000000e+00 2=2.000000e+00\n"
                               "Convolution b 1 1 u1 b 0=8 1=3 4=1 5=1 6=576 9=2 -23310=1,2.000000e-01\n"
                               "Interp up2 1 1 b u2 0=1 1=2.000000e+00 2=2.000000e+00\n"
                               "Convolution c 1 1 u2 c 0=8 1=3 4=1 5=1 6=576 9=1\n"
                               "Convolution d 1 1 c output 0=3 1=3 4=1 5=1 6=216\n";

std::string tailBin() {
    return BinBuilder()
        .tagged(someWeights(216, 21))
        .raw(someWeights(8, 22))
        .tagged(someWeights(576, 23))
        .raw(someWeights(8, 24))
        .tagged(someWeights(576, 25))
        .raw(someWeights(8, 26))
        .tagged(someWeights(216, 27))
        .raw(someWeights(3, 28))
        .bytes;
}

TEST(Tiles, EnlargingTailIsFoundWhereNothingReachesBack) {
    struct Case {
        const char *name;
        std::string param, bin;
        int tailStart, radius;
    };
    const std::string shuffleThenInput = "7767517\n6 7\nInput in 0 1 data\n"
                                         "Split s 1 2 data d1 d2\n"
                                         "Convolution a 1 1 d1 a 0=12 1=3 4=1 5=1 6=324\n"
                                         "PixelShuffle ps 1 1 a p 0=2\n"
                                         "Interp up 1 1 d2 u 0=1 1=2.000000e+00 2=2.000000e+00\n"
                                         "BinaryOp add 2 1 p u output 0=0\n";
    const std::string enlargeFirst = "7767517\n3 3\nInput in 0 1 data\n"
                                     "Interp up 1 1 data u 0=1 1=4.000000e+00 2=4.000000e+00\n"
                                     "Convolution a 1 1 u output 0=3 1=3 4=1 5=1 6=81\n";
    const Case cases[] = {
        {"convolutions after each enlargement", kTailParam, tailBin(), 1, 1},
        {"shuffle only", kDeepParam, deepBin(), 3, 0},
        {"tail reads the input again", shuffleThenInput,
         BinBuilder().tagged(someWeights(324, 1)).raw(someWeights(12, 2)).bytes, -1, 0},
        {"enlarges first", enlargeFirst, BinBuilder().tagged(someWeights(81, 3)).raw(someWeights(3, 4)).bytes,
         -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model model = makeModel(c.param, c.bin);
        Graph graph(model);
        EXPECT_EQ(graph.tailStart(), c.tailStart);
        if (c.tailStart >= 0) {
            EXPECT_EQ(graph.tailRadius(), c.radius);
        }
    }
}

TEST(Tiles, TailInBandsMatchesTheWholeTile) {
    Model model = makeModel(kTailParam, tailBin());
    std::vector<Precision> precisions = {Precision::F32};
    if (bf16Available())
        precisions.push_back(Precision::BF16);
    const int h = 37, w = 29, s = 4;
    std::vector<float> in(size_t(3) * h * w);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float((i * 7919) % 256) / 255.f;
    for (Precision precision : precisions) {
        SCOPED_TRACE(precisionName(precision));
        Executor ex(model, precision);
        ex.setTailBandBytes(0);
        std::vector<float> whole(in.size() * s * s), banded(in.size() * s * s);
        ex.run(in.data(), h, w, whole.data());
        // The smallest bands: eight rows each, five of them, the last one shifted up.
        ex.setTailBandBytes(1);
        ex.run(in.data(), h, w, banded.data());
        EXPECT_EQ(banded, whole);
        // Bands keep the tail's working memory from growing with the tile's height.
        ex.setTailBandBytes(size_t(1) << 20);
        const size_t bandedBytes = ex.estimateBytes(2000, 64);
        ex.setTailBandBytes(0);
        EXPECT_LT(bandedBytes * 2, ex.estimateBytes(2000, 64));
    }
}

namespace {

// Peak signal-to-noise ratio of two 8-bit images, in dB.
double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i)
        squares += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

} // namespace

TEST(Tiles, FoldedTailMatchesTheUnfoldedOneInEveryWayAnImageRuns) {
    // Both enlargements of the tail folded into the convolutions after them, against the same
    // model unfolded. In fp32 the two differ by rounding only: at most one step of the 8-bit
    // result. bf16 rounds the phases' summed weights too, and this model's four layers of random
    // weights carry values of several times the output's range: 45 dB or better (51 to 54 dB on an
    // AVX512-BF16 machine). Overlapping tiles are within a step of the folded whole image,
    // streamed bands identical to it.
    Model model = makeModel(kTailParam, tailBin());
    std::vector<Precision> precisions = {Precision::F32};
    if (bf16Available())
        precisions.push_back(Precision::BF16);
    for (Precision precision : precisions) {
        Executor folded(model, precision), unfolded(model, precision);
        unfolded.setFoldEnlargements(false);
        for (auto [w, h] : {std::pair{37, 29}, {1, 9}, {9, 1}}) {
            SCOPED_TRACE(std::string(precisionName(precision)) + " " + std::to_string(w) + "x" +
                         std::to_string(h));
            TileOptions whole;
            whole.tileSize = 64;
            MemoryImage unfoldedImage(w, h, false, 5), foldedImage(w, h, false, 5);
            const std::vector<uint8_t> reference = upscale(unfolded, unfoldedImage, whole);
            const std::vector<uint8_t> result = upscale(folded, foldedImage, whole);
            if (precision == Precision::F32)
                EXPECT_LE(maxDifference(result, reference), 1);
            else
                EXPECT_GE(psnr(result, reference), 45.0);
            for (int variant = 0; variant < 4; ++variant) {
                SCOPED_TRACE("variant " + std::to_string(variant));
                TileOptions options = whole;
                if (variant < 2) {
                    options.tileSize = variant == 0 ? 8 : 13;
                } else {
                    options.tileSize = 0;
                    options.streamOneTile = true;
                    options.streamBand = variant == 2 ? 1 : 4;
                }
                MemoryImage image(w, h, false, 5);
                EXPECT_LE(maxDifference(upscale(folded, image, options), result), variant < 2 ? 1 : 0);
            }
        }
    }
}

TEST(Tiles, AutomaticTileSizeFollowsTheBudget) {
    Model model = makeModel(kDeepParam, deepBin());
    Executor ex(model, Precision::F32);
    TileOptions options;
    EXPECT_EQ(chooseTileSize(ex, 100, 60, 3, 3, options), 128); // the smallest rung that covers it
    options.memoryBudget = 40 << 20;
    const int limited = chooseTileSize(ex, 4000, 4000, 3, 3, options);
    EXPECT_LT(limited, 1024);
    EXPECT_LE(ex.estimateBytes(limited + 6, limited + 6), options.memoryBudget);
    // A very wide image: the held output rows decide the band's height, not the tile's size.
    options.bandBudget = 1 << 20;
    EXPECT_GT(chooseTileSize(ex, 100000, 50, 3, 3, options), 32);
    EXPECT_EQ(chooseBandRows(100000, 50, 2, 3, 256, options), 1);
    EXPECT_EQ(chooseBandRows(1000, 50, 2, 3, 64, options), 50);  // up to a tile's height
    EXPECT_EQ(chooseBandRows(1000, 100, 2, 3, 64, options), 50); // in equal bands
    EXPECT_EQ(chooseBandRows(1000, 100, 2, 3, 40, options), 34);
    // Thin bands get wide tiles, within the same memory.
    const int wide = chooseTileWidth(ex, 100000, 50, limited, 1, 3, options);
    EXPECT_GT(wide, limited * 8);
    EXPECT_LE(ex.estimateBytes(1 + 6, wide + 6), options.memoryBudget);
    EXPECT_EQ(chooseTileWidth(ex, 100000, 50, limited, limited, 3, options), limited);
}

TEST(Tiles, ExtremeShapesInNarrowBandsMatchTheWholeImage) {
    // Budgets so small that every band is one row high and the input rows go to a temporary
    // file: the path a 999999 x 268 image takes, at a size a test can afford.
    Model model = makeModel(kDeepParam, deepBin());
    Executor ex(model, Precision::F32);
    const fs::path spill = fs::temp_directory_path() / ("engine-tiles-" + std::to_string(getpid()));
    fs::create_directories(spill);
    struct Shape {
        int w, h;
        int tile;   // 0: automatic, and one tile as wide as the image in each thin band
        int tilesX; // tiles in a band
    };
    for (Shape shape : {Shape{301, 5, 8, 38}, Shape{4, 157, 8, 1}, Shape{2000, 3, 0, 1}}) {
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(std::to_string(shape.w) + "x" + std::to_string(shape.h) +
                         (alpha ? " rgba" : " rgb"));
            MemoryImage wholeImage(shape.w, shape.h, alpha, 5);
            TileOptions whole;
            whole.tileSize = 512;
            const std::vector<uint8_t> reference = upscale(ex, wholeImage, whole);

            TileOptions narrow;
            narrow.tileSize = shape.tile;
            narrow.stream = false; // the tiles very wide images fall back to
            narrow.bandBudget = 1;
            narrow.windowBudget = 1;
            narrow.spillDir = spill.string();
            MemoryImage image(shape.w, shape.h, alpha, 5);
            std::vector<double> progress;
            EXPECT_LE(maxDifference(upscale(ex, image, narrow, &progress), reference), 1);
            EXPECT_EQ(progress.size(), size_t(shape.tilesX) * shape.h);

            // The rows did go through the file: without a folder for it, the run fails.
            narrow.spillDir = (spill / "missing").string();
            MemoryImage again(shape.w, shape.h, alpha, 5);
            EXPECT_THROW(upscale(ex, again, narrow), EngineError);
        }
    }
    EXPECT_TRUE(fs::is_empty(spill)) << "the temporary file has no name";
    fs::remove_all(spill);
}

TEST(Tiles, AlphaIsEnlargedSmoothly) {
    // A single opaque column on a transparent image: the enlarged alpha peaks there, falls off
    // on both sides, and the bicubic overshoot is clamped rather than wrapped.
    const int w = 7, h = 3, s = 4;
    std::vector<uint16_t> window(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        window[(size_t(y) * w + 3) * 4 + 3] = 65535;
    std::vector<uint8_t> band(size_t(w) * s * h * s * 4, 7);
    bicubicAlphaRows(window.data(), w, 0, h, h, s, 0, h * s, 4, band.data());
    for (int y = 0; y < h * s; ++y) {
        std::vector<int> row;
        for (int x = 0; x < w * s; ++x)
            row.push_back(band[(size_t(y) * w * s + x) * 4 + 3]);
        EXPECT_EQ(row[0], 0);
        EXPECT_EQ(row[13], row[14]);
        EXPECT_GT(row[13], 240);
        EXPECT_EQ(row[12], row[15]);
        EXPECT_LT(row[11], row[12]);
        EXPECT_LT(row[10], row[11]);
        EXPECT_EQ(row[9], 0) << "negative lobe clamped, not wrapped";
        EXPECT_EQ(row[18], 0);
        EXPECT_EQ(band[(size_t(y) * w * s) * 4], 7) << "colour untouched";
    }
}

// A body with a concatenation and a residual sum reaching back over two layers, then an
// enlargement and a 3x3 layer at twice the size and a shuffle: every kind of row bookkeeping
// a streamed run does.
const std::string kStreamParam = "7767517\n11 13\nInput in 0 1 data\n"
                                 "Convolution a 1 1 data a 0=8 1=3 4=1 5=1 6=216\n"
                                 "Split sa 1 3 a a1 a2 a3\n"
                                 "Convolution b 1 1 a1 b 0=8 1=3 4=1 5=1 6=576 9=1\n"
                                 "Concat cat 2 1 a2 b ab 0=0\n"
                                 "Convolution c 1 1 ab c 0=8 1=3 4=1 5=1 6=1152 9=2 -23310=1,1.000000e-01\n"
                                 "BinaryOp add 2 1 c a3 r 0=0\n"
                                 "Interp up 1 1 r u 0=1 1=2.000000e+00 2=2.000000e+00\n"
                                 "Convolution d 1 1 u d 0=8 1=3 4=1 5=1 6=576 9=1\n"
                                 "Convolution e 1 1 d e 0=12 1=3 4=1 5=1 6=864\n"
                                 "PixelShuffle ps 1 1 e output 0=2\n";

std::string streamBin() {
    return BinBuilder()
        .tagged(someWeights(216, 31))
        .raw(someWeights(8, 32))
        .tagged(someWeights(576, 33))
        .raw(someWeights(8, 34))
        .tagged(someWeights(1152, 35))
        .raw(someWeights(8, 36))
        .tagged(someWeights(576, 37))
        .raw(someWeights(8, 38))
        .tagged(someWeights(864, 39))
        .raw(someWeights(12, 40))
        .bytes;
}

TEST(Tiles, StreamedRunIsBitIdenticalToTheWholeImage) {
    std::vector<Precision> precisions = {Precision::F32};
    if (bf16Available())
        precisions.push_back(Precision::BF16);
    struct Case {
        const char *name;
        std::string param, bin;
    };
    const Case models[] = {{"concat, residual, enlarge, shuffle", kStreamParam, streamBin()},
                           {"enlarging tail", kTailParam, tailBin()},
                           {"deep", kDeepParam, deepBin()}};
    for (const Case &c : models) {
        Model model = makeModel(c.param, c.bin);
        for (Precision precision : precisions) {
            Executor ex(model, precision);
            ex.setTailBandBytes(0);
            const int s = ex.scale();
            for (auto [h, w] : {std::pair{37, 29}, {1, 1}, {1, 17}, {23, 1}, {5, 3}, {64, 9}}) {
                std::vector<float> in(size_t(3) * h * w);
                for (size_t i = 0; i < in.size(); ++i)
                    in[i] = float((i * 7919) % 256) / 255.f;
                std::vector<float> whole(in.size() * s * s);
                ex.run(in.data(), h, w, whole.data());
                for (int band : {1, 2, 3, 7, 100}) {
                    SCOPED_TRACE(std::string(c.name) + " " + precisionName(precision) + " " +
                                 std::to_string(w) + "x" + std::to_string(h) + " band " +
                                 std::to_string(band));
                    std::vector<float> streamed(whole.size(), -1.f);
                    int nextIn = 0, nextOut = 0;
                    ex.runStreamed(
                        h, w, band,
                        [&](int y0, int y1, float *planar) {
                            ASSERT_EQ(y0, nextIn);
                            nextIn = y1;
                            for (int ch = 0; ch < 3; ++ch)
                                std::copy_n(in.data() + (size_t(ch) * h + y0) * w, size_t(y1 - y0) * w,
                                            planar + size_t(ch) * (y1 - y0) * w);
                        },
                        [&](int y0, int y1, const float *planar) {
                            ASSERT_EQ(y0, nextOut);
                            nextOut = y1;
                            const size_t ow = size_t(w) * s;
                            for (int ch = 0; ch < 3; ++ch)
                                std::copy_n(planar + size_t(ch) * (y1 - y0) * ow, size_t(y1 - y0) * ow,
                                            streamed.data() + (size_t(ch) * h * s + y0) * ow);
                        });
                    EXPECT_EQ(nextIn, h);
                    EXPECT_EQ(nextOut, h * s);
                    EXPECT_TRUE(streamed == whole);
                }
            }
        }
    }
}

TEST(Tiles, StreamedImageMatchesOneWholeTile) {
    // Odd sizes, one row, one column, narrower than the mirrored border, alpha, and input rows
    // spilled to a file: every shape comes out exactly as from one tile over the whole image.
    Model model = makeModel(kStreamParam, streamBin());
    std::vector<Precision> precisions = {Precision::F32};
    if (bf16Available())
        precisions.push_back(Precision::BF16);
    const fs::path spill = fs::temp_directory_path() / ("engine-stream-" + std::to_string(getpid()));
    fs::create_directories(spill);
    for (Precision precision : precisions) {
        Executor ex(model, precision);
        for (auto [w, h] : {std::pair{37, 29}, {1, 1}, {1, 9}, {9, 1}, {4, 23}, {64, 5}}) {
            for (bool alpha : {false, true}) {
                MemoryImage wholeImage(w, h, alpha, 3);
                TileOptions whole;
                whole.tileSize = 512;
                whole.bandBudget = size_t(1) << 30;
                const std::vector<uint8_t> reference = upscale(ex, wholeImage, whole);
                for (int band : {0, 1, 4}) {
                    for (int variant : {0, 1, 2}) {
                        // Rows in rings, the same with the input rows spilled to a file, and
                        // rows in plain buffers.
                        const bool spilled = variant == 1, plain = variant == 2;
                        SCOPED_TRACE(std::string(precisionName(precision)) + " " + std::to_string(w) + "x" +
                                     std::to_string(h) + (alpha ? " rgba" : " rgb") + " band " +
                                     std::to_string(band) + (spilled ? " spilled" : "") +
                                     (plain ? " plain rows" : ""));
                        ex.setRowRings(!plain);
                        MemoryImage image(w, h, alpha, 3);
                        TileOptions streamed;
                        streamed.stream = true;
                        streamed.streamOneTile = true;
                        streamed.streamBand = band;
                        if (spilled) {
                            streamed.windowBudget = 1;
                            streamed.spillDir = spill.string();
                        }
                        std::vector<double> progress;
                        EXPECT_EQ(maxDifference(upscale(ex, image, streamed, &progress), reference), 0);
                        ASSERT_GE(progress.size(), 2u);
                        EXPECT_EQ(progress.front(), 0.0);
                        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
                        EXPECT_DOUBLE_EQ(progress.back(), 1.0);
                        ex.setRowRings(true);
                    }
                }
            }
        }
    }
    EXPECT_TRUE(fs::is_empty(spill));
    fs::remove_all(spill);
}

TEST(Tiles, StreamedMemoryIsBoundedByTheBudget) {
    Model model = makeModel(kStreamParam, streamBin());
    Executor ex(model, Precision::F32);
    // Taller bands cost more memory; the height of the image costs none.
    EXPECT_LT(ex.streamBytes(1000, 500, 4), ex.streamBytes(1000, 500, 32));
    EXPECT_EQ(ex.streamBytes(1000, 500, 8), ex.streamBytes(100000, 500, 8));
    const size_t budget = size_t(64) << 20;
    const int band = ex.chooseStreamBand(3000, 4000, budget);
    ASSERT_GT(band, 0);
    EXPECT_LE(ex.streamBytes(3000, 4000, band), budget);
    // Too wide for one row of every layer: no band, and the image goes to tiles instead.
    EXPECT_EQ(ex.chooseStreamBand(10, 999999, budget), 0);
}

TEST(Tiles, ImageTooWideForWinogradBandsStreamsByDirectConvolution) {
    // A budget with room for direct convolution's one-row bands but not for Winograd's tile
    // rows: the image streams by direct convolution, not in tiles, and the executor keeps its
    // own choice for the next image.
    Model model = makeModel(kStreamParam, streamBin());
    Executor winograd(model, Precision::F32);
    Executor direct(model, Precision::F32, false, ConvAlgorithm::Direct);
    ASSERT_GT(winograd.runAlignment(), 1);
    const int w = 600, h = 9;
    TileOptions options;
    options.memoryBudget = direct.streamBytes(h + 2 * options.edgePad, w + 2 * options.edgePad, 1);
    ASSERT_EQ(
        winograd.chooseStreamBand(h + 2 * options.edgePad, w + 2 * options.edgePad, options.memoryBudget), 0);
    MemoryImage image(w, h, false, 5), same(w, h, false, 5);
    EXPECT_EQ(maxDifference(upscale(winograd, image, options), upscale(direct, same, options)), 0);
    EXPECT_EQ(winograd.convAlgorithm(), ConvAlgorithm::Auto);
    EXPECT_GT(winograd.runAlignment(), 1);
}
