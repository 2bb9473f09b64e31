// SPDX-License-Identifier: GPL-3.0-or-later
// Winograd convolution against direct convolution: the layer on its own against a reference in
// double precision (channel counts, odd sizes, single rows and columns, bias, each merged step,
// a residual sum, every layout), bands of rows against the whole layer bit for bit, and whole
// models against their direct run, streamed and whole.
#include "executor.h"
#include "plan/runtime.h"
#include "plan/winograd.h"
#include "testmodels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace corvane::engine;
using namespace corvane::engine::test;
using dnnl::memory;
using tag = memory::format_tag;
using dt = memory::data_type;

namespace {

// A planar c x h x w tensor.
struct Planes {
    int c = 0, h = 0, w = 0;
    std::vector<float> v;
    float at(int ch, int y, int x) const { return v[(size_t(ch) * h + y) * w + x]; }
};

Planes somePlanes(int c, int h, int w, unsigned seed) {
    Planes p{c, h, w, someWeights(size_t(c) * h * w, seed)};
    for (float &x : p.v)
        x += 0.5f; // 0..1 like an image's values
    return p;
}

// The tensor in a layout of oneDNN's.
memory inLayout(const Planes &p, tag layout, const dnnl::engine &eng, dnnl::stream &strm) {
    memory planar({{1, p.c, p.h, p.w}, dt::f32, tag::nchw}, eng, const_cast<float *>(p.v.data()));
    memory out({{1, p.c, p.h, p.w}, dt::f32, layout}, eng);
    dnnl::reorder(planar, out).execute(strm, planar, out);
    strm.wait();
    return out;
}

Planes planarOf(const memory &mem, dnnl::stream &strm) {
    const memory::dims dims = mem.get_desc().dims();
    Planes p{int(dims[1]), int(dims[2]), int(dims[3]),
             std::vector<float>(size_t(dims[1]) * dims[2] * dims[3])};
    memory planar({dims, dt::f32, tag::nchw}, mem.get_engine(), p.v.data());
    dnnl::reorder(mem, planar).execute(strm, const_cast<memory &>(mem), planar);
    strm.wait();
    return p;
}

// The layer computed directly in double precision: convolution, bias, then the steps.
Planes reference(const Planes &in, const Node &node, const Layer &layer, const Planes *operand) {
    const int outH = in.h + node.padTop + node.padBottom - 2, outW = in.w + node.padLeft + node.padRight - 2;
    Planes out{node.outChannels, outH, outW, std::vector<float>(size_t(node.outChannels) * outH * outW)};
    for (int o = 0; o < node.outChannels; ++o)
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x) {
                double acc = layer.bias.empty() ? 0.0 : layer.bias[o];
                for (int i = 0; i < in.c; ++i)
                    for (int ky = 0; ky < 3; ++ky)
                        for (int kx = 0; kx < 3; ++kx) {
                            const int sy = y + ky - node.padTop, sx = x + kx - node.padLeft;
                            if (sy >= 0 && sy < in.h && sx >= 0 && sx < in.w)
                                acc += double(layer.weights[((size_t(o) * in.c + i) * 3 + ky) * 3 + kx]) *
                                       in.at(i, sy, sx);
                        }
                for (const PostOp &op : node.post) {
                    switch (op.kind) {
                    case PostOp::Kind::Relu:
                        acc = acc > 0 ? acc : acc * op.a;
                        break;
                    case PostOp::Kind::Linear:
                        acc = acc * op.a + op.b;
                        break;
                    case PostOp::Kind::Clip:
                        acc = std::clamp(acc, double(op.a), double(op.b));
                        break;
                    case PostOp::Kind::Add:
                        acc += operand->at(o, y, x);
                        break;
                    case PostOp::Kind::Sub:
                        acc -= operand->at(o, y, x);
                        break;
                    case PostOp::Kind::Mul:
                        acc *= operand->at(o, y, x);
                        break;
                    case PostOp::Kind::Max:
                        acc = std::max(acc, double(operand->at(o, y, x)));
                        break;
                    case PostOp::Kind::Min:
                        acc = std::min(acc, double(operand->at(o, y, x)));
                        break;
                    }
                }
                out.v[(size_t(o) * outH + y) * outW + x] = float(acc);
            }
    return out;
}

