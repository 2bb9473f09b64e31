#include "plan/dnnl.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"

namespace corvane::engine {

// Interp layers with nearest-neighbour resizing by whole factors.
void PlanBuilder::addNearest(const Node &node) {
    // The input in the layout of the result, so the resampling does not also convert.
    Ref src = ensure(node.inputs[0], inLayoutOf(node.output, m_layout.shapes[node.inputs[0]]));
    Ref dst = blobRef(node.output);
    dnnl::resampling_forward::primitive_desc pd =
        onednn::nearest(m_runtime.eng, src.mem.get_desc(), m_layout.mds[node.output]);
    Args args = {{DNNL_ARG_SRC, src.mem}, {DNNL_ARG_DST, dst.mem}};
    addScratch(args, pd.scratchpad_desc());
    addStep(dnnl::resampling_forward(pd), std::move(args), {src.storage, dst.storage});
}

} // namespace corvane::engine
