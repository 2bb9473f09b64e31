// SPDX-License-Identifier: GPL-3.0-or-later
// Each layer type against a small case whose answer the test computes independently, run on
// the whole image and streamed in bands of rows.
#include "executor.h"
#include "testmodels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace corvane::engine;
using namespace corvane::engine::test;

namespace {

// Height and width differ, so mixing up rows and columns changes the result. Five rows also do not
// divide by the streamed band of two, which leaves a last band of one row.
constexpr int H = 5, W = 6;

// Values are stored planar: all of channel 0 row by row, then channel 1, and so on. In a 3x5x6
// image, at(1, 2, 3) reads index (1 * 5 + 2) * 6 + 3 = 45. Nothing is bounds-checked, so v must
// hold c * h * w values before at() is used.
struct Planes {
    int c, h, w;
    std::vector<float> v;
    float &at(int ch, int y, int x) { return v[(size_t(ch) * h + y) * w + x]; }
    float at(int ch, int y, int x) const { return v[(size_t(ch) * h + y) * w + x]; }
};

// Tests call this several times, once for the executor and again for the expected answer, and rely
// on the same values each time. The fixed seed 99 must therefore stay the same for all callers.
Planes input() {
    Planes p{3, H, W, someWeights(3 * H * W, 99)};
    for (float &x : p.v)
        x += 0.5f; // 0..1 like an image
    return p;
}

// Direct convolution with zero padding; the oracle the oneDNN results are held to.
Planes conv(const Planes &in, int outC, int k, int pad, const std::vector<float> &w,
            const std::vector<float> &b) {
    // With stride 1, each side shrinks by k - 1 and grows by 2 * pad: 5 rows with k 3 and pad 1
    // give 5 + 2 - 3 + 1 = 5, and so does k 1 with pad 0. Only these size-keeping pairs are used
    // here, because later steps add or join results with their inputs.
    Planes out{outC, in.h + 2 * pad - k + 1, in.w + 2 * pad - k + 1, {}};
    out.v.assign(size_t(outC) * out.h * out.w, 0.f);
    for (int o = 0; o < outC; ++o)
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x) {
                // Summing in double keeps the oracle's own rounding far below the tolerance it is
                // compared with. An empty b means a layer without bias; otherwise b holds one
                // value per output channel.
                double acc = b.empty() ? 0.0 : b[o];
                for (int i = 0; i < in.c; ++i)
                    for (int ky = 0; ky < k; ++ky)
                        for (int kx = 0; kx < k; ++kx) {
                            // The kernel is centred by subtracting pad, so at output (0, 0) with k
                            // 3 and pad 1 the first tap reads row -1, column -1.
                            const int sy = y + ky - pad, sx = x + kx - pad;
                            // Skipping a tap outside the image is the same as reading a zero
                            // there; in a corner of a 3x3 layer only 4 of the 9 taps per input
                            // channel count. Weights are ordered by output channel, input channel,
                            // kernel row and kernel column: with 3 inputs and k 3, o 1, i 2, ky 0,
                            // kx 1 is index ((1 * 3 + 2) * 3 + 0) * 3 + 1 = 46.
                            if (sy >= 0 && sy < in.h && sx >= 0 && sx < in.w)
                                acc +=
                                    double(w[((size_t(o) * in.c + i) * k + ky) * k + kx]) * in.at(i, sy, sx);
                        }
                out.at(o, y, x) = float(acc);
            }
    return out;
}

// Calls f with each value and its channel, found by dividing the flat index by the plane size: in
// 5x6 planes index 65 belongs to channel 65 / 30 = 2. The planes are taken by value, so the
// caller's copy is left as it was.
Planes map(Planes p, const std::function<float(float, int)> &f) {
    for (size_t i = 0; i < p.v.size(); ++i)
        p.v[i] = f(p.v[i], int(i / (size_t(p.h) * p.w)));
    return p;
}

