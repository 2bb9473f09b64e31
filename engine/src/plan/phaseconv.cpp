// SPDX-License-Identifier: GPL-3.0-or-later
// A nearest 2x enlargement folded into the 3x3 convolution after it (fold.h): one 2x2
// convolution with four outputs per channel, one per output phase, over the small image padded
// by one pixel, then the phases interleaved into the enlarged image.
//
// The padding is written out (a zero pixel around the input), and the kernel pads nothing:
// oneDNN 2.6 sums the taps of a 2x2 kernel padded at the sides in another order for some band
// heights than for others (seen in fp32 and bf16, 8 to 64 channels, bands of 1 to 6 rows, with
// several threads), and a streamed run must give the same result as a whole-image one.
#include "nodes.h"
#include "plan/convolution.h"
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"
#include "stream/streamcontext.h"
#include "verbose.h"

#include <cstring>
#include <map>
#include <utility>

namespace corvane::engine {

using dnnl::memory;
using tag = memory::format_tag;

namespace {

// The phases' convolution as a node of its own: 4 * outChannels outputs, phase-major, of a 2x2
// kernel over input padded beforehand.
Node phasesOf(const Node &node) {
    Node conv;
    conv.kind = Node::Kind::Conv;
    conv.layer = node.layer;
    conv.inputs = node.inputs;
    conv.inChannels = node.inChannels;
    conv.outChannels = 4 * node.outChannels;
    conv.kernelH = conv.kernelW = 2;
    conv.post = node.post;
    return conv;
}

memory::dims phaseWeightDims(const Node &node) {
    return {4 * node.outChannels, node.inChannels, 2, 2};
}

// Phase row r of the phases' result holds phase 1 of small row r - 1 (enlarged row 2r - 1) and
// phase 0 of small row r (enlarged row 2r), and reads small rows r - 1 and r.
int phaseRowOf(int enlargedRow) {
    return (enlargedRow + 1) / 2;
}

// Plans keep the phases' tensors in the activations' layout when that is blocked by channels
// (nChw8c with AVX2, where the kernels for it are the fast ones) and both channel counts fill
// whole blocks, so the layers around need no conversion; otherwise channels-last. Streamed
// rows are always channels-last.
int blockOf(const Runtime &runtime, const Node &node) {
    const int block = runtime.block;
    return block > 0 && node.inChannels % block == 0 && node.outChannels % block == 0 ? block : 0;
}

tag tagOf(const Runtime &runtime, int block) {
    return block > 0 ? runtime.actTag : tag::nhwc;
}

// A tensor of rows x cols pixels, channels-last (one plane) or blocked by channels (a plane per
// block, one after another), each pixel of a plane pixelBytes.
struct Planes {
    int planes = 1;
    size_t pixelBytes = 0;
    int rows = 0, cols = 0;
    size_t rowBytes() const { return size_t(cols) * pixelBytes; }
    size_t planeBytes() const { return size_t(rows) * rowBytes(); }
};

Planes planesOf(int channels, int rows, int cols, memory::data_type type, int block) {
    const size_t element = memory::data_type_size(type);
    return block > 0 ? Planes{channels / block, block * element, rows, cols}
                     : Planes{1, channels * element, rows, cols};
}

// count rows of every plane of from (each plane fromPlaneBytes after the one before) into the
// planes of to, two pixels wider, with a zero pixel either side and `top` zero rows above them
// and zero rows below to the end.
void padRows(const char *from, size_t fromPlaneBytes, int count, int top, const Planes &to, char *out) {
    const size_t rowBytes = to.rowBytes() - 2 * to.pixelBytes;
    const int bottom = to.rows - top - count;
#pragma omp parallel for collapse(2) schedule(static)
    for (int plane = 0; plane < to.planes; ++plane) {
        for (int y = -top; y < count + bottom; ++y) {
            char *row = out + plane * to.planeBytes() + size_t(top + y) * to.rowBytes();
            if (y < 0 || y >= count) {
                std::memset(row, 0, to.rowBytes());
                continue;
            }
            std::memset(row, 0, to.pixelBytes);
            std::memcpy(row + to.pixelBytes, from + plane * fromPlaneBytes + size_t(y) * rowBytes, rowBytes);
            std::memset(row + to.pixelBytes + rowBytes, 0, to.pixelBytes);
        }
    }
}

// Enlarged rows [a, b) into out (row a of its first plane) from the phases' rows, starting at
// phase row `first`, of a small image phases.cols - 1 pixels wide.
void interleave(const char *phases, const Planes &from, int first, const Planes &to, int a, int b,
                char *out) {
    const int width = from.cols - 1;
    // Phase (py, px) of channel plane q: channels-last, a quarter of each phase pixel; blocked, a
    // plane of its own.
    const bool blocked = from.planes == 4 * to.planes;
    auto phase = [&](int index, int plane) {
        return blocked ? phases + size_t(index * to.planes + plane) * from.planeBytes()
                       : phases + size_t(index) * to.pixelBytes;
    };
#pragma omp parallel for collapse(3) schedule(static)
    for (int plane = 0; plane < to.planes; ++plane) {
        for (int y = a; y < b; ++y) {
            for (int j = 0; j < width; ++j) {
                // Phase (py, px) of small pixel j sits at phase pixel j + px.
                const int py = y & 1;
                const size_t row = size_t(phaseRowOf(y) - first) * from.rowBytes();
                char *pixel = out + plane * to.planeBytes() + size_t(y - a) * to.rowBytes() +
                              2 * size_t(j) * to.pixelBytes;
                std::memcpy(pixel, phase(2 * py, plane) + row + size_t(j) * from.pixelBytes, to.pixelBytes);
                std::memcpy(pixel + to.pixelBytes,
                            phase(2 * py + 1, plane) + row + size_t(j + 1) * from.pixelBytes, to.pixelBytes);
            }
        }
    }
}

memory::desc phasesDesc(const Node &node, int rows, int width, memory::data_type type, tag layout) {
    return onednn::tensorDesc({4 * node.outChannels, rows, width + 1}, type, layout);
}

// The input rows the phases read, with a zero pixel on each side: rows + 1 for `rows` phase rows.
memory::desc paddedDesc(const Node &node, int rows, int width, memory::data_type type, tag layout) {
    return onednn::tensorDesc({node.inChannels, rows, width + 2}, type, layout);
}

struct BandKernel {
    dnnl::convolution_forward prim;
    memory::desc phases, scratch;
    memory weights;
};

struct StreamState {
    std::map<std::pair<int, int>, BandKernel> kernels; // by node and rows in
    std::vector<char> padded, phases;
};

class PhaseConv final : public NodeKind {
public:
    Shape shape(const Node &node, const ShapeInputs &inputs) const override {
        const Shape &in = convolutionInput(node, inputs);
        if (int64_t(in.h) * 2 > kMaxSide || int64_t(in.w) * 2 > kMaxSide)
            inputs.fail("result too large");
        return {node.outChannels, 2 * in.h, 2 * in.w};
    }

