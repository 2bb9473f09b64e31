// SPDX-License-Identifier: GPL-3.0-or-later
// Element by element operations between two tensors of one shape.
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"
#include "stream/streamcontext.h"

namespace corvane::engine {

namespace {

// Runs a two-input element-wise node through a oneDNN binary primitive, in two ways: plan adds one
// step to a prepared plan, and stream runs the operation at once on the part of the blobs from a
// to b. Both take the operation from node.binary, pass the inputs in node order and add the
// scratchpad the primitive asks for before it is used.
class Binary final : public NodeKind {
public:
    Shape shape(const Node &node, const ShapeInputs &inputs) const override {
        return inputs.sameForAll(node);
    }

    void plan(PlanBuilder &builder, int, const Node &node) const override {
        const Layout &layout = builder.layout();
        // Both operands are requested in the layout planned for the output.
        const Bound first = builder.ensure(node.inputs[0], layout.mds[node.output]);
        const Bound second = builder.ensure(node.inputs[1], layout.mds[node.output]);
        const Bound dst = builder.blobRef(node.output);
        dnnl::binary::primitive_desc pd =
            onednn::binary(builder.runtime().eng, node.binary, first.mem.get_desc(), second.mem.get_desc(),
                           layout.mds[node.output]);
        // The order matters for subtraction and division: inputs[0] is the left operand.
        PlanBuilder::Args args = {
            {DNNL_ARG_SRC_0, first.mem}, {DNNL_ARG_SRC_1, second.mem}, {DNNL_ARG_DST, dst.mem}};
        // Must come before addStep, which args is moved into.
        builder.addScratch(args, pd.scratchpad_desc());
        builder.addStep(dnnl::binary(pd), std::move(args), {first.storage, second.storage, dst.storage});
    }

    void stream(StreamContext &context, int, const Node &node, int a, int b) const override {
        const dnnl::memory dst = context.window(node.output, a, b);
        // Each output element depends only on the elements at its own position, so the inputs use
        // the same range as the output, with no extra border.
        const dnnl::memory first = context.window(node.inputs[0], a, b);
        const dnnl::memory second = context.window(node.inputs[1], a, b);
        auto pd = onednn::binary(context.runtime().eng, node.binary, first.get_desc(), second.get_desc(),
                                 dst.get_desc());
        StreamContext::Args args = {{DNNL_ARG_SRC_0, first}, {DNNL_ARG_SRC_1, second}, {DNNL_ARG_DST, dst}};
        context.addScratch(args, pd.scratchpad_desc());
        context.run(dnnl::binary(pd), args);
    }

    std::string label(const Node &, bool) const override { return "binary"; }
};

} // namespace

const NodeKind &binaryKind() {
    // The object holds no state, so one shared instance serves all callers, and the returned
    // reference stays valid until the program exits.
    static const Binary kind;
    return kind;
}

} // namespace corvane::engine
