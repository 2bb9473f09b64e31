// SPDX-License-Identifier: GPL-3.0-or-later
// Convolutions: stride 1, any kernel size, with the element-wise layers after them merged in
// as post-ops (fusion.h). Whole-image plans and streamed bands choose the algorithm in one
// place, winogradTile(), and make oneDNN's kernel in one place, convolutionKernel(): another
// algorithm, or weights of another type, is chosen there.
#include "plan/convolution.h"

#include "errors.h"
#include "fusion.h"
#include "int8/quantization.h"
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"
#include "plan/winograd.h"
#include "stream/streamcontext.h"
#include "verbose.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace corvane::engine {

using dnnl::memory;
using tag = memory::format_tag;
using dt = memory::data_type;
using Args = std::unordered_map<int, memory>;

namespace {

memory::dims weightDims(const Node &node) {
    return {node.outChannels, node.inChannels, node.kernelH, node.kernelW};
}

// How a convolution is computed, for plans and streamed bands alike: the tile of Winograd's
// algorithm (winograd.h), or 0 for oneDNN's direct convolution. Winograd takes the fp32 3x3
// layers; by default those with 16 input channels or more, which it runs faster than direct
// convolution whatever their outputs (3 included: direct convolution is slow with few of them).
// With fewer inputs the transforms cost more than the products save.
int winogradTile(const Runtime &runtime, const Node &node) {
    if (runtime.act != dt::f32 || node.kernelH != 3 || node.kernelW != 3 ||
        runtime.conv == ConvAlgorithm::Direct)
        return 0;
    if (runtime.conv == ConvAlgorithm::Winograd)
        return 4;
    return node.inChannels >= 16 ? 4 : 0;
}

// With int8, how the node's convolution is quantised; none otherwise.
const QuantizedConvolution *quantized(const Runtime &runtime, const Node &node) {
    return runtime.quantization ? &runtime.quantization->convolution(node.layer) : nullptr;
}

bool runsInt8(const Runtime &runtime, const Node &node) {
    const QuantizedConvolution *q = quantized(runtime, node);
    return q && q->int8;
}

// True for an fp32 convolution whose result is stored as int8: it computes into an fp32
// buffer, which is then quantised into the result.
bool quantizesResult(const Runtime &runtime, const Node &node) {
    const QuantizedConvolution *q = quantized(runtime, node);
    return q && q->quantizesResult;
}

// The type the kernel reads its input in: the stored type, or the int8 type an int8
// convolution converts an fp32 input (a residual sum) to.
dt kernelInputType(const Runtime &runtime, const Node &node, dt stored) {
    const QuantizedConvolution *q = quantized(runtime, node);
    return q && q->int8 ? q->inputType : stored;
}

// The direct kernel that convolves src into dst with the node's weights, bias and post-ops, for
// plans and streamed bands alike, with int8 weights and output scales where its input is int8.
// Throws dnnl::error when oneDNN has no kernel for these descriptors.
dnnl::convolution_forward::primitive_desc convolutionKernel(const Runtime &runtime, const Node &node,
                                                            const Layer &layer, const memory::desc &src,
                                                            const memory::desc &dst,
                                                            const onednn::Padding &padding) {
    const QuantizedConvolution *q = quantized(runtime, node);
    const bool int8 = q && q->int8;
    const memory::desc weights(weightDims(node), int8 ? dt::s8 : src.data_type(), tag::any);
    const memory::desc bias =
        layer.bias.empty() ? memory::desc() : memory::desc({node.outChannels}, dt::f32, tag::a);
    return onednn::convolution(runtime.eng, dnnl::algorithm::convolution_direct, src, weights, bias, dst,
                               padding, q ? q->post : node.post,
                               int8 ? q->outputScales : std::vector<float>());
}

// The weights in the layout the kernel asks for.
memory kernelWeights(Runtime &runtime, const Node &node, const Layer &layer,
                     const dnnl::convolution_forward::primitive_desc &pd) {
    if (runsInt8(runtime, node))
        return runtime.int8WeightsFor(node.layer, pd.weights_desc(), weightDims(node));
    return runtime.weightsFor(layer, node.layer, pd.weights_desc(), weightDims(node));
}

// A run's arguments: the weights in the kernel's layout, the bias, and each merged operand as
// the second source of its post-op.
Args convolutionArgs(Runtime &runtime, const Node &node, const Layer &layer, const memory &src,
                     const memory &weights, const memory &dst, const std::vector<memory> &operands) {
    Args args = {{DNNL_ARG_SRC, src}, {DNNL_ARG_WEIGHTS, weights}, {DNNL_ARG_DST, dst}};
    if (!layer.bias.empty())
        args[DNNL_ARG_BIAS] =
            runsInt8(runtime, node) ? runtime.int8BiasFor(node.layer) : runtime.biasFor(layer, node.layer);
    const QuantizedConvolution *q = quantized(runtime, node);
    int index = 0, operand = 0;
    for (const PostOp &op : q ? q->post : node.post) {
        if (op.blob >= 0)
            args[DNNL_ARG_ATTR_MULTIPLE_POST_OP(index) | DNNL_ARG_SRC_1] = operands[operand++];
        else if (op.blob == onednn::kFactorsOperand)
            args[DNNL_ARG_ATTR_MULTIPLE_POST_OP(index) | DNNL_ARG_SRC_1] =
                runtime.factorsFor(node.layer, int(op.a));
        ++index;
    }
    return args;
}

bool hasOperands(const Node &node) {
    return std::any_of(node.post.begin(), node.post.end(), [](const PostOp &op) { return op.blob >= 0; });
}

// A Winograd run's rows from its tensors: the input from its first row (srcRow) of inHeight,
// the result and the merged operands from output row y0 on.
Winograd::Rows winogradRows(const memory &src, int srcRow, int inHeight, const memory &dst, int y0, int y1,
                            const std::vector<memory> &operands, int phase) {
    Winograd::Rows rows;
    rows.phase = phase;
    rows.src = viewOf(src);
    rows.srcRow = srcRow;
    rows.inHeight = inHeight;
    rows.dst = viewOf(dst);
    rows.dstRow = y0;
    for (const memory &operand : operands)
        rows.operands.push_back(viewOf(operand));
    rows.y0 = y0;
    rows.y1 = y1;
    return rows;
}

// A streamed kernel, made once per number of rows in and out.
struct BandKernel {
    dnnl::convolution_forward prim;
    memory::desc src, scratch;
    memory weights;
    bool convert = false;     // the rows go through a copy in the kernel's layout first
    memory::desc floatResult; // the fp32 rows of a result quantised afterwards
    dnnl::reorder quantize;
    dnnl::reorder quantizeInput; // fp32 rows into the kernel's int8 input (with convert)
};

struct StreamState {
    std::map<std::tuple<int, int, int>, BandKernel> kernels; // by node, rows in, rows out
    std::map<int, std::unique_ptr<Winograd>> winograd;       // by node
    std::vector<char> edged, converted, scratch, result;
};

class Convolution final : public NodeKind {
public:
    Shape shape(const Node &node, const ShapeInputs &inputs) const override {
        const Shape &in = convolutionInput(node, inputs);
        const Shape out = {node.outChannels, in.h + node.padTop + node.padBottom - node.kernelH + 1,
                           in.w + node.padLeft + node.padRight - node.kernelW + 1};
        if (out.h < 1 || out.w < 1)
            inputs.fail("input too small for the kernel");
        for (const PostOp &op : node.post)
            if (op.blob >= 0)
                inputs.expect(op.blob, out, "merged operand has another shape");
        return out;
    }