// The largest difference, relative to the range of the expected values.
double relativeError(const Planes &got, const Planes &want) {
    EXPECT_EQ(got.v.size(), want.v.size());
    const auto [lo, hi] = std::minmax_element(want.v.begin(), want.v.end());
    double worst = 0;
    for (size_t i = 0; i < std::min(got.v.size(), want.v.size()); ++i)
        worst = std::max(worst, std::fabs(double(got.v[i]) - want.v[i]));
    return worst / std::max(double(*hi - *lo), 1e-3);
}

// One convolution layer, its node and weights, run by Winograd on whole tensors or on bands.
struct LayerCase {
    const char *name;
    int inC, outC, h, w;
    int pad = 1;
    bool bias = true;
    std::vector<PostOp> post = {};
    tag src = tag::nhwc, dst = tag::nhwc;
};

class Fixture {
public:
    Fixture(const LayerCase &c, int tile) : m_case(c), m_tile(tile) {
        m_node.kind = Node::Kind::Conv;
        m_node.layer = 0;
        m_node.inChannels = c.inC;
        m_node.outChannels = c.outC;
        m_node.kernelH = m_node.kernelW = 3;
        m_node.padTop = m_node.padLeft = m_node.padBottom = m_node.padRight = c.pad;
        m_node.post = c.post;
        m_layer.weights = someWeights(size_t(c.outC) * c.inC * 9, 7 + c.inC);
        if (c.bias)
            m_layer.bias = someWeights(size_t(c.outC), 3 + c.outC);
        m_in = somePlanes(c.inC, c.h, c.w, 11);
        m_outH = c.h + 2 * c.pad - 2;
        m_outW = c.w + 2 * c.pad - 2;
        m_operand = somePlanes(c.outC, m_outH, m_outW, 13);
        m_runtime.act = dt::f32;
    }

    bool hasOperand() const {
        return std::any_of(m_node.post.begin(), m_node.post.end(),
                           [](const PostOp &op) { return op.blob >= 0; });
    }
    Planes want() const { return reference(m_in, m_node, m_layer, hasOperand() ? &m_operand : nullptr); }

    // The layer computed with tile rows starting on output rows phase + k * tile, in bands of
    // `band` output rows that start on tile rows (0: all at once), each band's tensors holding
    // only its own rows: the input rows its tiles read, and its result rows.
    Planes run(int band, int phase = 0) {
        if (!m_kernel) {
            m_kernel = std::make_unique<Winograd>(m_runtime, m_node, m_layer, m_tile, m_outW);
            m_scratch.resize(m_kernel->scratchBytes());
        }
        Winograd &kernel = *m_kernel;
        Planes out{m_case.outC, m_outH, m_outW, std::vector<float>(size_t(m_case.outC) * m_outH * m_outW)};
        const int step = band > 0 ? band : m_outH;
        for (int y0 = 0, y1 = 0; y0 < m_outH; y0 = y1) {
            y1 = std::min(m_outH, band > 0 && y0 < phase ? phase : y0 + step);
            const int s = std::max(0, y0 - m_node.padTop), e = std::min(m_in.h, y1 + 2 - m_node.padTop);
            const memory src = inLayout(rowsOf(m_in, s, e), m_case.src, m_runtime.eng, m_runtime.strm);
            const memory dst({{1, m_case.outC, y1 - y0, m_outW}, dt::f32, m_case.dst}, m_runtime.eng);
            // Every merged step with an operand takes it as a tensor of its own (the same here).
            std::vector<memory> operands;
            for (const PostOp &op : m_node.post)
                if (op.blob >= 0)
                    operands.push_back(
                        inLayout(rowsOf(m_operand, y0, y1), m_case.dst, m_runtime.eng, m_runtime.strm));
            Winograd::Rows rows;
            rows.src = viewOf(src);
            rows.srcRow = s;
            rows.inHeight = m_in.h;
            rows.dst = viewOf(dst);
            rows.dstRow = y0;
            for (const memory &operand : operands)
                rows.operands.push_back(viewOf(operand));
            rows.y0 = y0;
            rows.y1 = y1;
            rows.phase = phase;
            kernel.run(rows, m_scratch.data());
            const Planes part = planarOf(dst, m_runtime.strm);
            for (int ch = 0; ch < part.c; ++ch)
                std::copy_n(part.v.data() + size_t(ch) * part.h * part.w, size_t(part.h) * part.w,
                            out.v.data() + (size_t(ch) * m_outH + y0) * m_outW);
        }
        return out;
    }

private:
    static Planes rowsOf(const Planes &p, int a, int b) {
        Planes r{p.c, b - a, p.w, {}};
        for (int ch = 0; ch < p.c; ++ch)
            r.v.insert(r.v.end(), p.v.begin() + (size_t(ch) * p.h + a) * p.w,
                       p.v.begin() + (size_t(ch) * p.h + b) * p.w);
        return r;
    }

