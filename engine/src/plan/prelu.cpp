/*
 * Adds one PReLU step to the plan, with slopes taken from Runtime's per-layout cache.
 */
#include "plan/dnnl.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"

namespace corvane::engine {

void PlanBuilder::addPRelu(const Node &node) {
    const Layer &layer = m_model.layers[node.layer];
    // The kernel is described by the source's layout alone, so the source must match the layout
    // the output is stored in.
    Ref src = ensure(node.inputs[0], m_layout.mds[node.output]);
    Ref dst = blobRef(node.output);
    // One slope, or one per channel; oneDNN broadcasts a single one.
    const dnnl::memory::dim slopes = dnnl::memory::dim(layer.weights.size());
    // oneDNN picks the slopes' layout; weightsFor converts them to it.
    const dnnl::memory::desc weightsMd({1, slopes, 1, 1}, m_runtime.act, dnnl::memory::format_tag::any);
    dnnl::prelu_forward::primitive_desc pd = onednn::prelu(m_runtime.eng, src.mem.get_desc(), weightsMd);
    Args args = {
        {DNNL_ARG_SRC, src.mem},
        {DNNL_ARG_WEIGHTS, m_runtime.weightsFor(layer, node.layer, pd.weights_desc(), {1, slopes, 1, 1})},
        {DNNL_ARG_DST, dst.mem}};
    addScratch(args, pd.scratchpad_desc());
    addStep(dnnl::prelu_forward(pd), std::move(args), {src.storage, dst.storage});
}

} // namespace corvane::engine
