// SPDX-License-Identifier: GPL-3.0-or-later
// Interp layers with nearest-neighbour resizing by whole factors.
#include "nodes.h"
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"
#include "stream/streamcontext.h"

#include <algorithm>
#include <cstring>

namespace corvane::engine {

using dnnl::memory;

namespace {

// Enlarges a blob by whole factors through oneDNN's nearest resampling. A whole-image plan records
// one resampling step from input to result; a streamed run computes a band of rows at once,
// straight into the blob's window when the band covers whole enlarged input rows, otherwise
// through a temporary buffer. The class holds no data, so one shared instance serves every node.
class Nearest final : public NodeKind {
public:
    Shape shape(const Node &node, const ShapeInputs &inputs) const override {
        Shape out = inputs[node.inputs[0]];
        // Multiplied in 64 bits and checked before the int sides below are scaled, so neither
        // product can overflow there. A side of exactly kMaxSide passes.
        if (int64_t(out.h) * node.factorH > kMaxSide || int64_t(out.w) * node.factorW > kMaxSide)
            inputs.fail("result too large");
        out.h *= node.factorH;
        out.w *= node.factorW;
        return out;
    }

    // Divides by the smaller factor, which gives the larger reach of the two axes, and rounds up:
    // reach 5 with factors 2 and 4 gives (5 + 1) / 2 = 3.
    int inputReach(const Node &node, int reach) const override {
        const int factor = std::min(node.factorH, node.factorW);
        return (reach + factor - 1) / factor;
    }

    void plan(PlanBuilder &builder, int, const Node &node) const override {
        const Layout &layout = builder.layout();
        // The input in the layout of the result, so the resampling does not also convert.
        const Bound src =
            builder.ensure(node.inputs[0], builder.inLayoutOf(node.output, layout.shapes[node.inputs[0]]));
        const Bound dst = builder.blobRef(node.output);
        dnnl::resampling_forward::primitive_desc pd =
            onednn::nearest(builder.runtime().eng, src.mem.get_desc(), layout.mds[node.output]);
        PlanBuilder::Args args = {{DNNL_ARG_SRC, src.mem}, {DNNL_ARG_DST, dst.mem}};
        // Has to come before addStep, which moves args away.
        builder.addScratch(args, pd.scratchpad_desc());
        builder.addStep(dnnl::resampling_forward(pd), std::move(args), {src.storage, dst.storage});
    }

    std::vector<RowUse> uses(const Node &node) const override { return {{node.inputs[0], {node.factorH}}}; }

    void stream(StreamContext &context, int, const Node &node, int a, int b) const override {
        Runtime &runtime = context.runtime();
        const BlobRows &out = context.blob(node.output);
        const int f = node.factorH;
        const auto [s, e] = uses(node)[0].reach.rowsRead(context.blob(node.inputs[0]).h, a, b);
        const memory src = context.window(node.inputs[0], s, e);
        // Both ends must fall on a multiple of the factor, since the resampling only produces f
        // output rows for each input row.
        if (a == s * f && b == e * f) {
            enlarge(context, src, context.window(node.output, a, b));
            return;
        }
        // Whole input rows in, then only the output rows wanted.
        const memory::desc full = out.md((e - s) * f);
        std::vector<char> temp(full.get_size());
        enlarge(context, src, memory(full, runtime.eng, temp.data()));
        // The copy below reads temp, and temp is freed on return, so the resampling must have
        // finished by here.
        runtime.strm.wait();
        // Skips the enlarged rows before a. With factor 2, if rows [3, 7) read input rows [1, 4),
        // temp holds rows 2 to 7: one is skipped and four are copied.
        std::memcpy(out.row(a), temp.data() + size_t(a - s * f) * out.rowBytes, size_t(b - a) * out.rowBytes);
    }

    std::string label(const Node &, bool) const override { return "nearest"; }

private:
    // No factor is passed: the enlargement follows from the two descriptors, so dst must have
    // exactly the factor times the rows and columns of src.
    static void enlarge(StreamContext &context, const memory &src, const memory &dst) {
        auto pd = onednn::nearest(context.runtime().eng, src.get_desc(), dst.get_desc());
        StreamContext::Args args = {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, dst}};
        context.addScratch(args, pd.scratchpad_desc());
        context.run(dnnl::resampling_forward(pd), args);
    }
};

} // namespace

const NodeKind &nearestKind() {
    static const Nearest kind;
    return kind;
}

} // namespace corvane::engine
