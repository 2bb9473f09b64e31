// SPDX-License-Identifier: GPL-3.0-or-later
// PReLU: one slope, or one per channel; oneDNN broadcasts a single one.
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"
#include "stream/streamcontext.h"

namespace corvane::engine {

using dnnl::memory;

namespace {

// Applies PReLU with oneDNN, either as one step of a whole-tile plan or directly on a window of
// rows in a streamed run. Both paths describe the slopes as a 1 x n x 1 x 1 tensor, let the
// primitive choose their layout, and fetch them from the runtime's cache in that layout. The cache
// is keyed by layer and layout, so windows and plans that agree on the layout share one converted
// copy.
memory::dims slopeDims(const Layer &layer) {
    return {1, memory::dim(layer.weights.size()), 1, 1};
}

class PRelu final : public NodeKind {
public:
    Shape shape(const Node &node, const ShapeInputs &inputs) const override {
        const Shape &in = inputs[node.inputs[0]];
        const size_t slopes = inputs.layer().weights.size();
        // For 64 input channels, 1 or 64 slopes pass and 32 fails; other counts could not be
        // broadcast over the channel dimension.
        if (slopes != 1 && slopes != size_t(in.c))
            inputs.fail("slope count does not match the channels");
        return in;
    }

    void plan(PlanBuilder &builder, int, const Node &node) const override {
        Runtime &runtime = builder.runtime();
        const Layer &layer = builder.model().layers[node.layer];
        // The input is brought into the output's layout and type, so source and destination have
        // the same descriptor and the primitive needs no conversion of its own.
        const Bound src = builder.ensure(node.inputs[0], builder.layout().mds[node.output]);
        const Bound dst = builder.blobRef(node.output);
        // The slopes take the source's data type, while the layout is left open; pd.weights_desc()
        // below gives the one chosen, which weightsFor() must be asked for.
        const memory::desc weightsMd(slopeDims(layer), src.mem.get_desc().data_type(),
                                     memory::format_tag::any);
        dnnl::prelu_forward::primitive_desc pd = onednn::prelu(runtime.eng, src.mem.get_desc(), weightsMd);
        PlanBuilder::Args args = {
            {DNNL_ARG_SRC, src.mem},
            {DNNL_ARG_WEIGHTS, runtime.weightsFor(layer, node.layer, pd.weights_desc(), slopeDims(layer))},
            {DNNL_ARG_DST, dst.mem}};
        // Must precede addStep(), which takes the arguments away by move.
        builder.addScratch(args, pd.scratchpad_desc());
        builder.addStep(dnnl::prelu_forward(pd), std::move(args), {src.storage, dst.storage});
    }

    void stream(StreamContext &context, int, const Node &node, int a, int b) const override {
        Runtime &runtime = context.runtime();
        const Layer &layer = context.model().layers[node.layer];
        const memory src = context.window(node.inputs[0], a, b);
        const memory::desc weightsMd(slopeDims(layer), src.get_desc().data_type(), memory::format_tag::any);
        // Built from the window's own descriptor, since the number of rows b - a can differ
        // between calls.
        auto pd = onednn::prelu(runtime.eng, src.get_desc(), weightsMd);
        StreamContext::Args args = {
            {DNNL_ARG_SRC, src},
            {DNNL_ARG_WEIGHTS, runtime.weightsFor(layer, node.layer, pd.weights_desc(), slopeDims(layer))},
            {DNNL_ARG_DST, context.window(node.output, a, b)}};
        context.addScratch(args, pd.scratchpad_desc());
        context.run(dnnl::prelu_forward(pd), args);
    }

    std::string label(const Node &, bool) const override { return "prelu"; }
};

} // namespace

const NodeKind &preluKind() {
    static const PRelu kind;
    return kind;
}

} // namespace corvane::engine