    LayerCase m_case;
    int m_tile;
    Node m_node;
    Layer m_layer;
    Planes m_in, m_operand;
    int m_outH = 0, m_outW = 0;
    Runtime m_runtime;
    std::unique_ptr<Winograd> m_kernel;
    std::vector<char> m_scratch;
};

const PostOp kLeaky = {PostOp::Kind::Relu, 0.2f, 0.f, -1};
const PostOp kRelu = {PostOp::Kind::Relu, 0.f, 0.f, -1};
const PostOp kScale = {PostOp::Kind::Linear, 0.2f, 0.1f, -1};
const PostOp kClip = {PostOp::Kind::Clip, -0.25f, 0.5f, -1};
PostOp withOperand(PostOp::Kind kind) {
    return {kind, 0.f, 0.f, 0};
}

const std::vector<LayerCase> &layerCases() {
    static const std::vector<LayerCase> cases = {
        {"3 to 64, the first layer", 3, 64, 21, 18, 1, true, {kLeaky}},
        {"64 to 32, a dense layer", 64, 32, 13, 16, 1, true, {kLeaky}},
        {"160 to 64", 160, 64, 9, 11},
        {"192 to 64 with the residual sum", 192, 64, 8, 9, 1, true, {kScale, withOperand(PostOp::Kind::Add)}},
        {"64 to 3, the last layer", 64, 3, 10, 7, 1, false},
        {"5 to 7", 5, 7, 11, 13, 1, true, {kRelu}},
        {"one row", 16, 16, 1, 19, 1, true, {kClip}},
        {"one column", 16, 17, 23, 1},
        {"one pixel", 8, 8, 1, 1},
        {"unpadded", 20, 24, 10, 9, 0, true, {kLeaky}},
        {"difference and maximum",
         32,
         48,
         6,
         7,
         1,
         true,
         {withOperand(PostOp::Kind::Sub), withOperand(PostOp::Kind::Max)}},
        {"product and minimum",
         48,
         32,
         7,
         6,
         1,
         false,
         {withOperand(PostOp::Kind::Mul), withOperand(PostOp::Kind::Min)}},
        {"blocks of 8 channels", 24, 40, 9, 10, 1, true, {kLeaky}, tag::nChw8c, tag::nChw8c},
        {"blocks of 16 channels",
         40,
         24,
         7,
         9,
         1,
         true,
         {kScale, withOperand(PostOp::Kind::Add)},
         tag::nChw16c,
         tag::nChw16c},
        {"planar in, channels-last out", 3, 32, 9, 9, 1, true, {}, tag::nchw, tag::nhwc},
        {"channels-last in, planar out", 32, 3, 9, 9, 1, true, {}, tag::nhwc, tag::nchw},
    };
    return cases;
}

class WinogradLayer : public testing::TestWithParam<int> {};

TEST_P(WinogradLayer, MatchesDirectConvolutionWithinRounding) {
    const int tile = GetParam();
    for (const LayerCase &c : layerCases()) {
        SCOPED_TRACE(c.name);
        Fixture fixture(c, tile);
        // Tile rows from the first row, and from one further down (the first tile row then
        // starts above the image).
        for (int phase : {0, tile - 1})
            EXPECT_LT(relativeError(fixture.run(0, phase), fixture.want()), 1e-5) << "phase " << phase;
    }
}

