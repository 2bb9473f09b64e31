#include "plan/dnnl.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"

namespace corvane::engine {

// oneDNN has no pixel shuffle: it is one copy between two five-dimensional views,
// [channel][row offset][column offset][row][column], with strides that move each input element
// to its place in the enlarged image.
void PlanBuilder::addPixelShuffle(const Node &node) {
    using dims = dnnl::memory::dims;
    using tag = dnnl::memory::format_tag;
    const Shape &inShape = m_layout.shapes[node.inputs[0]];
    const Shape &outShape = m_layout.shapes[node.output];
    if (m_layout.mds[node.inputs[0]] == onednn::tensorDesc(inShape, m_runtime.act, tag::nhwc) &&
        m_layout.mds[node.output] == onednn::tensorDesc(outShape, m_runtime.act, tag::nhwc)) {
        // Channels-last on both sides: one copy straight from the input to the output, as in
        // streamed runs, instead of two reorders through a planar copy.
        const onednn::ShuffleViews views = onednn::channelsLastShuffle(outShape.c, node.factorH, inShape.h,
                                                                       inShape.w, node.mode, m_runtime.act);
        const Ref src = blobRef(node.inputs[0]), dst = blobRef(node.output);
        addCopy(view(views.from, src.storage, src.offset), view(views.to, dst.storage, dst.offset));
        return;
    }
    // A blocked layout goes through planar copies, with strides of the same kind.
    Ref plain =
        ensure(node.inputs[0], onednn::tensorDesc(inShape, m_runtime.act, dnnl::memory::format_tag::nchw));
    Ref dstBlob = blobRef(node.output);
    const dnnl::memory::dim factor = node.factorH, channels = outShape.c, height = inShape.h,
                            width = inShape.w;
    const dims viewDims = {channels, factor, factor, height, width};
    // Mode 0 takes the input channels channel-major (ncnn's own), mode 1 depth-to-space.
    const dims srcStrides =
        node.mode == 0
            ? dims{factor * factor * height * width, factor * height * width, height * width, width, 1}
            : dims{height * width, factor * channels * height * width, channels * height * width, width, 1};
    const dims dstStrides = {height * factor * width * factor, width * factor, 1, factor * width * factor,
                             factor};
    Ref from = view(onednn::stridedDesc(viewDims, m_runtime.act, srcStrides), plain.storage, plain.offset);
    Ref to = view(onednn::stridedDesc(viewDims, m_runtime.act, dstStrides), dstBlob.storage, dstBlob.offset);
    addCopy(from, to);
}

} // namespace corvane::engine