    // The enlargement's reach after the convolution's.
    int inputReach(const Node &, int reach) const override { return (reach + 2) / 2; }

    void plan(PlanBuilder &builder, int, const Node &node) const override;
    size_t planTemporaryBytes(const Layout &layout, const Node &node) const override {
        const Shape &in = layout.shapes[node.inputs[0]];
        return phasesDesc(node, in.h + 1, in.w, layout.mds[node.output].data_type(), tag::nhwc).get_size() +
               paddedDesc(node, in.h + 2, in.w, layout.mds[node.inputs[0]].data_type(), tag::nhwc).get_size();
    }
    tag resultTag(const Runtime &runtime, const Node &node) const override {
        return tagOf(runtime, blockOf(runtime, node));
    }
    bool writesFloatResult() const override { return true; }

    // Enlarged rows read through a 3x3 window, as the unfolded pair reads them.
    std::vector<RowUse> uses(const Node &node) const override { return {{node.inputs[0], {2, 3, 1}}}; }
    void stream(StreamContext &context, int k, const Node &node, int a, int b) const override;
    size_t streamExtraBytes(const Node &node, const std::vector<BlobRows> &blobs) const override {
        const BlobRows &in = blobs[node.inputs[0]], &out = blobs[node.output];
        const int rows = (out.most + 1) / 2 + 1;
        return phasesDesc(node, rows, in.w, out.type, tag::nhwc).get_size() +
               paddedDesc(node, rows + 1, in.w, in.type, tag::nhwc).get_size();
    }