TEST_P(WinogradLayer, BandsOnTileRowsGiveTheBitsOfTheWholeLayer) {
    const int tile = GetParam();
    for (const LayerCase &c : layerCases()) {
        Fixture fixture(c, tile);
        for (int phase : {0, tile - 1}) {
            const Planes whole = fixture.run(0, phase);
            for (int band : {tile, 3 * tile}) {
                SCOPED_TRACE(std::string(c.name) + ", bands of " + std::to_string(band) + " from row " +
                             std::to_string(phase));
                EXPECT_TRUE(fixture.run(band, phase).v == whole.v);
            }
        }
    }
}

TEST_P(WinogradLayer, EveryLayoutGivesTheSameBits) {
    const int tile = GetParam();
    LayerCase c = {"layouts", 48, 40, 9, 10, 1, true, {kScale, withOperand(PostOp::Kind::Add)}};
    const Planes want = Fixture(c, tile).run(0);
    for (tag layout : {tag::nChw8c, tag::nChw16c, tag::nchw}) {
        SCOPED_TRACE(int(layout));
        c.src = c.dst = layout;
        EXPECT_TRUE(Fixture(c, tile).run(0).v == want.v);
    }
}

INSTANTIATE_TEST_SUITE_P(Tiles, WinogradLayer, testing::Values(4, 2),
                         [](const testing::TestParamInfo<int> &info) {
                             return "F" + std::to_string(info.param) + "x" + std::to_string(info.param);
                         });

// A dense block with a residual sum, then an enlarging tail: a 3x3 layer at twice the size.
// Its layers with 16 input channels run by Winograd by default, the last one (3 outputs) too; the
// first (3 inputs) only when asked to.
const std::string kBlockParam = "7767517\n11 13\nInput in 0 1 data\n"
                                "Convolution c0 1 1 data x 0=16 1=3 4=1 5=1 6=432\n"
                                "Split sx 1 3 x x1 x2 x3\n"
                                "Convolution c1 1 1 x1 f1 0=16 1=3 4=1 5=1 6=2304 9=2 -23310=1,2.000000e-01\n"
                                "Concat cat 2 1 x2 f1 xf 0=0\n"
                                "Convolution c2 1 1 xf f2 0=16 1=3 4=1 5=1 6=4608\n"
                                "BinaryOp scale 1 1 f2 f3 0=2 1=1 2=2.000000e-01\n"
                                "BinaryOp add 2 1 f3 x3 r 0=0\n"
                                "Interp up 1 1 r u 0=1 1=2.000000e+00 2=2.000000e+00\n"
                                "Convolution c3 1 1 u g 0=16 1=3 4=1 5=1 6=2304 9=2 -23310=1,2.000000e-01\n"
                                "Convolution c4 1 1 g output 0=3 1=3 4=1 5=1 6=432\n";

std::string blockBin() {
    BinBuilder bin;
    const size_t sizes[] = {432, 2304, 4608, 2304, 432};
    const size_t biases[] = {16, 16, 16, 16, 3};
    for (int k = 0; k < 5; ++k)
        bin.tagged(someWeights(sizes[k], 40 + k)).raw(someWeights(biases[k], 50 + k));
    return bin.bytes;
}

std::vector<float> someImage(int h, int w) {
    std::vector<float> in(size_t(3) * h * w);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float((i * 7919) % 256) / 255.f;
    return in;
}

double relativeError(const std::vector<float> &got, const std::vector<float> &want) {
    return relativeError(Planes{1, 1, int(got.size()), got}, Planes{1, 1, int(want.size()), want});
}

TEST(WinogradModel, AgreesWithDirectConvolutionWholeAndStreamed) {
    Model model = makeModel(kBlockParam, blockBin());
    Executor direct(model, Precision::F32, false, ConvAlgorithm::Direct);
    const int h = 23, w = 30;
    const std::vector<float> in = someImage(h, w);
    const std::vector<float> want = runWhole(direct, in, h, w);
    for (ConvAlgorithm conv : {ConvAlgorithm::Auto, ConvAlgorithm::Winograd}) {
        SCOPED_TRACE(conv == ConvAlgorithm::Auto ? "auto" : "winograd");
        Executor ex(model, Precision::F32, false, conv);
        const std::vector<float> whole = runWhole(ex, in, h, w);
        EXPECT_NE(whole, want) << "Winograd did run";
        EXPECT_LT(relativeError(whole, want), 1e-5);
        EXPECT_LT(relativeError(runStreamed(ex, in, h, w, 4), want), 1e-5);
    }
}