// The tolerance is absolute, so callers with large values must scale it themselves. The size check
// comes first because the loop indexes both vectors. A failed ASSERT here leaves only this helper;
// the calling test goes on with its next case.
void expectNear(const Planes &got, const Planes &want, float tolerance = 1e-5f) {
    ASSERT_EQ(got.v.size(), want.v.size());
    for (size_t i = 0; i < got.v.size(); ++i)
        ASSERT_NEAR(got.v[i], want.v[i], tolerance) << "at " << i;
}

// The param texts below begin with this line; each test then adds a line with the number of layers
// (Input included) and of blobs.
const std::string kHead3 = "7767517\n";

// Every test runs twice: the whole image in one plan, and streamed in bands of two rows (three
// bands, the last one short).
enum class Path { Whole, Streamed };

// Also used as the suffix of the test names, where GoogleTest accepts only letters, digits and
// underscores.
const char *pathName(Path path) {
    return path == Path::Whole ? "Whole" : "Streamed";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Path.
// It makes failure messages show the name instead of raw bytes.
void PrintTo(Path path, std::ostream *out) {
    *out << pathName(path);
}

// The executor on the whole image (band 0) or streamed in bands of that many rows.
Planes runExecutor(Executor &ex, const Planes &in, int band) {
    // The output is sized from the executor's own scale, not from what the test expects: a 5x6
    // input at scale 3 gives 3 planes of 15x18, 810 values.
    const int scale = ex.scale();
    Planes out{3, in.h * scale, in.w * scale, std::vector<float>(size_t(3) * in.h * in.w * scale * scale)};
    if (band == 0) {
        ex.run(in.v.data(), in.h, in.w, out.v.data());
        return out;
    }
    const size_t inPlane = size_t(in.h) * in.w, outPlane = size_t(out.h) * out.w;
    // The first callback is asked for input rows y0 to y1, the second is handed finished output
    // rows, counted at the output's size. Both work on the local planes by reference and y1 is
    // exclusive.
    ex.runStreamed(
        in.h, in.w, band,
        [&](int y0, int y1, float *planar) {
            // The band buffer is planar too, but its planes are only y1 - y0 rows high, so source
            // and target offsets differ. For row 4 alone of the 5x6 input, channel 1 goes from
            // offset 30 + 24 = 54 to offset 6.
            for (int ch = 0; ch < 3; ++ch)
                std::copy_n(in.v.data() + ch * inPlane + size_t(y0) * in.w, size_t(y1 - y0) * in.w,
                            planar + size_t(ch) * (y1 - y0) * in.w);
        },
        [&](int y0, int y1, const float *planar) {
            // The reverse copy, from a short band plane into the full one, with the output's
            // width. Rows that are never delivered keep the zeros the output was created with, so
            // a missing band shows up in the comparison.
            for (int ch = 0; ch < 3; ++ch)
                std::copy_n(planar + size_t(ch) * (y1 - y0) * out.w, size_t(y1 - y0) * out.w,
                            out.v.data() + ch * outPlane + size_t(y0) * out.w);
        });
    return out;
}

class Layers : public testing::TestWithParam<Path> {
protected:
    // Builds a fresh model and executor for each call and picks the path from the test's
    // parameter, so a test body states its expected planes once and is checked both ways.
    Planes run(const std::string &param, const std::string &bin, const Planes &in, int scale,
               Precision precision = Precision::F32) {
        Model model = makeModel(param, bin);
        Executor ex(model, precision);
        // An EXPECT, so a wrong scale is reported but the run still happens; the output then has
        // another size and expectNear stops at its size check.
        EXPECT_EQ(ex.scale(), scale);
        return runExecutor(ex, in, GetParam() == Path::Whole ? 0 : 2);
    }
};

} // namespace

