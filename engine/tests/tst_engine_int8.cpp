// SPDX-License-Identifier: GPL-3.0-or-later
// int8 runs: a quantised layer stays near its fp32 result, the calibration comes out the same
// every time and its file is read strictly, and streamed and tiled runs give exactly what a
// whole-image run gives.
#include "errors.h"
#include "executor.h"
#include "int8/calibration.h"
#include "int8/calibrationimages.h"
#include "plan/dnnl.h"
#include "testmodels.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace corvane::engine;
using namespace corvane::engine::test;
namespace fs = std::filesystem;

namespace {

// How far int8 lands from fp32: the largest difference and the root mean square one, both
// relative to the largest fp32 magnitude.
struct Error {
    double worst = 0, rms = 0;
};

Error relativeError(const std::vector<float> &int8, const std::vector<float> &fp32) {
    double largest = 0, sum = 0, worst = 0;
    for (size_t i = 0; i < fp32.size(); ++i) {
        largest = std::max(largest, double(std::fabs(fp32[i])));
        const double d = double(int8[i]) - fp32[i];
        worst = std::max(worst, std::fabs(d));
        sum += d * d;
    }
    return {worst / largest, std::sqrt(sum / double(fp32.size())) / largest};
}

std::unique_ptr<Executor> int8Executor(const Model &model, bool keepFirst) {
    auto ex =
        std::make_unique<Executor>(model, Precision::INT8, false, ConvAlgorithm::Auto, calibrationFor(model));
    QuantizationOptions options;
    options.keepFirst = keepFirst;
    ex->setQuantizationOptions(options);
    return ex;
}

// One convolution in int8 between fp32 layers: a 3x3 layer from 3 channels to `inChannels`
// (fp32; its result is quantised as the tested layer's input), the tested layer to 3 * f * f
// channels, and a pixel shuffle that hands the tested layer's result out unchanged. With
// inChannels 3 the tested layer reads the image itself, as u8.
struct LayerCase {
    const char *name;
    int inChannels, factor;
    const char *activation; // ncnn's activation keys, or ""
};

void PrintTo(const LayerCase &c, std::ostream *out) {
    *out << c.name;
}

class Int8Layer : public testing::TestWithParam<LayerCase> {};

TEST_P(Int8Layer, StaysNearItsFp32Result) {
    if (!int8Available())
        GTEST_SKIP() << "no int8 on this CPU";
    const LayerCase &c = GetParam();
    const int out = 3 * c.factor * c.factor;
    const bool onImage = c.inChannels == 3;
    const std::string tested =
        "Convolution b 1 1 " + std::string(onImage ? "data" : "a") + " b 0=" + std::to_string(out) +
        " 1=3 4=1 5=1 6=" + std::to_string(9 * c.inChannels * out) + c.activation + "\n";
    std::string param = "7767517\n" + std::string(onImage ? "3 3" : "4 4") + "\nInput in 0 1 data\n";
    BinBuilder bin;
    if (!onImage) {
        param += "Convolution a 1 1 data a 0=" + std::to_string(c.inChannels) +
                 " 1=3 4=1 5=1 6=" + std::to_string(27 * c.inChannels) + "\n";
        bin.tagged(someWeights(27 * size_t(c.inChannels), 3)).raw(someWeights(size_t(c.inChannels), 4));
    }
    param += tested + "PixelShuffle ps 1 1 b output 0=" + std::to_string(c.factor) + "\n";
    bin.tagged(someWeights(size_t(9) * c.inChannels * out, 5)).raw(someWeights(size_t(out), 6));
    Model model = makeModel(param, bin.bytes);

    Executor fp32(model, Precision::F32);
    auto int8 = int8Executor(model, !onImage);
    ASSERT_EQ(int8->quantization()->int8Convolutions(), 1);
    // On the image the ranges were measured on, the input is rounded to 1/254 of its channel's
    // range and each weight to 1/254 of its output channel's largest: the sums of up to 864 of
    // these errors stay within 1.5% of the result's range, 0.4% on the average (seen: up to
    // 1.0% and 0.25%). Without VNNI, oneDNN keeps only 7 bits of the weights of a layer on s8
    // input: twice that. On another image, values beyond the ranges saturate too.
    const double bits = onednn::int8HasVnni() || onImage ? 1.0 : 2.0;
    const int h = 23, w = 29;
    const std::vector<float> own = somePlanes(h, w, 1), other = somePlanes(h, w, 9);
    const Error error = relativeError(runWhole(*int8, own, h, w), runWhole(fp32, own, h, w));
    EXPECT_LT(error.worst, 0.015 * bits);
    EXPECT_LT(error.rms, 0.004 * bits);
    EXPECT_GT(error.rms, 0.0) << "the layer ran in fp32";
    EXPECT_LT(relativeError(runWhole(*int8, other, h, w), runWhole(fp32, other, h, w)).rms, 0.006 * bits);
}

const LayerCase kLayerCases[] = {
    {"image_3_to_12", 3, 2, ""},
    {"image_3_to_48_relu", 3, 4, " 9=1"},
    {"4_to_12_leaky", 4, 2, " 9=2 -23310=1,2.000000e-01"},
    {"16_to_27", 16, 3, ""},
    {"64_to_48_relu", 64, 4, " 9=1"},
    {"96_to_12_leaky", 96, 2, " 9=2 -23310=1,2.000000e-01"},
};

INSTANTIATE_TEST_SUITE_P(Channels, Int8Layer, testing::ValuesIn(kLayerCases),
                         [](const testing::TestParamInfo<LayerCase> &info) {
                             return std::string(info.param.name);
                         });

// A body with joins of a layer's input and results (as in dense blocks) and a residual sum
// over them, then an enlargement, a layer at twice the size and a shuffle: every way int8 and
// fp32 blobs meet. The first layer's result is stored as int8; the second's, which the residual
// sum reads, in fp32.
const std::string kBlockParam = "7767517\n13 17\nInput in 0 1 data\n"
                                "Convolution a 1 1 data a 0=8 1=3 4=1 5=1 6=216\n"
                                "Split sa 1 3 a a1 a2 a3\n"
                                "Convolution b 1 1 a1 b 0=8 1=3 4=1 5=1 6=576 9=2 -23310=1,2.000000e-01\n"
                                "Split sb 1 3 b b1 b2 b3\n"
                                "Concat cat 2 1 a2 b1 ab 0=0\n"
                                "Convolution c 1 1 ab c 0=8 1=3 4=1 5=1 6=1152 9=1\n"
                                "Concat cat2 3 1 a3 b2 c abc 0=0\n"
                                "Convolution d 1 1 abc d 0=8 1=3 4=1 5=1 6=1728\n"
                                "Eltwise add 2 1 d b3 r 0=1 -23301=2,2.000000e-01,1.000000e+00\n"
                                "Interp up 1 1 r u 0=1 1=2.000000e+00 2=2.000000e+00\n"
                                "Convolution e 1 1 u e 0=12 1=3 4=1 5=1 6=864 9=1\n"
                                "PixelShuffle ps 1 1 e output 0=2\n";

Model blockModel() {
    return makeModel(kBlockParam, BinBuilder()
                                      .tagged(someWeights(216, 41))
                                      .raw(someWeights(8, 42))
                                      .tagged(someWeights(576, 43))
                                      .raw(someWeights(8, 44))
                                      .tagged(someWeights(1152, 45))
                                      .raw(someWeights(8, 46))
                                      .tagged(someWeights(1728, 47))
                                      .raw(someWeights(8, 48))
                                      .tagged(someWeights(864, 49))
                                      .raw(someWeights(12, 50))
                                      .bytes);
}

} // namespace