TEST(WinogradModel, StreamedRunsAndTailBandsGiveTheBitsOfTheWholeImage) {
    Model model = makeModel(kBlockParam, blockBin());
    // Every 3x3 layer by Winograd, and by default (the first layer direct).
    for (ConvAlgorithm conv : {ConvAlgorithm::Winograd, ConvAlgorithm::Auto}) {
        Executor ex(model, Precision::F32, false, conv);
        for (auto [h, w] : {std::pair{37, 29}, {1, 1}, {1, 17}, {23, 1}, {5, 3}, {64, 9}}) {
            if (conv == ConvAlgorithm::Auto && h != 37)
                continue;
            const std::vector<float> in = someImage(h, w);
            ex.setTailBandBytes(0);
            const std::vector<float> whole = runWhole(ex, in, h, w);
            for (int band : {1, 2, 3, 4, 7, 100}) {
                SCOPED_TRACE(std::string(conv == ConvAlgorithm::Auto ? "auto " : "winograd ") +
                             std::to_string(w) + "x" + std::to_string(h) + " band " + std::to_string(band));
                EXPECT_TRUE(runStreamed(ex, in, h, w, band) == whole);
            }
            // The enlarging tail in its smallest bands, the last one shifted up.
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " tail in bands");
            ex.setTailBandBytes(1);
            EXPECT_TRUE(runWhole(ex, in, h, w) == whole);
        }
    }
}

TEST(WinogradModel, JoinsSharingABufferKeepTheirSlotsApart) {
    // Two joins with a part in common, the earlier one laid out inside the later one's buffer
    // only where its parts sit there in the same order: [C, E] before [b, C] would otherwise
    // reach past the wider join's pixels, and [e, b] before [a, b, c] (e narrower than a)
    // would put e inside a's slot.
    auto conv = [](const std::string &name, const std::string &in, const std::string &out, int inC, int outC,
                   bool relu = true) {
        return "Convolution " + name + " 1 1 " + in + " " + out + " 0=" + std::to_string(outC) +
               " 1=3 4=1 6=" + std::to_string(outC * inC * 9) + (relu ? " 9=1" : "") + "\n";
    };
    struct Case {
        const char *name;
        std::string param;
        std::vector<int> weights;
    };
    const Case cases[] = {
        {"reaching past the pixel",
         "7767517\n13 16\nInput in 0 1 data\n" + conv("c0", "data", "x", 3, 16) +
             "Split s0 1 3 x xa xb xc\n" + conv("cb", "xa", "b", 16, 16) + conv("cc", "xb", "C", 16, 16) +
             conv("ce", "xc", "E", 16, 16) + "Split s1 1 2 C C1 C2\nConcat j0 2 1 C1 E ce2\n" +
             conv("cy", "ce2", "y", 32, 16) + "Concat j1 2 1 b C2 bc\n" + conv("cz", "bc", "z", 32, 16) +
             "BinaryOp add 2 1 y z s 0=0\n" + conv("co", "s", "output", 16, 3, false),
         {3 * 16 * 9, 16 * 16 * 9, 16 * 16 * 9, 16 * 16 * 9, 32 * 16 * 9, 32 * 16 * 9, 16 * 3 * 9}},
        {"overlapping a slot",
         "7767517\n14 18\nInput in 0 1 data\n" + conv("c0", "data", "x", 3, 16) +
             "Split s0 1 4 x xa xb xc xd\n" + conv("ca", "xa", "a", 16, 32) + conv("cb", "xb", "b", 16, 16) +
             conv("cc", "xc", "c", 16, 16) + conv("ce", "xd", "e", 16, 16) +
             "Split s1 1 2 b b1 b2\nConcat j0 2 1 e b1 eb\n" + conv("cy", "eb", "y", 32, 16) +
             "Concat j1 3 1 a b2 c abc\n" + conv("cz", "abc", "z", 64, 16) + "BinaryOp add 2 1 y z s 0=0\n" +
             conv("co", "s", "output", 16, 3, false),
         {3 * 16 * 9, 16 * 32 * 9, 16 * 16 * 9, 16 * 16 * 9, 16 * 16 * 9, 32 * 16 * 9, 64 * 16 * 9,
          16 * 3 * 9}},
    };
    const int h = 9, w = 11;
    const std::vector<float> in = someImage(h, w);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BinBuilder bin;
        for (size_t k = 0; k < c.weights.size(); ++k)
            bin.tagged(someWeights(size_t(c.weights[k]), 20 + int(k)));
        Model model = makeModel(c.param, bin.bytes);
        Executor direct(model, Precision::F32, false, ConvAlgorithm::Direct);
        const std::vector<float> want = runWhole(direct, in, h, w);
        Executor ex(model, Precision::F32, false, ConvAlgorithm::Winograd);
        EXPECT_LT(relativeError(runWhole(ex, in, h, w), want), 1e-5);
        EXPECT_LT(relativeError(runStreamed(ex, in, h, w, 4), want), 1e-5);
    }
}