// The same weights and bias run under each activation, and the expected answer is the plain
// convolution with the activation applied afterwards, bias included. 81 weights are 3 outputs * 3
// inputs * 3 * 3, and 5=1 in the param text goes with the 3 bias values appended by raw().
TEST_P(Layers, ConvolutionWithBiasAndEachActivation) {
    const auto w = someWeights(81, 1), b = someWeights(3, 2);
    // Each activation string is paired with the function it has to equal. The array key starts
    // with its number of parameters: one slope for the leaky ReLU, so -0.3 becomes -0.03, and a
    // lower and an upper limit for the clip.
    struct Case {
        const char *activation;
        std::function<float(float)> f;
    } cases[] = {
        {"",
         [](float v) {
             return v;
         }},
        {" 9=1",
         [](float v) {
             return std::max(v, 0.f);
         }},
        {" 9=2 -23310=1,1.000000e-01",
         [](float v) {
             return v > 0 ? v : 0.1f * v;
         }},
        {" 9=3 -23310=2,-2.500000e-01,2.500000e-01",
         [](float v) {
             return std::clamp(v, -0.25f, 0.25f);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.activation);
        const std::string param =
            kHead3 + "2 2\nInput in 0 1 data\nConvolution conv 1 1 data output 0=3 1=3 4=1 5=1 6=81" +
            c.activation + "\n";
        Planes got = run(param, BinBuilder().tagged(w).raw(b).bytes, input(), 1);
        expectNear(got, map(conv(input(), 3, 3, 1, w, b), [&](float v, int) { return c.f(v); }));
    }
}

// The same layer as the fp32 test without activation, held to the same exact-arithmetic oracle but
// with 0.03 instead of 1e-5, since bf16 keeps only 8 significant bits.
TEST_P(Layers, ConvolutionInBf16StaysClose) {
    if (!bf16Available())
        GTEST_SKIP() << "no bf16 on this CPU";
    const auto w = someWeights(81, 1), b = someWeights(3, 2);
    const std::string param =
        kHead3 + "2 2\nInput in 0 1 data\nConvolution conv 1 1 data output 0=3 1=3 4=1 5=1 6=81\n";
    Planes got = run(param, BinBuilder().tagged(w).raw(b).bytes, input(), 1, Precision::BF16);
    expectNear(got, conv(input(), 3, 3, 1, w, b), 0.03f);
}

TEST_P(Layers, SplitConcatAndUnpaddedConvolution) {
    // [data | data] through a 1x1 convolution without padding.
    const auto w = someWeights(18, 3);
    // The convolution has no 5= key, so the weight data ends after its 18 weights (6 inputs * 3
    // outputs) and the oracle gets an empty bias.
    const std::string param = kHead3 + "4 5\nInput in 0 1 data\nSplit s 1 2 data a b\n"
                                       "Concat cat 2 1 a b ab\n"
                                       "Convolution conv 1 1 ab output 0=3 1=1 6=18\n";
    Planes in = input();
    // Planes lie one after another, so appending the same values again gives the six channels of
    // the joined blob.
    Planes both{6, H, W, in.v};
    both.v.insert(both.v.end(), in.v.begin(), in.v.end());
    expectNear(run(param, BinBuilder().tagged(w).bytes, in, 1), conv(both, 3, 1, 0, w, {}));
}

TEST_P(Layers, EltwiseSumWithCoefficients) {
    const auto w = someWeights(81, 4);
    // Merged into the convolution (its other operand is older than the convolution) ...
    const std::string fused = kHead3 + "4 5\nInput in 0 1 data\nSplit s 1 2 data a b\n"
                                       "Convolution conv 1 1 a c 0=3 1=3 4=1 6=81\n"
                                       "Eltwise sum 2 1 c b output 0=1 -23301=2,5.000000e-01,2.000000e+00\n";
    // The convolution's result alone; the coefficients are applied below in the order of the sum's
    // inputs, 0.5 to c and 2 to b. As they differ, swapping them or dropping one changes the
    // answer.
    Planes c = conv(input(), 3, 3, 1, w, {});
    Planes in = input();
    Planes want = c;
    for (size_t i = 0; i < want.v.size(); ++i)
        want.v[i] = 0.5f * c.v[i] + 2.f * in.v[i];
    expectNear(run(fused, BinBuilder().tagged(w).bytes, in, 1), want);
    // ... and on its own, between two blobs no convolution made.
    const std::string alone = kHead3 + "3 4\nInput in 0 1 data\nSplit s 1 2 data a b\n"
                                       "Eltwise sum 2 1 a b output 0=1 -23301=2,2.500000e-01,5.000000e-01\n";
    // Both inputs are the same image, so 0.25 v + 0.5 v comes to 0.75 v.
    expectNear(run(alone, "", in, 1), map(in, [](float v, int) { return 0.75f * v; }));
    const std::string product = kHead3 + "3 4\nInput in 0 1 data\nSplit s 1 2 data a b\n"
                                         "Eltwise prod 2 1 a b output 0=0\n";
    // With 0=0 the layer multiplies instead of adding, and both inputs being the image gives its
    // square.
    expectNear(run(product, "", in, 1), map(in, [](float v, int) { return v * v; }));
}

// Covers a scalar operand and two tensor operands, each with and without a convolution before the
// operation. The expected values are computed by flat index, which works because the inputs and
// the result all have the shape of the image.
TEST_P(Layers, BinaryOpWithScalarsAndTensors) {
    const auto w = someWeights(81, 5);
    Planes in = input();
    Planes c = conv(in, 3, 3, 1, w, {});
    struct Case {
        const char *name;
        std::string layers;
        // Number of layers in the param text, counting the Input line that is added when the text
        // is put together. It has to change along with the layers string.
        int count;
        // Decides whether weight data is supplied: cases without a convolution get an empty
        // binary.
        bool usesConv;
        // These functions capture in and c by reference, so both must outlive the loop over the
        // cases.
        std::function<float(size_t)> want;
    } cases[] = {
        {"add scalar", "BinaryOp b 1 1 data output 0=0 1=1 2=5.000000e-01\n", 2, false,
         [&](size_t i) {
             return in.v[i] + 0.5f;
         }},
        {"multiply scalar", "BinaryOp b 1 1 data output 0=2 1=1 2=3.000000e+00\n", 2, false,
         [&](size_t i) {
             return in.v[i] * 3.f;
         }},
        {"subtract scalar", "BinaryOp b 1 1 data output 0=1 1=1 2=2.500000e-01\n", 2, false,
         [&](size_t i) {
             return in.v[i] - 0.25f;
         }},
        {"multiply scalar after conv",
         "Convolution conv 1 1 data c 0=3 1=3 4=1 6=81\nBinaryOp b 1 1 c output 0=2 1=1 2=2.000000e-01\n", 3,
         true,
         [&](size_t i) {
             return c.v[i] * 0.2f;
         }},
        {"add tensor after conv",
         "Split s 1 2 data a b\nConvolution conv 1 1 a c 0=3 1=3 4=1 6=81\nBinaryOp add 2 1 b c output 0=0\n",
         4, true,
         [&](size_t i) {
             return c.v[i] + in.v[i];
         }},
        {"multiply tensors", "Split s 1 2 data a b\nBinaryOp mul 2 1 a b output 0=2\n", 3, false,
         [&](size_t i) {
             return in.v[i] * in.v[i];
         }},
        {"subtract tensors after conv",
         "Split s 1 2 data a b\nConvolution conv 1 1 a c 0=3 1=3 4=1 6=81\nBinaryOp sub 2 1 b c output 0=1\n",
         4, true,
         [&](size_t i) {
             // The one case where the order of two tensors matters: the convolution's result is
             // the second operand and is subtracted from the image. Handling it as the first would
             // flip the sign.
             return in.v[i] - c.v[i];
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string param = kHead3 + std::to_string(k.count) + " " + std::to_string(k.count + 1) +
                                  "\nInput in 0 1 data\n" + k.layers;
        Planes got = run(param, k.usesConv ? BinBuilder().tagged(w).bytes : "", in, 1);
        Planes want = in;
        for (size_t i = 0; i < want.v.size(); ++i)
            want.v[i] = k.want(i);
        expectNear(got, want);
    }
}

// The input lies in 0..1, where a ReLU changes nothing, so 0.5 is subtracted first to reach the
// negative side. An input of 0.3 becomes -0.2 and, with slope 0.1, -0.02.
TEST_P(Layers, ReluAndPRelu) {
    Planes in = input();
    const std::string relu = kHead3 + "3 3\nInput in 0 1 data\nBinaryOp b 1 1 data d 0=1 1=1 2=5.000000e-01\n"
                                      "ReLU r 1 1 d output 0=1.000000e-01\n";
    expectNear(run(relu, "", in, 1), map(in, [](float v, int) {
                   v -= 0.5f;
                   return v > 0 ? v : 0.1f * v;
               }));
    const std::string prelu = kHead3 +
                              "3 3\nInput in 0 1 data\nBinaryOp b 1 1 data d 0=1 1=1 2=5.000000e-01\n"
                              "PReLU p 1 1 d output 0=3\n";
    // One slope per channel, all different, so a slope used for the wrong channel shows: an input
    // of 0.3 gives -0.02, -0.04 and -0.06 in the three channels. They are stored with raw(), like
    // a bias, not with tagged() as convolution weights are.
    const std::vector<float> slopes = {0.1f, 0.2f, 0.3f};
    expectNear(run(prelu, BinBuilder().raw(slopes).bytes, in, 1), map(in, [&](float v, int ch) {
                   v -= 0.5f;
                   return v > 0 ? v : slopes[ch] * v;
               }));
}

TEST_P(Layers, NearestInterpRepeatsPixels) {
    Planes in = input();
    const std::string param = kHead3 + "2 2\nInput in 0 1 data\nInterp up 1 1 data output 0=1 1=3.0 2=3.0\n";
    Planes got = run(param, "", in, 3);
    // Compared exactly, since enlarging only copies values. Integer division finds the source:
    // output row 4, column 5 comes from input row 1, column 1.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < got.h; ++y)
            for (int x = 0; x < got.w; ++x)
                ASSERT_EQ(got.at(c, y, x), in.at(c, y / 3, x / 3));
}

TEST_P(Layers, PixelShuffleBothChannelOrders) {
    // A 1x1 convolution makes 12 distinct channels; the shuffle spreads them over 2x2 blocks,
    // as the model's result or as the input of a further layer (a ReLU here).
    const auto w = someWeights(36, 6);
    Planes in = input();
    // The 12 channels before the shuffle, computed by the oracle at the input's size; the loops
    // below pick each output pixel out of them.
    Planes feat = conv(in, 12, 1, 0, w, {});
    for (int mode : {0, 1}) {
        for (bool followed : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (followed ? " followed" : ""));
            const std::string shuffle = "PixelShuffle ps 1 1 f " + std::string(followed ? "g" : "output") +
                                        " 0=2 1=" + std::to_string(mode) + "\n";
            const std::string param = kHead3 + (followed ? "4 4" : "3 3") +
                                      "\nInput in 0 1 data\nConvolution conv 1 1 data f 0=12 1=1 6=36\n" +
                                      shuffle + (followed ? "ReLU r 1 1 g output\n" : "");
            Planes got = run(param, BinBuilder().tagged(w).bytes, in, 2);
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < got.h; ++y)
                    for (int x = 0; x < got.w; ++x) {
                        // i and j are the pixel's place in its 2x2 block. Mode 0 keeps the four
                        // values of one colour in neighbouring channels, mode 1 keeps the three
                        // colours of one place together. For c 1, y 3, x 2 that is i 1, j 0:
                        // channel 1 * 4 + 2 = 6 in mode 0 and 2 * 3 + 1 = 7 in mode 1, both at row
                        // 1, column 1.
                        const int i = y % 2, j = x % 2;
                        const int from = mode == 0 ? c * 4 + i * 2 + j : (i * 2 + j) * 3 + c;
                        const float v = feat.at(from, y / 2, x / 2);
                        ASSERT_NEAR(got.at(c, y, x), followed ? std::max(v, 0.f) : v, 1e-5f);
                    }
        }
    }
}

TEST_P(Layers, ConcatenationChainsLikeDenseBlocks) {
    // x -> f1 = conv(x); c1 = [x, f1]; f2 = conv(c1); c2 = [c1, f2]; f3 = conv(c2); then x is
    // needed once more, after the last reader of the joined blobs: s = conv(f3) + x;
    // out = conv(s). The joined blobs share storage and x outlives it, so this checks the slots
    // are laid out right and a blob kept apart is copied into its slot.
    // The second join is given both as [cat1, f2] and, as dense blocks in models are, with its
    // parts listed again: [x, f1, f2], which the graph turns into the first spelling.
    const std::string head = "Convolution c0 1 1 data x 0=16 1=3 4=1 6=432 9=1\n";
    // Shared by both spellings, so each must define cat2 and x3. cat2 has 48 channels (x, f1 and
    // f2 with 16 each), hence 48 * 16 * 9 = 6912 weights for c3.
    const std::string tail = "Convolution c3 1 1 cat2 f3 0=16 1=3 4=1 6=6912 9=1\n"
                             "Convolution c4 1 1 f3 h 0=16 1=3 4=1 6=2304\n"
                             "BinaryOp add 2 1 h x3 s 0=0\n"
                             "Convolution c5 1 1 s output 0=3 1=3 4=1 6=432\n";
    const std::string spellings[] = {kHead3 + "12 15\nInput in 0 1 data\n" + head +
                                         "Split s0 1 3 x x1 x2 x3\n"
                                         "Convolution c1 1 1 x1 f1 0=16 1=3 4=1 6=2304 9=1\n"
                                         "Concat j1 2 1 x2 f1 cat1\n"
                                         "Split s1 1 2 cat1 cat1a cat1b\n"
                                         "Convolution c2 1 1 cat1a f2 0=16 1=3 4=1 6=4608 9=1\n"
                                         "Concat j2 2 1 cat1b f2 cat2\n" +
                                         tail,
                                     kHead3 + "12 16\nInput in 0 1 data\n" + head +
                                         "Split s0 1 4 x x1 x2 x3 x4\n"
                                         "Convolution c1 1 1 x1 f1 0=16 1=3 4=1 6=2304 9=1\n"
                                         "Split s1 1 2 f1 f1a f1b\n"
                                         "Concat j1 2 1 x2 f1a cat1\n"
                                         "Convolution c2 1 1 cat1 f2 0=16 1=3 4=1 6=4608 9=1\n"
                                         "Concat j2 3 1 x4 f1b f2 cat2\n" +
                                         tail};
    const auto w0 = someWeights(432, 10), w1 = someWeights(2304, 11), w2 = someWeights(4608, 12),
               w3 = someWeights(6912, 13), w4 = someWeights(2304, 14), w5 = someWeights(432, 15);
    // The weights have to follow the order of the convolutions in the param text. Both spellings
    // list c0 to c5 in the same order, so one binary serves both.
    const std::string bin =
        BinBuilder().tagged(w0).tagged(w1).tagged(w2).tagged(w3).tagged(w4).tagged(w5).bytes;
    Planes in = input();
    auto relu = [](Planes p) {
        return map(std::move(p), [](float v, int) { return std::max(v, 0.f); });
    };
    // Joins along the channels by appending b's planes to a's; both must have the same height and
    // width.
    auto join = [](const Planes &a, const Planes &b) {
        Planes r{a.c + b.c, a.h, a.w, a.v};
        r.v.insert(r.v.end(), b.v.begin(), b.v.end());
        return r;
    };
    Planes x = relu(conv(in, 16, 3, 1, w0, {}));
    Planes f1 = relu(conv(x, 16, 3, 1, w1, {}));
    Planes c1 = join(x, f1);
    Planes f2 = relu(conv(c1, 16, 3, 1, w2, {}));
    Planes f3 = relu(conv(join(c1, f2), 16, 3, 1, w3, {}));
    // No ReLU here, as c4 has no activation; x is added to the plain result, and the last
    // convolution has none either.
    Planes sum = conv(f3, 16, 3, 1, w4, {});
    for (size_t i = 0; i < sum.v.size(); ++i)
        sum.v[i] += x.v[i];
    Planes want = conv(sum, 3, 3, 1, w5, {});
    // Turns the tolerances into relative ones: with a largest value of 100, 1e-5 allows an error
    // of 0.001 in fp32 and 0.01 allows 1 in bf16.
    float largest = 0;
    for (float v : want.v)
        largest = std::max(largest, std::fabs(v));
    for (const std::string &param : spellings) {
        SCOPED_TRACE(param);
        // The 16-channel layers run by Winograd in fp32, which rounds a little more than direct
        // convolution; the values here reach a hundred.
        expectNear(run(param, bin, in, 1), want, 1e-5f * largest);
        // bf16 keeps about three significant digits.
        if (bf16Available())
            expectNear(run(param, bin, in, 1, Precision::BF16), want, 0.01f * largest);
    }
}

// Instantiates every TEST_P of Layers once for each path; the generated names end in Whole or
// Streamed, so either path can be filtered for.
INSTANTIATE_TEST_SUITE_P(Paths, Layers, testing::Values(Path::Whole, Path::Streamed),
                         [](const testing::TestParamInfo<Path> &info) { return pathName(info.param); });

namespace {

// Input -> [1x1 convolution to inChannels] -> nearest 2x -> 3x3 convolution (padding 1, bias,
// activation) to outChannels -> [1x1 convolution to 3]: the enlargement and the convolution
// after it are what the graph folds. Without the first layer the enlargement reads the model's
// input, without the last the folded layer writes the model's output.
struct FoldCase {
    const char *name;
    // Without the layer before, inChannels must be 3, because the enlargement then reads the
    // image; without the layer after, outChannels must be 3, because the result is then the
    // model's output.
    int inChannels, outChannels;
    bool before, after;
    const char *activation;
};

// Writes the param text and the weight data side by side. Each convolution must append its weights
// in the same order as its line, or a later layer would read another one's values.
Model foldModel(const FoldCase &c) {
    // Input, enlargement and the 3x3 convolution are always there; each flag adds one layer. In a
    // plain chain each layer makes one blob, so the same number serves for both counts: 5 and 5
    // with both flags set.
    const int layers = 3 + c.before + c.after;
    const std::string in = c.before ? "x" : "data", out = c.after ? "y" : "output";
    std::string param =
        kHead3 + std::to_string(layers) + " " + std::to_string(layers) + "\nInput in 0 1 data\n";
    BinBuilder bin;
    if (c.before) {
        param += "Convolution pre 1 1 data x 0=" + std::to_string(c.inChannels) +
                 " 1=1 6=" + std::to_string(3 * c.inChannels) + "\n";
        bin.tagged(someWeights(size_t(3) * c.inChannels, 41));
    }
    // One 3x3 kernel for each pair of input and output channel: 16 to 5 channels takes 16 * 5 * 9
    // = 720 weights.
    const int weights = c.inChannels * c.outChannels * 9;
    param += "Interp up 1 1 " + in + " u 0=1 1=2.000000e+00 2=2.000000e+00\n";
    param += "Convolution c 1 1 u " + out + " 0=" + std::to_string(c.outChannels) +
             " 1=3 4=1 5=1 6=" + std::to_string(weights) + c.activation + "\n";
    bin.tagged(someWeights(size_t(weights), 42)).raw(someWeights(size_t(c.outChannels), 43));
    if (c.after) {
        param += "Convolution post 1 1 y output 0=3 1=1 6=" + std::to_string(3 * c.outChannels) + "\n";
        bin.tagged(someWeights(size_t(3) * c.outChannels, 44));
    }
    return makeModel(param, bin.bytes);
}

// Lets the test confirm which form the graph took, which the output values alone would not reveal.
bool hasKind(const Graph &graph, Node::Kind kind) {
    return std::any_of(graph.nodes().begin(), graph.nodes().end(),
                       [&](const Node &node) { return node.kind == kind; });
}

// The largest difference on the image's border (its first and last rows and columns), and inside.
std::pair<float, float> borderAndInside(const Planes &got, const Planes &want) {
    float border = 0, inside = 0;
    for (int c = 0; c < got.c; ++c)
        for (int y = 0; y < got.h; ++y)
            for (int x = 0; x < got.w; ++x) {
                const float d = std::fabs(got.at(c, y, x) - want.at(c, y, x));
                // The 3x3 convolution reaches into its zero padding only on this outermost frame,
                // so a mistake with the padding shows up apart from one in the weights. An output
                // of two rows or two columns is all border, and inside then stays 0.
                float &worst = (y == 0 || x == 0 || y == got.h - 1 || x == got.w - 1) ? border : inside;
                worst = std::max(worst, d);
            }
    return {border, inside};
}

} // namespace

// The unfolded run of the same model is the reference for the folded one, so the test needs no
// oracle of its own. Streamed folded runs are in turn held to the folded whole-image run.
TEST(Folding, FoldedEnlargementMatchesTheUnfoldedPair) {
    const char *leaky = " 9=2 -23310=1,2.000000e-01";
    const FoldCase cases[] = {
        {"3 -> 3, reads the input and is the output", 3, 3, false, false, ""},
        {"8 -> 8, leaky ReLU", 8, 8, true, true, leaky},
        {"16 -> 5, ReLU", 16, 5, true, true, " 9=1"},
        {"5 -> 3, leaky ReLU, the output", 5, 3, true, false, leaky},
        {"3 -> 12, reads the input", 3, 12, false, true, ""},
    };
    // Without bf16 on the CPU the test still runs in fp32 instead of being skipped.
    std::vector<Precision> precisions = {Precision::F32};
    if (bf16Available())
        precisions.push_back(Precision::BF16);
    for (const FoldCase &c : cases) {
        Model model = foldModel(c);
        for (Precision precision : precisions) {
            // Folding is on by default; only the second executor turns it off, before its graph is
            // looked at or run. Both then serve all the sizes below, so a run must not depend on
            // the size of the one before.
            Executor folded(model, precision), unfolded(model, precision);
            unfolded.setFoldEnlargements(false);
            // Without these checks the comparison would also pass if neither executor, or both,
            // had folded the pair.
            ASSERT_TRUE(hasKind(folded.graph(), Node::Kind::PhaseConv));
            ASSERT_FALSE(hasKind(folded.graph(), Node::Kind::Nearest));
            ASSERT_TRUE(hasKind(unfolded.graph(), Node::Kind::Nearest));
            // Pairs are height, then width, while the trace prints width first. A single row or
            // column becomes two, so each output pixel there lies on the border.
            for (auto [h, w] : {std::pair{5, 6}, {7, 3}, {1, 9}, {9, 1}, {1, 1}, {2, 5}}) {
                SCOPED_TRACE(std::string(c.name) + ", " + precisionName(precision) + ", " +
                             std::to_string(w) + "x" + std::to_string(h));
                // The seed depends on the size, 5 * 31 + 6 = 161 for the first, so each size gets
                // its own image.
                Planes in{3, h, w, someWeights(size_t(3) * h * w, unsigned(h * 31 + w))};
                for (float &v : in.v)
                    v += 0.5f;
                const Planes want = runExecutor(unfolded, in, 0), got = runExecutor(folded, in, 0);
                // The largest reference value makes the bound relative: a range of 10 allows 0.001
                // in fp32 and 0.2 in bf16.
                float range = 0;
                for (float v : want.v)
                    range = std::max(range, std::fabs(v));
                // fp32: rounding only (the phases' weights are sums of the 3x3 ones). bf16 rounds
                // those sums and the products to about three significant digits.
                const float bound = (precision == Precision::F32 ? 1e-4f : 2e-2f) * range;
                const auto [border, inside] = borderAndInside(got, want);
                EXPECT_LE(border, bound) << "on the border, range " << range;
                EXPECT_LE(inside, bound) << "inside, range " << range;
                // Streamed, the phases of one small row can fall into two bands.
                for (int band : {1, 2, 3}) {
                    SCOPED_TRACE("band " + std::to_string(band));
                    // Exact equality, without a tolerance: cutting the image into bands must not
                    // change any value, in bf16 either. A band higher than the image, such as 3
                    // for a single row, must work too.
                    EXPECT_TRUE(runExecutor(folded, in, band).v == got.v);
                }
            }
        }
    }
}