TEST(Int8Runs, JoinsAndResidualSumsStayNearFp32) {
    if (!int8Available())
        GTEST_SKIP() << "no int8 on this CPU";
    Model model = blockModel();
    Executor fp32(model, Precision::F32);
    const int h = 23, w = 29;
    const std::vector<float> in = somePlanes(h, w, 9);
    const std::vector<float> reference = runWhole(fp32, in, h, w);
    for (bool keepFirst : {true, false}) {
        SCOPED_TRACE(keepFirst ? "first layer in fp32" : "first layer on u8");
        auto int8 = int8Executor(model, keepFirst);
        EXPECT_EQ(int8->quantization()->int8Convolutions(), keepFirst ? 4 : 5);
        // Four or five layers' errors after one another (see Int8Layer), halved by the sum.
        const double bits = onednn::int8HasVnni() ? 1.0 : 2.0;
        const Error error = relativeError(runWhole(*int8, in, h, w), reference);
        EXPECT_LT(error.worst, 0.03 * bits);
        EXPECT_LT(error.rms, 0.006 * bits);
    }
}

TEST(Int8Runs, StreamedAndTiledRunsMatchTheWholeImageBitForBit) {
    if (!int8Available())
        GTEST_SKIP() << "no int8 on this CPU";
    Model model = blockModel();
    const fs::path spill = fs::temp_directory_path() / ("engine-int8-" + std::to_string(getpid()));
    fs::create_directories(spill);
    for (bool keepFirst : {true, false}) {
        auto ex = int8Executor(model, keepFirst);
        // The executor's own paths: one plan, the enlarging part in bands, streamed bands.
        for (auto [h, w] : {std::pair{37, 29}, {1, 1}, {1, 17}, {23, 1}}) {
            const std::vector<float> in = somePlanes(h, w, 5);
            ex->setTailBandBytes(0);
            const std::vector<float> whole = runWhole(*ex, in, h, w);
            ex->setTailBandBytes(1);
            EXPECT_TRUE(runWhole(*ex, in, h, w) == whole) << w << "x" << h << " tail in bands";
            ex->setTailBandBytes(size_t(48) << 20);
            for (int band : {1, 3, 100})
                EXPECT_TRUE(runStreamed(*ex, in, h, w, band) == whole) << w << "x" << h << " band " << band;
        }
        // Whole images: streamed (rows in rings, spilled, in plain buffers) and tiled.
        for (bool alpha : {false, true}) {
            if (!keepFirst && alpha)
                continue; // the image's way into the model is the same as without alpha
            SCOPED_TRACE(std::string(keepFirst ? "first layer in fp32" : "first layer on u8") +
                         (alpha ? " rgba" : " rgb"));
            const int w = 37, h = 29;
            MemoryImage wholeImage(w, h, alpha, 3);
            TileOptions whole;
            whole.tileSize = 512;
            const std::vector<uint8_t> reference = upscale(*ex, wholeImage, whole);
            for (int variant : {0, 1, 2}) {
                MemoryImage image(w, h, alpha, 3);
                TileOptions streamed;
                streamed.streamOneTile = true;
                streamed.streamBand = variant == 0 ? 0 : 4;
                if (variant == 1) {
                    streamed.windowBudget = 1;
                    streamed.spillDir = spill.string();
                }
                ex->setRowRings(variant != 2);
                EXPECT_EQ(maxDifference(upscale(*ex, image, streamed), reference), 0)
                    << "streamed " << variant;
                ex->setRowRings(true);
            }
            for (int tile : {13}) {
                MemoryImage image(w, h, alpha, 3);
                TileOptions tiled;
                tiled.tileSize = tile;
                EXPECT_EQ(maxDifference(upscale(*ex, image, tiled), reference), 0) << "tiles of " << tile;
            }
        }
    }
    fs::remove_all(spill);
}

