/*
 * Adds a convolution step together with the operations merged into it. Several input layouts are
 * offered to oneDNN in order until one gets a kernel that is not a reference one; the input is
 * then brought into the layout that kernel expects, and weights, bias and merged operands are
 * gathered as arguments. If merged binary operations cannot be served that way, FusionUnsupported
 * is thrown before anything has been added to the plan.
 */
#include "plan/dnnl.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"

#include <cstdio>

namespace corvane::engine {

using dnnl::memory;

void PlanBuilder::addConvolution(const Node &node) {
    const Layer &layer = m_model.layers[node.layer];
    const Shape &inShape = m_layout.shapes[node.inputs[0]];
    const Shape &outShape = m_layout.shapes[node.output];
    const memory::data_type act = m_runtime.act;
    // Take the input as it is stored where a fast kernel accepts it; otherwise let oneDNN pick
    // and convert once.
    const bool plainInput = node.inputs[0] == m_graph.inputBlob();
    const memory::desc anySrc = onednn::tensorDesc(inShape, act, memory::format_tag::any);
    const memory::desc weightsMd({node.outChannels, node.inChannels, node.kernelH, node.kernelW}, act,
                                 memory::format_tag::any);
    const memory::desc dstMd = m_layout.mds[node.output];
    const bool hasBias = !layer.bias.empty();
    const memory::desc biasMd =
        hasBias ? memory::desc({node.outChannels}, memory::data_type::f32, memory::format_tag::a)
                : memory::desc();
    // Relu, Linear and Clip need only the running value; the other kinds read a second tensor.
    bool hasBinary = false;
    for (const PostOp &op : node.post)
        hasBinary = hasBinary || (op.kind != PostOp::Kind::Relu && op.kind != PostOp::Kind::Linear &&
                                  op.kind != PostOp::Kind::Clip);
    const onednn::Padding padding{node.padTop, node.padLeft, node.padBottom, node.padRight};
    // A refusal is reported as FusionUnsupported only when a binary operation is merged in;
    // otherwise the library's own error passes through.
    auto makePd = [&](const memory::desc &srcMd) {
        try {
            return onednn::convolution(m_runtime.eng, srcMd, weightsMd, biasMd, dstMd, padding, node.post);
        } catch (const dnnl::error &) {
            if (hasBinary)
                throw FusionUnsupported{};
            throw;
        }
    };
    // Candidates: the input as stored, the output's layout, oneDNN's own choice.
    std::vector<memory::desc> candidates;
    if (!plainInput)
        candidates.push_back(m_layout.mds[node.inputs[0]]);
    if (dstMd.data_type() == act)
        candidates.push_back(inLayoutOf(node.output, inShape));
    candidates.push_back(anySrc);
    dnnl::convolution_forward::primitive_desc pd;
    // A refused candidate leaves pd as it was, so a reference kernel found earlier survives if
    // nothing faster turns up.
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
    // Every candidate was refused; asking again outside the loop lets the error reach the caller.
    if (!pd)
        pd = makePd(anySrc);
    if (hasBinary && onednn::isReference(pd))
        throw FusionUnsupported{};
    if (m_logKernels)
        std::fprintf(stderr, "engine: %s %dx%d %d->%d: %s\n", layer.name.c_str(), outShape.w, outShape.h,
                     node.inChannels, node.outChannels, pd.impl_info_str());

    Ref src = ensure(node.inputs[0], pd.src_desc());
    std::vector<Ref> operands;
    // Operands must be in the output's layout, because onednn::convolution declares them with the
    // output's descriptor.
    for (const PostOp &op : node.post)
        if (op.blob >= 0)
            operands.push_back(ensure(op.blob, dstMd));
    Ref dst = blobRef(node.output);
    Args args = {{DNNL_ARG_SRC, src.mem},
                 {DNNL_ARG_WEIGHTS,
                  m_runtime.weightsFor(layer, node.layer, pd.weights_desc(),
                                       {node.outChannels, node.inChannels, node.kernelH, node.kernelW})},
                 {DNNL_ARG_DST, dst.mem}};
    if (hasBias)
        args[DNNL_ARG_BIAS] = m_runtime.biasFor(layer, node.layer);
    // A merged operand is the second source of its step among the convolution's post-ops.
    int index = 0, operand = 0;
    for (const PostOp &op : node.post) {
        if (op.blob >= 0)
            args[DNNL_ARG_ATTR_MULTIPLE_POST_OP(index) | DNNL_ARG_SRC_1] = operands[operand++].mem;
        // Counts every post-op, while operand counts only those with a blob: for {Relu, Add} the
        // first operand belongs to post-op 1.
        ++index;
    }
    addScratch(args, pd.scratchpad_desc());
    addStep(dnnl::convolution_forward(pd), std::move(args), {src.storage, dst.storage});
    for (const Ref &ref : operands)
        touch(ref.storage, lastStep());
}

} // namespace corvane::engine