    int inputReach(const Node &node, int reach) const override {
        return reach + std::max({node.padLeft, node.padRight, node.padTop, node.padBottom,
                                 node.kernelW - 1 - node.padLeft, node.kernelH - 1 - node.padTop});
    }

    void plan(PlanBuilder &builder, int, const Node &node) const override;
    // Winograd's transforms read and write any channel strides; oneDNN's kernels for strided
    // channels-last tensors are its slow reference ones.
    bool takesChannelSlices(const Runtime &runtime, const Node &node) const override {
        return winogradTile(runtime, node) != 0 && !quantized(runtime, node);
    }
    size_t planExtraBytes(const Layout &layout, const Node &node) const override;
    bool writesFloatResult() const override { return true; }
    size_t kernelBytes(const Runtime &runtime, const Node &node, const Shape &out) const override {
        const int tile = winogradTile(runtime, node);
        return tile ? Winograd::estimateBytes(node, tile, out.w) : 0;
    }
    int rowStep(const Runtime &runtime, const Node &node) const override {
        return std::max(winogradTile(runtime, node), 1);
    }

    std::vector<RowUse> uses(const Node &node) const override {
        std::vector<RowUse> uses = {{node.inputs[0], {1, node.kernelH, node.padTop}}};
        for (const PostOp &op : node.post)
            if (op.blob >= 0)
                uses.push_back({op.blob, {}});
        return uses;
    }

