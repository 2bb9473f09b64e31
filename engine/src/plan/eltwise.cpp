// SPDX-License-Identifier: GPL-3.0-or-later
// Linear, Clip and Relu nodes: one element-wise step each.
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"
#include "stream/streamcontext.h"

namespace corvane::engine {

namespace {

// Anything that is neither Linear nor Clip runs as Relu, so only these three kinds of node may
// reach this class.
PostOp::Kind operation(const Node &node) {
    return node.kind == Node::Kind::Linear ? PostOp::Kind::Linear
           : node.kind == Node::Kind::Clip ? PostOp::Kind::Clip
                                           : PostOp::Kind::Relu;
}

class Eltwise final : public NodeKind {
public:
    void plan(PlanBuilder &builder, int, const Node &node) const override {
        // Asks for the input in the output's descriptor, because onednn::eltwise() describes
        // source and destination with a single one.
        const Bound src = builder.ensure(node.inputs[0], builder.layout().mds[node.output]);
        const Bound dst = builder.blobRef(node.output);
        dnnl::eltwise_forward::primitive_desc pd =
            onednn::eltwise(builder.runtime().eng, operation(node), src.mem.get_desc(), node.a, node.b);
        PlanBuilder::Args args = {{DNNL_ARG_SRC, src.mem}, {DNNL_ARG_DST, dst.mem}};
        // The scratch buffer has to join the arguments before they are moved into the step below.
        builder.addScratch(args, pd.scratchpad_desc());
        builder.addStep(dnnl::eltwise_forward(pd), std::move(args), {src.storage, dst.storage});
    }

    // Does the same work on the window from a to b at once instead of recording a step, building
    // the primitive for that window's own descriptor.
    void stream(StreamContext &context, int, const Node &node, int a, int b) const override {
        const dnnl::memory src = context.window(node.inputs[0], a, b);
        auto pd = onednn::eltwise(context.runtime().eng, operation(node), src.get_desc(), node.a, node.b);
        StreamContext::Args args = {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, context.window(node.output, a, b)}};
        context.addScratch(args, pd.scratchpad_desc());
        context.run(dnnl::eltwise_forward(pd), args);
    }

    std::string label(const Node &, bool) const override { return "eltwise"; }
};

} // namespace

const NodeKind &eltwiseKind() {
    // One constant object without state serves every such node; it is created on first use, which
    // C++ makes thread-safe.
    static const Eltwise kind;
    return kind;
}

} // namespace corvane::engine
