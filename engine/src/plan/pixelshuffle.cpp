#include "plan/dnnl.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"

namespace corvane::engine {

// oneDNN has no pixel shuffle: it is one copy between two five-dimensional views of the same
// planar data, [channel][row offset][column offset][row][column], with strides that move each
// input element to its place in the enlarged image.
void PlanBuilder::addPixelShuffle(const Node &node) {
    using dims = dnnl::memory::dims;
    using tag = dnnl::memory::format_tag;
    const Shape &inShape = m_layout.shapes[node.inputs[0]];
    const Shape &outShape = m_layout.shapes[node.output];
    if (m_layout.mds[node.inputs[0]] == onednn::tensorDesc(inShape, m_runtime.act, tag::nhwc) &&
        m_layout.mds[node.output] == onednn::tensorDesc(outShape, m_runtime.act, tag::nhwc)) {
        // Channels-last on both sides: one copy straight from the input to the output, as in
        // streamed runs, instead of two reorders through a planar copy (a tenth of a 256 x 256
        // photo-4x run in bf16). Channel c of row offset i and column offset j sits at input
        // channel (c*f + i)*f + j (mode 0) or (i*f + j)*channels + c (mode 1).
        const dnnl::memory::dim f = node.factorH, channels = outShape.c, rows = inShape.h, cols = inShape.w,
                                inC = inShape.c, outCols = cols * f;
        const dims viewDims = {channels, f, f, rows, cols};
        const dims srcStrides = node.mode == 0 ? dims{f * f, f, 1, cols * inC, inC}
                                               : dims{1, f * channels, channels, cols * inC, inC};
        const dims dstStrides = {1, outCols * channels, channels, f * outCols * channels, f * channels};
        const Ref src = blobRef(node.inputs[0]), dst = blobRef(node.output);
        addCopy(view(onednn::stridedDesc(viewDims, m_runtime.act, srcStrides), src.storage, src.offset),
                view(onednn::stridedDesc(viewDims, m_runtime.act, dstStrides), dst.storage, dst.offset));
        return;
    }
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
