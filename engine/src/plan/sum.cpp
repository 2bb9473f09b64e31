// SPDX-License-Identifier: GPL-3.0-or-later
// Sums of tensors of one shape, each with its coefficient.
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"
#include "stream/streamcontext.h"

namespace corvane::engine {

namespace {

// Computes a weighted elementwise sum with oneDNN's sum primitive, in one of two ways. Planning
// records the sum as a step of the builder, while streaming builds it for the windows given by a
// and b and runs it at once. Both gather the inputs in node order, and the object itself holds no
// state.
class Sum final : public NodeKind {
public:
    Shape shape(const Node &node, const ShapeInputs &inputs) const override {
        return inputs.sameForAll(node);
    }

    void plan(PlanBuilder &builder, int, const Node &node) const override {
        const Layout &layout = builder.layout();
        std::vector<dnnl::memory::desc> srcMds;
        PlanBuilder::Args args;
        std::vector<int> storages;
        for (size_t i = 0; i < node.inputs.size(); ++i) {
            const Bound src = builder.ensure(node.inputs[i], layout.mds[node.output]);
            srcMds.push_back(src.mem.get_desc());
            // Descriptor, coefficient and argument are matched by position: with three inputs,
            // input 2 is srcMds[2], coefficients[2] and DNNL_ARG_MULTIPLE_SRC + 2.
            args[DNNL_ARG_MULTIPLE_SRC + int(i)] = src.mem;
            storages.push_back(src.storage);
        }
        const Bound dst = builder.blobRef(node.output);
        dnnl::sum::primitive_desc pd =
            onednn::sum(builder.runtime().eng, layout.mds[node.output], node.coefficients, srcMds);
        args[DNNL_ARG_DST] = dst.mem;
        // Must come before addStep, which moves args away.
        builder.addScratch(args, pd.scratchpad_desc());
        builder.addStep(dnnl::sum(pd), std::move(args), {dst.storage});
        // addStep gets only the output's storage, so the inputs' storages are touched separately,
        // after it, once lastStep() counts the sum.
        for (int storage : storages)
            builder.touch(storage, builder.lastStep());
    }

    void stream(StreamContext &context, int, const Node &node, int a, int b) const override {
        const dnnl::memory dst = context.window(node.output, a, b);
        std::vector<dnnl::memory::desc> mds;
        StreamContext::Args args;
        for (size_t i = 0; i < node.inputs.size(); ++i) {
            dnnl::memory m = context.window(node.inputs[i], a, b);
            mds.push_back(m.get_desc());
            args[DNNL_ARG_MULTIPLE_SRC + int(i)] = m;
        }
        // Described from the windows' own descriptors, not the planned layout, so it is built anew
        // on each call.
        auto pd = onednn::sum(context.runtime().eng, dst.get_desc(), node.coefficients, mds);
        args[DNNL_ARG_DST] = dst;
        context.addScratch(args, pd.scratchpad_desc());
        context.run(dnnl::sum(pd), args);
    }

    std::string label(const Node &, bool) const override { return "sum"; }
};

} // namespace

const NodeKind &sumKind() {
    static const Sum kind;
    return kind;
}

} // namespace corvane::engine