TEST(Int8Calibration, SameModelAndImagesGiveTheSameFile) {
    Model model = blockModel();
    const Int8Calibration first = calibrationFor(model), second = calibrationFor(model);
    EXPECT_EQ(first, second);
    const std::string text = formatCalibration(first);
    EXPECT_EQ(formatCalibration(second), text);
    EXPECT_EQ(parseCalibration(text), first);
    EXPECT_EQ(first.weights, weightsDigest(model));
    // A range per channel of every blob a layer computes, the ones merged away included (a
    // graph without merged sums needs them), covering what fp32 computes there.
    ASSERT_EQ(first.ranges.count("d"), 1u);
    EXPECT_EQ(first.ranges.at("d").size(), 8u);
    EXPECT_EQ(first.ranges.at("abc").size(), 24u);
    EXPECT_EQ(first.ranges.count("data"), 0u);
    // Another image gives other ranges: the calibration is not a constant.
    EXPECT_NE(calibrationFor(model, 2), first);
}

TEST(Int8Calibration, PicturesAreTheOnesTheShippedRangesWereMeasuredOn) {
    // assets/models/*.int8 were measured on these pictures (scripts/calibrate-int8.sh): a
    // change to them needs the ranges measured again, and this digest updated.
    const std::vector<CalibrationPicture> pictures = calibrationPictures(128);
    ASSERT_EQ(pictures.size(), 12u);
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const CalibrationPicture &picture : pictures) {
        EXPECT_EQ(picture.width, 128);
        EXPECT_EQ(picture.rgb.size(), size_t(128) * 128 * 3);
        for (uint8_t v : picture.rgb)
            hash = (hash ^ v) * 0x100000001b3ull;
    }
    EXPECT_EQ(hash, 14082513324073970868ull);
}

