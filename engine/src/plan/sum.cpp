/*
 * Adds a weighted sum of a node's inputs as one plan step, each input first brought to the
 * output's layout.
 */
#include "plan/dnnl.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"

namespace corvane::engine {

void PlanBuilder::addSum(const Node &node) {
    std::vector<dnnl::memory::desc> srcMds;
    Args args;
    std::vector<int> storages;
    for (size_t i = 0; i < node.inputs.size(); ++i) {
        Ref src = ensure(node.inputs[i], m_layout.mds[node.output]);
        srcMds.push_back(src.mem.get_desc());
        args[DNNL_ARG_MULTIPLE_SRC + int(i)] = src.mem;
        storages.push_back(src.storage);
    }
    Ref dst = blobRef(node.output);
    dnnl::sum::primitive_desc pd =
        onednn::sum(m_runtime.eng, m_layout.mds[node.output], node.coefficients, srcMds);
    args[DNNL_ARG_DST] = dst.mem;
    addScratch(args, pd.scratchpad_desc());
    addStep(dnnl::sum(pd), std::move(args), {dst.storage});
    // addStep takes a fixed list, so the inputs are marked afterwards as in use up to the sum, the
    // last step by now.
    for (int storage : storages)
        touch(storage, lastStep());
}

} // namespace corvane::engine
