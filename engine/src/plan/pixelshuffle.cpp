// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel shuffles. oneDNN has none: a shuffle is one copy between two five-dimensional views,
// [channel][row offset][column offset][row][column], with strides that move each input element
// to its place in the enlarged image.
#include "errors.h"
#include "nodes.h"
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"
#include "stream/streamcontext.h"

#include <algorithm>

namespace corvane::engine {

using dnnl::memory;
using tag = memory::format_tag;

namespace {

class PixelShuffle final : public NodeKind {
public:
    Shape shape(const Node &node, const ShapeInputs &inputs) const override {
        const Shape &in = inputs[node.inputs[0]];
        const int factorSquared = node.factorH * node.factorH;
        if (in.c % factorSquared != 0)
            inputs.fail("channel count is not a multiple of the squared factor");
        if (int64_t(in.h) * node.factorH > kMaxSide || int64_t(in.w) * node.factorW > kMaxSide)
            inputs.fail("result too large");
        return {in.c / factorSquared, in.h * node.factorH, in.w * node.factorW};
    }

    int inputReach(const Node &node, int reach) const override {
        return (reach + node.factorH - 1) / node.factorH;
    }

    void plan(PlanBuilder &builder, int, const Node &node) const override;
    // A blocked layout goes through a planar copy of the input.
    size_t planExtraBytes(const Layout &layout, const Node &node) const override {
        return layout.mds[node.inputs[0]].get_size();
    }
    tag resultTag(const Runtime &runtime, const Node &) const override {
        return runtime.actTag == tag::nhwc ? tag::nhwc : tag::nchw;
    }
    bool isCopy() const override { return true; }

    std::vector<RowUse> uses(const Node &node) const override { return {{node.inputs[0], {node.factorH}}}; }

    void stream(StreamContext &context, int, const Node &node, int a, int b) const override {
        const int f = node.factorH;
        const BlobRows &in = context.blob(node.inputs[0]);
        const BlobRows &out = context.blob(node.output);
        const auto [s, e] = uses(node)[0].reach.rowsRead(in.h, a, b);
        if (a != s * f || (b != e * f))
            throw EngineError("streamed pixel shuffle out of step");
        const onednn::ShuffleViews views =
            onednn::channelsLastShuffle(out.c, f, e - s, in.w, node.mode, in.type);
        const dnnl::engine &eng = context.runtime().eng;
        context.copy(memory(views.from, eng, in.row(s)), memory(views.to, eng, out.row(a)));
    }

    std::string label(const Node &, bool) const override { return "pixel shuffle"; }
};

void PixelShuffle::plan(PlanBuilder &builder, int, const Node &node) const {
    using dims = memory::dims;
    const Layout &layout = builder.layout();
    const Shape &inShape = layout.shapes[node.inputs[0]];
    const Shape &outShape = layout.shapes[node.output];
    const memory::data_type type = layout.mds[node.inputs[0]].data_type();
    if (layout.mds[node.inputs[0]] == onednn::tensorDesc(inShape, type, tag::nhwc) &&
        layout.mds[node.output] == onednn::tensorDesc(outShape, type, tag::nhwc)) {
        // Channels-last on both sides: one copy straight from the input to the output, as in
        // streamed runs, instead of two reorders through a planar copy.
        const onednn::ShuffleViews views =
            onednn::channelsLastShuffle(outShape.c, node.factorH, inShape.h, inShape.w, node.mode, type);
        const Bound src = builder.blobRef(node.inputs[0]), dst = builder.blobRef(node.output);
        builder.addCopy(builder.view(views.from, src.storage, src.offset),
                        builder.view(views.to, dst.storage, dst.offset));
        return;
    }
    // A blocked layout goes through planar copies, with strides of the same kind.
    const Bound plain = builder.ensure(node.inputs[0], onednn::tensorDesc(inShape, type, tag::nchw));
    const Bound dstBlob = builder.blobRef(node.output);
    const memory::dim factor = node.factorH, channels = outShape.c, height = inShape.h, width = inShape.w;
    const dims viewDims = {channels, factor, factor, height, width};
    // Mode 0 takes the input channels channel-major (ncnn's own), mode 1 depth-to-space.
    const dims srcStrides =
        node.mode == 0
            ? dims{factor * factor * height * width, factor * height * width, height * width, width, 1}
            : dims{height * width, factor * channels * height * width, channels * height * width, width, 1};
    const dims dstStrides = {height * factor * width * factor, width * factor, 1, factor * width * factor,
                             factor};
    const Bound from =
        builder.view(onednn::stridedDesc(viewDims, type, srcStrides), plain.storage, plain.offset);
    const Bound to =
        builder.view(onednn::stridedDesc(viewDims, type, dstStrides), dstBlob.storage, dstBlob.offset);
    builder.addCopy(from, to);
}

} // namespace

const NodeKind &pixelShuffleKind() {
    static const PixelShuffle kind;
    return kind;
}

} // namespace corvane::engine