TEST(Int8Calibration, MalformedOrForeignFilesAreRefused) {
    const std::string head = "corvane-int8-calibration 1\nweights fnv1a64:0000000000000001\n";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other header", "corvane-int8-calibration 2\n" + head.substr(head.find('\n') + 1)},
        {"no weights", "corvane-int8-calibration 1\nrange a 1\n"},
        {"two weights", head + "weights x\n"},
        {"no end of line", head + "range a 1"},
        {"no ranges", head + "range a\n"},
        {"negative", head + "range a 1 -2\n"},
        {"not a number", head + "range a 1 two\n"},
        {"not finite", head + "range a nan\n"},
        {"too large", head + "range a 1e39\n"},
        {"twice", head + "range a 1\nrange a 2\n"},
        {"unknown entry", head + "scale a 1\n"},
        {"too long", head + std::string(size_t(5) << 20, 'x') + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(parseCalibration(c.text), EngineError);
    }
    EXPECT_EQ(parseCalibration(head + "range a 1 0.5\n").ranges.at("a"), (std::vector<float>{1.f, 0.5f}));

    // A file measured with other weights, and a missing one.
    const fs::path dir = fs::temp_directory_path() / ("engine-int8-file-" + std::to_string(getpid()));
    fs::create_directories(dir);
    Model model = blockModel();
    std::ofstream(dir / "other.int8")
        << formatCalibration(calibrationFor(makeModel(tinyFourTimesParam(), tinyFourTimesBin())));
    std::ofstream(dir / "own.int8") << formatCalibration(calibrationFor(model));
    EXPECT_THROW(loadCalibrationFile((dir / "other.int8").string(), model), EngineError);
    EXPECT_THROW(loadCalibrationFile((dir / "missing.int8").string(), model), EngineError);
    EXPECT_THROW(loadCalibrationFile(dir.string(), model), EngineError);
    EXPECT_EQ(loadCalibrationFile((dir / "own.int8").string(), model), calibrationFor(model));
    // A model without the ranges its int8 run needs.
    Int8Calibration partial = calibrationFor(model);
    partial.ranges.erase("b");
    EXPECT_THROW(Executor(model, Precision::INT8, false, ConvAlgorithm::Auto, partial), EngineError);
    fs::remove_all(dir);
}