    std::string label(const Node &, bool) const override { return "conv enlarged 3x3 folded"; }
    // The work of the phases: a 2x2 kernel for every enlarged pixel.
    double flops(const Node &node, int rows, int cols) const override {
        return 2.0 * rows * cols * node.outChannels * node.inChannels * 4;
    }
};

void PhaseConv::plan(PlanBuilder &builder, int, const Node &node) const {
    Runtime &runtime = builder.runtime();
    const Layout &layout = builder.layout();
    const Layer &layer = builder.model().layers[node.layer];
    const Shape &inShape = layout.shapes[node.inputs[0]];
    const Shape &outShape = layout.shapes[node.output];
    const memory::data_type type = layout.mds[node.output].data_type();
    const int block = blockOf(runtime, node);
    const tag layoutTag = tagOf(runtime, block);
    const memory::desc paddedMd = paddedDesc(node, inShape.h + 2, inShape.w, runtime.act, layoutTag);
    const memory::desc phasesMd = phasesDesc(node, inShape.h + 1, inShape.w, type, layoutTag);
    auto pd = derivedConvolutionKernel(runtime, phasesOf(node), layer, paddedMd, phasesMd, {});
    verboseLine(builder.logKernels(), "%s %dx%d %d->%d, folded into 4 phases: %s", layer.name.c_str(),
                outShape.w, outShape.h, node.inChannels, node.outChannels, pd.impl_info_str());

    const Bound src = builder.ensure(node.inputs[0], onednn::tensorDesc(inShape, runtime.act, layoutTag));
    const Bound padded = builder.temporary(paddedMd);
    const Planes paddedPlanes = planesOf(inShape.c, inShape.h + 2, inShape.w + 2, runtime.act, block);
    const size_t inPlaneBytes = planesOf(inShape.c, inShape.h, inShape.w, runtime.act, block).planeBytes();
    auto pad = [from = src.mem, to = padded.mem, rows = inShape.h, inPlaneBytes, paddedPlanes] {
        padRows(static_cast<const char *>(from.get_data_handle()), inPlaneBytes, rows, 1, paddedPlanes,
                static_cast<char *>(to.get_data_handle()));
    };
    builder.addHostStep(pad, "phase padding", {src.storage, padded.storage});

    const Bound result = builder.temporary(phasesMd);
    PlanBuilder::Args args = {
        {DNNL_ARG_SRC, padded.mem},
        {DNNL_ARG_WEIGHTS,
         runtime.derivedWeightsFor(node.layer, node.weights, pd.weights_desc(), phaseWeightDims(node))},
        {DNNL_ARG_DST, result.mem}};
    if (!node.bias.empty())
        args[DNNL_ARG_BIAS] = runtime.derivedBiasFor(node.layer, node.bias);
    builder.addScratch(args, pd.scratchpad_desc());
    builder.addStep(dnnl::convolution_forward(pd), std::move(args), {padded.storage, result.storage});

    const Bound dst = builder.blobRef(node.output);
    const Planes phases = planesOf(4 * outShape.c, inShape.h + 1, inShape.w + 1, type, block);
    const Planes enlarged = planesOf(outShape.c, outShape.h, outShape.w, type, block);
    auto interleaved = [from = result.mem, to = dst.mem, phases, enlarged] {
        interleave(static_cast<const char *>(from.get_data_handle()), phases, 0, enlarged, 0, enlarged.rows,
                   static_cast<char *>(to.get_data_handle()));
    };
    builder.addHostStep(interleaved, "phase interleave", {result.storage, dst.storage});
}

void PhaseConv::stream(StreamContext &context, int k, const Node &node, int a, int b) const {
    Runtime &runtime = context.runtime();
    StreamState &state = context.state<StreamState>(*this);
    const Layer &layer = context.model().layers[node.layer];
    const BlobRows &src = context.blob(node.inputs[0]);
    const BlobRows &out = context.blob(node.output);
    const int first = phaseRowOf(a), end = phaseRowOf(b - 1) + 1;  // phase rows [first, end)
    const auto [s, e] = uses(node)[0].reach.rowsRead(src.h, a, b); // [first - 1, end) within the image
    const int rowsIn = end - first + 1;
    const memory::desc paddedMd = paddedDesc(node, rowsIn, src.w, src.type, tag::nhwc);
    state.padded.resize(paddedMd.get_size());
    padRows(src.row(s), 0, e - s, s - (first - 1), planesOf(src.c, rowsIn, src.w + 2, src.type, 0),
            state.padded.data());
    const auto key = std::make_pair(k, rowsIn);
    auto it = state.kernels.find(key);
    if (it == state.kernels.end()) {
        it = context.make([&] {
            const memory::desc phasesMd = phasesDesc(node, rowsIn - 1, src.w, out.type, tag::nhwc);
            auto pd = derivedConvolutionKernel(runtime, phasesOf(node), layer, paddedMd, phasesMd, {});
            BandKernel kernel{dnnl::convolution_forward(pd), phasesMd, pd.scratchpad_desc(),
                              runtime.derivedWeightsFor(node.layer, node.weights, pd.weights_desc(),
                                                        phaseWeightDims(node))};
            return state.kernels.emplace(key, std::move(kernel)).first;
        });
    }
    const BandKernel &kernel = it->second;
    state.phases.resize(kernel.phases.get_size());
    StreamContext::Args args = {{DNNL_ARG_SRC, memory(paddedMd, runtime.eng, state.padded.data())},
                                {DNNL_ARG_WEIGHTS, kernel.weights},
                                {DNNL_ARG_DST, memory(kernel.phases, runtime.eng, state.phases.data())}};
    if (!node.bias.empty())
        args[DNNL_ARG_BIAS] = runtime.derivedBiasFor(node.layer, node.bias);
    context.addScratch(args, kernel.scratch);
    context.run(kernel.prim, args);
    runtime.strm.wait();
    interleave(state.phases.data(), planesOf(4 * out.c, rowsIn - 1, src.w + 1, out.type, 0), first,
               planesOf(out.c, b - a, out.w, out.type, 0), a, b, out.row(a));
}

} // namespace

const NodeKind &phaseConvKind() {
    static const PhaseConv kind;
    return kind;
}

} // namespace corvane::engine