    void checkStreamed(const Runtime &runtime, const Graph &graph, const std::vector<Shape> &shapes,
                       const Node &node) const override;
    void stream(StreamContext &context, int k, const Node &node, int a, int b) const override;

    std::string label(const Node &node, bool enlarged) const override {
        return std::string(enlarged ? "conv enlarged " : "conv ") + std::to_string(node.kernelH) + "x" +
               std::to_string(node.kernelW);
    }

    double flops(const Node &node, int rows, int cols) const override {
        return 2.0 * rows * cols * node.outChannels * node.inChannels * node.kernelH * node.kernelW;
    }

private:
    void planWinograd(PlanBuilder &builder, int index, const Node &node, int tile) const;
    void streamWinograd(StreamContext &context, int k, const Node &node, int a, int b) const;
};

void Convolution::planWinograd(PlanBuilder &builder, int index, const Node &node, int tile) const {
    Runtime &runtime = builder.runtime();
    const Layout &layout = builder.layout();
    const Layer &layer = builder.model().layers[node.layer];
    const Shape &inShape = layout.shapes[node.inputs[0]];
    const Shape &outShape = layout.shapes[node.output];
    if (!viewable(layout.mds[node.output]))
        throw EngineError("internal error: a Winograd convolution's result has an unexpected layout");
    auto kernel = std::make_shared<Winograd>(runtime, node, layer, tile, outShape.w);
    verboseLine(builder.logKernels(), "%s %dx%d %d->%d: winograd F(%dx%d, 3x3), products %s",
                layer.name.c_str(), outShape.w, outShape.h, node.inChannels, node.outChannels, tile, tile,
                kernel->productKernel().c_str());
    Bound src = builder.blobRef(node.inputs[0]);
    if (!viewable(src.mem.get_desc()))
        src = builder.ensure(node.inputs[0], onednn::tensorDesc(inShape, dt::f32, tag::nhwc));
    std::vector<Bound> merged;
    Args args = {{DNNL_ARG_SRC, src.mem}};
    for (const PostOp &op : node.post)
        if (op.blob >= 0) {
            // The transforms read an operand in whatever float layout it is stored.
            const Bound operand = builder.blobRef(op.blob);
            merged.push_back(viewable(operand.mem.get_desc())
                                 ? operand
                                 : builder.ensure(op.blob, layout.mds[node.output]));
            args[DNNL_ARG_MULTIPLE_SRC + int(merged.size())] = merged.back().mem;
        }
    const Bound dst = builder.blobRef(node.output);
    args[DNNL_ARG_DST] = dst.mem;
    builder.addScratch(args, memory::desc({memory::dim(kernel->scratchBytes())}, dt::u8, tag::a));
    const int operandCount = int(merged.size()), inHeight = inShape.h, outHeight = outShape.h;
    const int phase = builder.rowPhase(index);
    builder.addStep(
        [kernel, operandCount, inHeight, outHeight, phase](const Args &args) {
            std::vector<memory> operands;
            for (int i = 1; i <= operandCount; ++i)
                operands.push_back(args.at(DNNL_ARG_MULTIPLE_SRC + i));
            kernel->run(winogradRows(args.at(DNNL_ARG_SRC), 0, inHeight, args.at(DNNL_ARG_DST), 0, outHeight,
                                     operands, phase),
                        args.at(DNNL_ARG_SCRATCHPAD).get_data_handle());
        },
        std::move(args), {src.storage, dst.storage});
    for (const Bound &operand : merged)
        builder.touch(operand.storage, builder.lastStep());
}

void Convolution::streamWinograd(StreamContext &context, int k, const Node &node, int a, int b) const {
    StreamState &state = context.state<StreamState>(*this);
    const BlobRows &src = context.blob(node.inputs[0]);
    const BlobRows &out = context.blob(node.output);
    std::unique_ptr<Winograd> &kernel = state.winograd[k];
    if (!kernel)
        kernel = context.make([&] {
            return std::make_unique<Winograd>(context.runtime(), node, context.model().layers[node.layer],
                                              winogradTile(context.runtime(), node), out.w);
        });
    const auto [s, e] = uses(node)[0].reach.rowsRead(src.h, a, b);
    std::vector<memory> operands;
    for (const PostOp &op : node.post)
        if (op.blob >= 0)
            operands.push_back(context.window(op.blob, a, b));
    state.scratch.resize(kernel->scratchBytes());
    kernel->run(winogradRows(context.window(node.inputs[0], s, e), s, src.h,
                             context.window(node.output, a, b), a, b, operands, context.rowPhase(k)),
                state.scratch.data());
}

void Convolution::plan(PlanBuilder &builder, int index, const Node &node) const {
    Runtime &runtime = builder.runtime();
    if (const int tile = winogradTile(runtime, node))
        return planWinograd(builder, index, node, tile);
    const Layout &layout = builder.layout();
    const Layer &layer = builder.model().layers[node.layer];
    const Shape &inShape = layout.shapes[node.inputs[0]];
    const Shape &outShape = layout.shapes[node.output];
    const memory::desc dstMd = layout.mds[node.output];
    const bool operands = hasOperands(node);
    const dt srcType = kernelInputType(runtime, node, runtime.typeOf(node.inputs[0], runtime.act));
    const bool quantizing = quantizesResult(runtime, node);
    const memory::desc kernelDst = quantizing ? onednn::tensorDesc(outShape, dt::f32, runtime.actTag) : dstMd;
    const onednn::Padding padding{node.padTop, node.padLeft, node.padBottom, node.padRight};
    auto makePd = [&](const memory::desc &srcMd) {
        try {
            return convolutionKernel(runtime, node, layer, srcMd, kernelDst, padding);
        } catch (const dnnl::error &) {
            if (operands)
                throw FusionUnsupported{};
            throw;
        }
    };
    // Take the input as it is stored where a fast kernel accepts it; otherwise let oneDNN pick
    // and convert once. Candidates: the input as stored, the output's layout, oneDNN's choice.
    const memory::desc anySrc = onednn::tensorDesc(inShape, srcType, tag::any);
    std::vector<memory::desc> candidates;
    if (node.inputs[0] != builder.graph().inputBlob())
        candidates.push_back(layout.mds[node.inputs[0]]);
    if (dstMd.data_type() == srcType)
        candidates.push_back(builder.inLayoutOf(node.output, inShape));
    candidates.push_back(anySrc);
    dnnl::convolution_forward::primitive_desc pd;
    for (const memory::desc &candidate : candidates) {
        try {
            pd = makePd(candidate);
        } catch (const FusionUnsupported &) {
            continue;
        } catch (const dnnl::error &) {
            continue;
        }
        if (!onednn::isReference(pd))
            break;
    }
    if (!pd)
        pd = makePd(anySrc);
    if (operands && onednn::isReference(pd))
        throw FusionUnsupported{};
    verboseLine(builder.logKernels(), "%s %dx%d %d->%d: %s", layer.name.c_str(), outShape.w, outShape.h,
                node.inChannels, node.outChannels, pd.impl_info_str());

    const Bound src = builder.ensure(node.inputs[0], pd.src_desc());
    std::vector<Bound> merged;
    std::vector<memory> operandMems;
    for (const PostOp &op : node.post)
        if (op.blob >= 0) {
            merged.push_back(builder.ensure(op.blob, dstMd));
            operandMems.push_back(merged.back().mem);
        }
    const Bound dst = quantizing ? builder.temporary(pd.dst_desc()) : builder.blobRef(node.output);
    Args args = convolutionArgs(runtime, node, layer, src.mem, kernelWeights(runtime, node, layer, pd),
                                dst.mem, operandMems);
    builder.addScratch(args, pd.scratchpad_desc());
    builder.addStep(dnnl::convolution_forward(pd), std::move(args), {src.storage, dst.storage});
    for (const Bound &operand : merged)
        builder.touch(operand.storage, builder.lastStep());
    if (quantizing) {
        const Bound result = builder.blobRef(node.output);
        builder.addStep(onednn::scaledReorder(dst.mem, result.mem, quantized(runtime, node)->resultScales),
                        {{DNNL_ARG_FROM, dst.mem}, {DNNL_ARG_TO, result.mem}}, {dst.storage, result.storage});
    }
}

// With int8, a convolution between an fp32 and an int8 blob converts through a buffer of its
// own: an fp32 result quantised afterwards, or an fp32 input (a residual sum) quantised first.
// Which of the two the layout does not tell; the estimate counts the larger.
size_t Convolution::planExtraBytes(const Layout &layout, const Node &node) const {
    const memory::desc &in = layout.mds[node.inputs[0]], &out = layout.mds[node.output];
    const bool int8Run = std::any_of(layout.mds.begin(), layout.mds.end(),
                                     [](const memory::desc &md) { return isInt8Type(md.data_type()); });
    if (!int8Run || in.data_type() != dt::f32)
        return 0;
    const size_t inputAsInt8 = in.get_size() / memory::data_type_size(dt::f32);
    if (!isInt8Type(out.data_type()))
        return inputAsInt8;
    return std::max(inputAsInt8, out.get_size() * memory::data_type_size(dt::f32));
}

void Convolution::checkStreamed(const Runtime &runtime, const Graph &graph, const std::vector<Shape> &shapes,
                                const Node &node) const {
    if (!hasOperands(node) || winogradTile(runtime, node))
        return;
    // The whole image's shapes stand for the bands': a real kernel for one is one for both.
    const Shape &in = shapes[node.inputs[0]], &out = shapes[node.output];
    const dt inType = kernelInputType(runtime, node, runtime.typeOf(node.inputs[0], runtime.act));
    const dt outType = runtime.typeOf(node.output, resultType(graph, node, runtime.act));
    bool real = false;
    try {
        real = !onednn::isReference(convolutionKernel(
            runtime, node, graph.model().layers[node.layer], onednn::tensorDesc(in, inType, tag::nhwc),
            onednn::tensorDesc(out, outType, tag::nhwc),
            {node.padTop, node.padLeft, node.padBottom, node.padRight}));
    } catch (const dnnl::error &) {
    }
    if (!real)
        throw FusionUnsupported{};
}

void Convolution::stream(StreamContext &context, int k, const Node &node, int a, int b) const {
    Runtime &runtime = context.runtime();
    if (winogradTile(runtime, node))
        return streamWinograd(context, k, node, a, b);
    StreamState &state = context.state<StreamState>(*this);
    const Layer &layer = context.model().layers[node.layer];
    const BlobRows &src = context.blob(node.inputs[0]);
    const BlobRows &out = context.blob(node.output);
    const bool quantizing = quantizesResult(runtime, node);
    const auto [s, e] = uses(node)[0].reach.rowsRead(src.h, a, b);
    const int top = s - (a - node.padTop);
    const int bottom = (b - node.padTop + node.kernelH - 1) - e;
    // The zero rows above the image's first row and below its last are written out rather
    // than left to the kernel's padding: oneDNN 2.6 reads past its buffers (and can crash)
    // creating some bf16 AMX convolutions padded on one side only, as a window at the
    // image's edge is (seen: 8 rows in, 7 out, padded below). Every streamed convolution
    // is then padded at its sides only, and the copy is a few rows at the image's edges.
    const int rowsIn = (e - s) + top + bottom;
    memory srcMem = context.window(node.inputs[0], s, e);
    if (top > 0 || bottom > 0) {
        state.edged.assign(size_t(rowsIn) * src.rowBytes, 0); // all-zero bits: 0 in every type
        std::memcpy(state.edged.data() + size_t(top) * src.rowBytes, src.row(s),
                    size_t(e - s) * src.rowBytes);
        srcMem = memory(src.md(rowsIn), runtime.eng, state.edged.data());
    }
    const auto key = std::make_tuple(k, rowsIn, b - a);
    auto it = state.kernels.find(key);
    if (it == state.kernels.end()) {
        it = context.make([&] {
            // Rows as they are stored where a real kernel takes them, else in oneDNN's choice.
            const dt srcType = kernelInputType(runtime, node, src.type);
            const bool quantizeInput = srcType != src.type;
            const memory::desc srcMd = quantizeInput
                                           ? onednn::tensorDesc({src.c, rowsIn, src.w}, srcType, tag::nhwc)
                                           : src.md(rowsIn);
            const memory::desc dstMd =
                quantizing ? onednn::tensorDesc({out.c, b - a, out.w}, dt::f32, tag::nhwc) : out.md(b - a);
            const onednn::Padding padding{0, node.padLeft, 0, node.padRight};
            auto pd = convolutionKernel(runtime, node, layer, srcMd, dstMd, padding);
            bool convert = false;
            if (onednn::isReference(pd)) {
                auto other = convolutionKernel(runtime, node, layer,
                                               onednn::tensorDesc({src.c, rowsIn, src.w}, srcType, tag::any),
                                               dstMd, padding);
                if (!onednn::isReference(other)) {
                    pd = other;
                    convert = pd.src_desc() != srcMd;
                }
            }
            BandKernel kernel{dnnl::convolution_forward(pd),
                              pd.src_desc(),
                              pd.scratchpad_desc(),
                              kernelWeights(runtime, node, layer, pd),
                              convert || quantizeInput,
                              {},
                              {},
                              {}};
            if (quantizeInput)
                kernel.quantizeInput =
                    onednn::scaledReorder(memory(src.md(rowsIn), runtime.eng, DNNL_MEMORY_NONE),
                                          memory(pd.src_desc(), runtime.eng, DNNL_MEMORY_NONE),
                                          runtime.quantization->scales(node.inputs[0]));
            if (quantizing) {
                kernel.floatResult = dstMd;
                kernel.quantize = onednn::scaledReorder(memory(dstMd, runtime.eng, DNNL_MEMORY_NONE),
                                                        memory(out.md(b - a), runtime.eng, DNNL_MEMORY_NONE),
                                                        quantized(runtime, node)->resultScales);
            }
            return state.kernels.emplace(key, std::move(kernel)).first;
        });
    }
    const BandKernel &kernel = it->second;
    if (kernel.convert) {
        state.converted.resize(kernel.src.get_size());
        memory to(kernel.src, runtime.eng, state.converted.data());
        if (kernel.quantizeInput)
            context.run(kernel.quantizeInput, {{DNNL_ARG_FROM, srcMem}, {DNNL_ARG_TO, to}});
        else
            context.copy(srcMem, to);
        srcMem = to;
    }
    std::vector<memory> operands;
    for (const PostOp &op : node.post)
        if (op.blob >= 0)
            operands.push_back(context.window(op.blob, a, b));
    const memory result = context.window(node.output, a, b);
    memory dst = result;
    if (quantizing) {
        state.result.resize(kernel.floatResult.get_size());
        dst = memory(kernel.floatResult, runtime.eng, state.result.data());
    }
    Args args = convolutionArgs(runtime, node, layer, srcMem, kernel.weights, dst, operands);
    context.addScratch(args, kernel.scratch);
    context.run(kernel.prim, args);
    if (quantizing)
        context.run(kernel.quantize, {{DNNL_ARG_FROM, dst}, {DNNL_ARG_TO, result}});
}

} // namespace

const NodeKind &convolutionKind() {
    static const Convolution kind;
    return kind;
}

const Shape &convolutionInput(const Node &node, const ShapeInputs &inputs) {
    const Shape &in = inputs[node.inputs[0]];
    if (in.c != node.inChannels)
        inputs.fail("expects " + std::to_string(node.inChannels) + " input channels but gets " +
                    std::to_string(in.c));
    return in;
}

dnnl::convolution_forward::primitive_desc
derivedConvolutionKernel(const Runtime &runtime, const Node &conv, const Layer &layer,
                         const memory::desc &src, const memory::desc &dst, const onednn::Padding &padding) {
    return convolutionKernel(runtime, conv, layer, src, dst, padding);
}

} // namespace corvane::engine
