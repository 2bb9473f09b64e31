/*
 * Turns an element-wise node into one oneDNN eltwise step, with its scratch space and the two
 * storages whose lifetimes it touches.
 */
#include "plan/dnnl.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"

namespace corvane::engine {

// Linear, Clip and Relu nodes: one element-wise step each.
void PlanBuilder::addEltwise(const Node &node) {
    // May first append a reorder. The source has to arrive in the result's layout because the
    // primitive is described by the source alone.
    Ref src = ensure(node.inputs[0], m_layout.mds[node.output]);
    Ref dst = blobRef(node.output);
    const PostOp::Kind kind = node.kind == Node::Kind::Linear ? PostOp::Kind::Linear
                              : node.kind == Node::Kind::Clip ? PostOp::Kind::Clip
                                                              : PostOp::Kind::Relu;
    dnnl::eltwise_forward::primitive_desc pd =
        onednn::eltwise(m_runtime.eng, kind, src.mem.get_desc(), node.a, node.b);
    Args args = {{DNNL_ARG_SRC, src.mem}, {DNNL_ARG_DST, dst.mem}};
    addScratch(args, pd.scratchpad_desc());
    addStep(dnnl::eltwise_forward(pd), std::move(args), {src.storage, dst.storage});
}

} // namespace corvane::engine
