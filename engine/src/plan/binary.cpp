/*
 * Adds the plan step that combines two blobs element by element. Both inputs are first requested
 * in the output's memory layout, converted if need be, and the step is registered with the three
 * storages it works on.
 */
#include "plan/dnnl.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"

namespace corvane::engine {

void PlanBuilder::addBinary(const Node &node) {
    Ref first = ensure(node.inputs[0], m_layout.mds[node.output]);
    Ref second = ensure(node.inputs[1], m_layout.mds[node.output]);
    Ref dst = blobRef(node.output);
    dnnl::binary::primitive_desc pd = onednn::binary(m_runtime.eng, node.binary, first.mem.get_desc(),
                                                     second.mem.get_desc(), m_layout.mds[node.output]);
    Args args = {{DNNL_ARG_SRC_0, first.mem}, {DNNL_ARG_SRC_1, second.mem}, {DNNL_ARG_DST, dst.mem}};
    addScratch(args, pd.scratchpad_desc());
    addStep(dnnl::binary(pd), std::move(args), {first.storage, second.storage, dst.storage});
}

} // namespace corvane::engine