TEST(WinogradModel, StreamedBandsAreWholeTileRowsWithinTheBudget) {
    Model model = makeModel(kBlockParam, blockBin());
    Executor ex(model, Precision::F32);
    // Wide enough that direct convolution would take bands of 2 rows.
    const size_t budget = size_t(1000) << 20;
    const int band = ex.chooseStreamBand(3000, 1520, budget);
    EXPECT_EQ(band % 4, 0);
    EXPECT_LE(ex.streamBytes(3000, 1520, band), budget);
    Executor direct(model, Precision::F32, false, ConvAlgorithm::Direct);
    EXPECT_EQ(direct.chooseStreamBand(3000, 1520, budget), 2);
    // The transformed tiles are counted.
    EXPECT_GT(ex.streamBytes(3000, 1520, band), direct.streamBytes(3000, 1520, band));
}

TEST(WinogradModel, StreamedLayersHoldNoMoreRowsThanDirectOnes) {
    // A wide blob waits beside a chain of twenty narrow layers for the sum at its end. Each
    // Winograd layer's steps end where its input's rows arrive, so the chain lags as far
    // behind as a direct one, and the wide blob is held for as many rows; were each layer to
    // wait for whole tile rows of its own, the chain would lag four times as far.
    const int chain = 20;
    std::string param = "7767517\n" + std::to_string(chain + 7) + " " + std::to_string(chain + 8) +
                        "\nInput in 0 1 data\nConvolution c0 1 1 data x 0=64 1=3 4=1 6=1728\n"
                        "Split sx 1 2 x x1 x2\nConvolution c1 1 1 x1 y1 0=16 1=3 4=1 6=9216\n";
    BinBuilder bin;
    bin.tagged(someWeights(1728, 1)).tagged(someWeights(9216, 2));
    for (int k = 2; k <= chain; ++k) {
        param += "Convolution c" + std::to_string(k) + " 1 1 y" + std::to_string(k - 1) + " y" +
                 std::to_string(k) + " 0=16 1=3 4=1 6=2304 9=1\n";
        bin.tagged(someWeights(2304, 2 + k));
    }
    param += "Convolution cw 1 1 y" + std::to_string(chain) +
             " w 0=64 1=3 4=1 6=9216\n"
             "BinaryOp add 2 1 w x2 s 0=0\nConvolution cs 1 1 s z 0=12 1=3 4=1 6=6912\n"
             "PixelShuffle ps 1 1 z output 0=2\n";
    bin.tagged(someWeights(9216, 40)).tagged(someWeights(6912, 41));
    Model model = makeModel(param, bin.bytes);
    Executor winograd(model, Precision::F32, false, ConvAlgorithm::Winograd);
    Executor direct(model, Precision::F32, false, ConvAlgorithm::Direct);
    const int w = 512, h = 1000, band = 8;
    size_t scratch = 0;
    for (const Node &node : winograd.graph().nodes())
        if (node.kind == Node::Kind::Conv)
            scratch = std::max(scratch, Winograd::estimateBytes(node, 4, w));
    // A few rows more of each blob at most (steps of whole tile rows); the wide blob alone
    // would take 60 rows (7.5 MB) more.
    const size_t rows = size_t(4) * (chain + 6) * 64 * w * sizeof(float);
    EXPECT_LE(winograd.streamBytes(h, w, band), direct.streamBytes(h, w, band) + scratch + rows / 4);
}

} // namespace
