// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/dnnl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvane::engine::onednn {

using tag = memory::format_tag;
using dt = memory::data_type;

namespace {

// Rounds by adding just under half a unit of the kept bits, or exactly half when the lowest kept
// bit is odd, then cutting. The tie 0x3f808000 goes down to 0x3f80 and the tie 0x3f818000 up to
// 0x3f82; a carry out of the mantissa raises the exponent, so the largest finite float becomes
// infinity.
inline uint16_t floatToBf16(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // NaNs skip the rounding: 0x7fffffff would carry into the sign bit and come out as minus zero,
    // and 0x7f800001, cut to its upper half, would read as infinity without the extra bit.
    if ((bits & 0x7fffffff) > 0x7f800000)
        return uint16_t((bits >> 16) | 0x40); // keep NaN a NaN
    bits += 0x7fff + ((bits >> 16) & 1);      // round to nearest even
    return uint16_t(bits >> 16);
}

// Writes plain row-major f32 weights into a memory of any blocked layout and of type f32 or
// bf16. oneDNN's generic reorder takes milliseconds per layer for these small arrays.
void scatterWeights(const float *values, const memory &dst) {
    const dnnl_memory_desc_t &desc = dst.get_desc().data;
    const auto &blocking = desc.format_desc.blocking;
    const int ndims = desc.ndims;
    int64_t blockOf[DNNL_MAX_NDIMS];
    for (int i = 0; i < ndims; ++i)
        blockOf[i] = 1;
    // A dimension may be split more than once, so its block sizes multiply. Inner blocks of 8 and
    // 2 on the input channels with 16 output channels between them give 16 for both dimensions.
    for (int k = 0; k < blocking.inner_nblks; ++k)
        blockOf[blocking.inner_idxs[k]] *= blocking.inner_blks[k];
    char *base = static_cast<char *>(dst.get_data_handle());
    // Large weights on all threads: the first touch of a large fresh buffer costs more than the
    // copy itself. Small ones on this thread: waking the others costs more than they save.
    const int64_t bytes = int64_t(dst.get_desc().get_size()), piece = int64_t(1) << 16;
    const bool parallel = bytes >= (int64_t(1) << 20);
#pragma omp parallel for if (parallel)
    // Zeroes the whole buffer first, as oneDNN expects zeros in the padding of partly filled
    // blocks and the loops below write real elements only. It has to finish before they start.
    for (int64_t at = 0; at < bytes; at += piece)
        std::memset(base + at, 0, size_t(std::min(piece, bytes - at)));
    // Any other type is written as 4-byte f32, so callers must ask storesOnAnyThread() first, as
    // storeWeights() does.
    const bool bf16 = desc.data_type == dnnl_bf16;
    // An element's offset is a sum of one term per dimension (its outer block times the stride,
    // plus its digits in the inner blocks), so each dimension gets a table of its terms.
    std::vector<std::vector<int64_t>> terms(ndims);
    int64_t total = 1;
    for (int i = 0; i < ndims; ++i) {
        total *= desc.dims[i];
        terms[i].resize(size_t(desc.dims[i]));
        for (int64_t v = 0; v < desc.dims[i]; ++v) {
            // The strides count elements between whole outer blocks, so the division has to come
            // before the multiplication.
            int64_t term = v / blockOf[i] * blocking.strides[i];
            // Inner blocks, outermost first; a dimension may be split over several of them.
            int64_t multiplier = 1;
            // Walks from the innermost block outwards; multiplier is the number of elements in one
            // step of block k. With blocks of 8 inputs, 16 outputs and 2 inputs, input channel 5
            // gives 5 % 2 = 1 times 1, then 5 / 2 % 8 = 2 times 32: offset 65.
            for (int k = blocking.inner_nblks - 1; k >= 0; --k) {
                if (int(blocking.inner_idxs[k]) == i) {
                    // Digits of v % blockOf[i] from the innermost block outwards.
                    int64_t below = 1;
                    for (int j = k + 1; j < blocking.inner_nblks; ++j)
                        if (int(blocking.inner_idxs[j]) == i)
                            below *= blocking.inner_blks[j];
                    term += (v % blockOf[i]) / below % blocking.inner_blks[k] * multiplier;
                }
                multiplier *= blocking.inner_blks[k];
            }
            // The descriptor's base offset goes into the first dimension's table alone, so that
            // each element's sum counts it once.
            terms[i][size_t(v)] = term + (i == 0 ? desc.offset0 : 0);
        }
    }
    // Each value of the first dimension on a thread of its own.
    const int64_t outer = ndims > 0 ? desc.dims[0] : 1, inner = outer > 0 ? total / outer : 0;
#pragma omp parallel for if (parallel)
    // Different indices lead to different offsets, so the threads never write the same element.
    // With dimensions 2 x 3 x 3 x 3, inner is 27 and the second pass reads values 27 to 53.
    for (int64_t first = 0; first < outer; ++first) {
        int64_t index[DNNL_MAX_NDIMS] = {first};
        for (int64_t n = first * inner; n < (first + 1) * inner; ++n) {
            int64_t offset = 0;
            for (int i = 0; i < ndims; ++i)
                offset += terms[i][size_t(index[i])];
            // Offsets count elements, hence the factor 2 for bf16 and 4 for f32 when they become
            // bytes.
            if (bf16) {
                const uint16_t v = floatToBf16(values[n]);
                std::memcpy(base + offset * 2, &v, 2);
            } else {
                std::memcpy(base + offset * 4, &values[n], 4);
            }
            // Steps the index in row-major order, last dimension fastest, to keep pace with n. It
            // stops short of dimension 0, which belongs to the outer loop.
            for (int i = ndims - 1; i > 0; --i) {
                if (++index[i] < desc.dims[i])
                    break;
                index[i] = 0;
            }
        }
    }
}

// In this mode a primitive allocates no scratch memory of its own: its descriptor reports the size
// needed through scratchpad_desc(), and the caller passes a buffer with each execution.
dnnl::primitive_attr userScratchpad() {
    dnnl::primitive_attr attr;
    attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    return attr;
}

// Covers the two-operand steps only; convolution() handles Relu, Linear and Clip before it gets
// here.
dnnl::algorithm binaryAlgorithm(PostOp::Kind kind) {
    switch (kind) {
    case PostOp::Kind::Add:
        return dnnl::algorithm::binary_add;
    case PostOp::Kind::Mul:
        return dnnl::algorithm::binary_mul;
    case PostOp::Kind::Sub:
        return dnnl::algorithm::binary_sub;
    case PostOp::Kind::Max:
        return dnnl::algorithm::binary_max;
    case PostOp::Kind::Min:
        return dnnl::algorithm::binary_min;
    default:
        return dnnl::algorithm::undef;
    }
}

// Any kind other than Linear and Clip becomes a Relu, so callers must pass element-wise kinds
// only.
dnnl::algorithm eltwiseAlgorithm(PostOp::Kind kind) {
    switch (kind) {
    case PostOp::Kind::Linear:
        return dnnl::algorithm::eltwise_linear;
    case PostOp::Kind::Clip:
        return dnnl::algorithm::eltwise_clip;
    default:
        return dnnl::algorithm::eltwise_relu;
    }
}

// A typical 3x3 convolution with padding 1, every layout left to oneDNN.
dnnl::convolution_forward::primitive_desc probeConvolution(const dnnl::engine &engine, dt type,
                                                           int inChannels, int outChannels, int side) {
    memory::desc src({1, inChannels, side, side}, type, tag::any);
    memory::desc weights({outChannels, inChannels, 3, 3}, type, tag::any);
    memory::desc dst({1, outChannels, side, side}, type, tag::any);
    // Stride 1 and padding 1 keep the size under a 3x3 kernel: 32 + 2 - 3 + 1 = 32, which is why
    // source and destination share one side.
    dnnl::convolution_forward::desc desc(dnnl::prop_kind::forward_inference,
                                         dnnl::algorithm::convolution_direct, src, weights, dst, {1, 1},
                                         {1, 1}, {1, 1});
    return dnnl::convolution_forward::primitive_desc(desc, engine);
}

} // namespace

memory::desc tensorDesc(const Shape &shape, dt type, tag layout) {
    return memory::desc({1, shape.c, shape.h, shape.w}, type, layout);
}

memory::desc stridedDesc(const memory::dims &dims, dt type, const memory::dims &strides) {
    return memory::desc(dims, type, strides);
}

ShuffleViews channelsLastShuffle(memory::dim channels, memory::dim factor, memory::dim rows, memory::dim cols,
                                 int mode, dt type) {
    using dims = memory::dims;
    // Channel c of row offset i and column offset j sits at input channel (c*f + i)*f + j
    // (mode 0) or (i*f + j)*channels + c (mode 1).
    const memory::dim f = factor, inC = channels * f * f, outCols = cols * f;
    const dims viewDims = {channels, f, f, rows, cols};
    // Strides follow the view's order: channel, row offset, column offset, row, column. For 3
    // channels, factor 2 and 4 columns, mode 0 has 4, 2, 1, 48, 12 and mode 1 has 1, 6, 3, 48, 12.
    // Channel 1 at row offset 1, column offset 0 is thus read from input channel 6 or 7.
    const dims fromStrides =
        mode == 0 ? dims{f * f, f, 1, cols * inC, inC} : dims{1, f * channels, channels, cols * inC, inC};
    // In the enlarged image a row offset moves one output row and a column offset one pixel, while
    // an input row or column moves factor times as far. The same example gives 1, 24, 3, 48, 6.
    const dims toStrides = {1, outCols * channels, channels, f * outCols * channels, f * channels};
    return {stridedDesc(viewDims, type, fromStrides), stridedDesc(viewDims, type, toStrides)};
}

namespace {

// True when a real kernel, not the slow reference one, serves a typical layer of this type.
bool realConvolution(dt type) {
    // A missing implementation arrives as an exception and counts as not fast, so the callers need
    // no handling of their own.
    try {
        dnnl::engine engine(dnnl::engine::kind::cpu, 0);
        return !isReference(probeConvolution(engine, type, 64, 64, 32));
    } catch (const dnnl::error &) {
        return false;
    }
}

} // namespace

// Asks for native bf16 support before probing, because on plain AVX-512 oneDNN can serve bf16 by
// emulation with a kernel that is not the reference one. The effective instruction set also
// respects a limit set on oneDNN.
bool bf16ConvolutionFast() {
    using isa = dnnl::cpu_isa;
    const isa effective = dnnl::get_effective_cpu_isa();
    if (effective != isa::avx512_core_bf16 && effective != isa::avx512_core_amx)
        return false;
    return realConvolution(dt::bf16);
}

bool int8ConvolutionFast() {
    return realConvolution(dt::s8);
}

bool int8HasVnni() {
    using isa = dnnl::cpu_isa;
    // Compared value by value, so an instruction set not listed here counts as having no VNNI.
    const isa effective = dnnl::get_effective_cpu_isa();
    return effective == isa::avx512_core_vnni || effective == isa::avx512_core_bf16 ||
           effective == isa::avx512_core_amx || effective == isa::avx2_vnni;
}

ActivationLayout preferredActivationLayout(const dnnl::engine &engine, dt type) {
    // The 32 output channels are a multiple of 16, 8 and 4, so no candidate layout needs padding.
    // An error from the probe goes on to the caller.
    const memory::desc chosen = probeConvolution(engine, type, 64, 32, 64).dst_desc();
    const ActivationLayout candidates[] = {
        {tag::nChw16c, 16}, {tag::nChw8c, 8}, {tag::nChw4c, 4}, {tag::nhwc, 0}, {tag::nchw, 0}};
    // Descriptors are equal only when dimensions, type and layout all agree, so the one built here
    // must repeat the probe's output of 32 channels and 64 x 64 pixels.
    for (const ActivationLayout &candidate : candidates)
        if (memory::desc({1, 32, 64, 64}, type, candidate.tag) == chosen)
            return candidate;
    return {tag::nhwc, 0};
}

// These are the cases scatterWeights() can address: a layout described by strides and inner
// blocks, with 4-byte f32 or 2-byte bf16 elements. Everything else goes through a oneDNN reorder.
bool storesOnAnyThread(const memory::desc &md) {
    const dnnl_memory_desc_t &desc = md.data;
    return desc.format_kind == dnnl_blocked && (desc.data_type == dnnl_f32 || desc.data_type == dnnl_bf16);
}

memory storeWeights(const float *values, const memory::desc &md, const memory::dims &dims,
                    const dnnl::engine &engine, dnnl::stream &stream, void *at) {
    // With a buffer given, the returned memory only refers to it, so the caller must keep it alive
    // as long as the memory is used.
    memory dst = at ? memory(md, engine, at) : memory(md, engine);
    if (storesOnAnyThread(md)) {
        scatterWeights(values, dst);
    } else {
        static const tag plain[] = {tag::a, tag::ab, tag::abc, tag::abcd};
        // Picks the row-major tag by the number of dimensions: one gives a, four give abcd.
        memory::desc user(dims, dt::f32, plain[std::clamp<size_t>(dims.size(), 1, 4) - 1]);
        memory src(user, engine, const_cast<float *>(values));
        dnnl::reorder(src, dst).execute(stream, src, dst);
        // Execution may be asynchronous and src only wraps the caller's values, so the copy has to
        // be complete before returning.
        stream.wait();
    }
    return dst;
}

memory storeInt8Weights(const int8_t *values, const memory::desc &md, const memory::dims &dims,
                        const dnnl::engine &engine, dnnl::stream &stream) {
    memory dst(md, engine);
    // The cast is only there because memory takes a mutable pointer; the reorder reads these
    // values and writes to dst.
    memory src(memory::desc(dims, dt::s8, tag::abcd), engine, const_cast<int8_t *>(values));
    dnnl::reorder(src, dst).execute(stream, src, dst);
    stream.wait();
    return dst;
}

memory factorsOperand(const std::vector<float> &factors, const dnnl::engine &engine) {
    // This descriptor has to match the one convolution() declares for a kFactorsOperand step, so
    // there must be one factor per destination channel.
    memory mem(memory::desc({1, memory::dim(factors.size()), 1, 1}, dt::f32, tag::abcd), engine);
    std::memcpy(mem.get_data_handle(), factors.data(), factors.size() * sizeof(float));
    return mem;
}

memory storeVector(const std::vector<float> &values, const dnnl::engine &engine) {
    memory::desc md({memory::dim(values.size())}, dt::f32, tag::a);
    memory mem(md, engine);
    // The values are copied, so the vector need not outlive the call.
    std::memcpy(mem.get_data_handle(), values.data(), values.size() * sizeof(float));
    return mem;
}

// Counts elements, not bytes. Channels-last with 32 channels and 64 columns gives 2048; in blocks
// of 16 channels it is 1024, the row of a single block.
size_t rowStride(const memory::desc &md) {
    return size_t(md.data.format_desc.blocking.strides[2]);
}

memory::desc firstRows(const memory::desc &md, int rows) {
    const memory::dims dims = md.dims();
    // The window starts at the origin and keeps the strides, so the full tensor's data pointer
    // serves it unchanged. rows must not exceed the tensor's height.
    return md.submemory_desc({dims[0], dims[1], rows, dims[3]}, {0, 0, 0, 0});
}

dnnl::convolution_forward::primitive_desc convolution(const dnnl::engine &engine, dnnl::algorithm algorithm,
                                                      const memory::desc &src, const memory::desc &weights,
                                                      const memory::desc &bias, const memory::desc &dst,
                                                      const Padding &padding, const std::vector<PostOp> &post,
                                                      const std::vector<float> &outputScales) {
    dnnl::post_ops ops;
    // The steps run in list order, and oneDNN identifies a binary step's operand by its position
    // here, so arguments must be bound by the same index.
    for (const PostOp &op : post) {
        switch (op.kind) {
        case PostOp::Kind::Relu:
            ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, op.a, 0.f);
            break;
        case PostOp::Kind::Linear:
        case PostOp::Kind::Clip:
            ops.append_eltwise(1.f, eltwiseAlgorithm(op.kind), op.a, op.b);
            break;
        default:
            // The operand's descriptor is fixed now, so the memory bound at execution must have
            // exactly this layout.
            ops.append_binary(binaryAlgorithm(op.kind),
                              op.blob == kFactorsOperand
                                  ? memory::desc({1, dst.dims()[1], 1, 1}, dt::f32, tag::abcd)
                                  : dst);
            break;
        }
    }
    dnnl::primitive_attr attr = userScratchpad();
    attr.set_post_ops(ops);
    // The mask's bit 1 stands for dimension 1, the channels: several scales apply per output
    // channel, a single one to the whole tensor. An empty list leaves the values unscaled.
    if (!outputScales.empty())
        attr.set_output_scales(outputScales.size() > 1 ? 1 << 1 : 0, outputScales);
    // Padding may differ per side: 64 rows under a 3x3 kernel with 1 on top and 0 at the bottom
    // give 64 + 1 - 3 + 1 = 63, and dst must have that height.
    dnnl::convolution_forward::desc desc(dnnl::prop_kind::forward_inference, algorithm, src, weights, bias,
                                         dst, {1, 1}, {padding.top, padding.left},
                                         {padding.bottom, padding.right});
    return dnnl::convolution_forward::primitive_desc(desc, attr, engine);
}

dnnl::eltwise_forward::primitive_desc eltwise(const dnnl::engine &engine, PostOp::Kind kind,
                                              const memory::desc &src, float a, float b) {
    // The one descriptor stands for both source and destination, so the two memories must share a
    // layout. a and b become alpha and beta, and Relu uses only a.
    dnnl::eltwise_forward::desc desc(dnnl::prop_kind::forward_inference, eltwiseAlgorithm(kind), src, a, b);
    return dnnl::eltwise_forward::primitive_desc(desc, userScratchpad(), engine);
}

dnnl::binary::primitive_desc binary(const dnnl::engine &engine, Node::BinaryKind kind,
                                    const memory::desc &first, const memory::desc &second,
                                    const memory::desc &dst) {
    dnnl::algorithm algorithm = dnnl::algorithm::binary_add;
    // Operand order matters for Sub and Div: first minus second, and first divided by second.
    switch (kind) {
    case Node::BinaryKind::Add:
        algorithm = dnnl::algorithm::binary_add;
        break;
    case Node::BinaryKind::Sub:
        algorithm = dnnl::algorithm::binary_sub;
        break;
    case Node::BinaryKind::Mul:
        algorithm = dnnl::algorithm::binary_mul;
        break;
    case Node::BinaryKind::Div:
        algorithm = dnnl::algorithm::binary_div;
        break;
    case Node::BinaryKind::Max:
        algorithm = dnnl::algorithm::binary_max;
        break;
    case Node::BinaryKind::Min:
        algorithm = dnnl::algorithm::binary_min;
        break;
    }
    dnnl::binary::desc desc(algorithm, first, second, dst);
    return dnnl::binary::primitive_desc(desc, userScratchpad(), engine);
}

dnnl::prelu_forward::primitive_desc prelu(const dnnl::engine &engine, const memory::desc &src,
                                          const memory::desc &weights) {
    dnnl::prelu_forward::desc desc(dnnl::prop_kind::forward_inference, src, weights);
    return dnnl::prelu_forward::primitive_desc(desc, userScratchpad(), engine);
}

dnnl::resampling_forward::primitive_desc nearest(const dnnl::engine &engine, const memory::desc &src,
                                                 const memory::desc &dst) {
    // No factors are passed; oneDNN takes them from the two sizes, so 32 rows to 64 means a scale
    // of 2.
    dnnl::resampling_forward::desc desc(dnnl::prop_kind::forward_inference,
                                        dnnl::algorithm::resampling_nearest, src, dst);
    return dnnl::resampling_forward::primitive_desc(desc, userScratchpad(), engine);
}

dnnl::concat::primitive_desc concat(const dnnl::engine &engine, const memory::desc &dst,
                                    const std::vector<memory::desc> &srcs) {
    // Axis 1 is the channels, so the sources must agree in every other dimension. Passing dst
    // fixes the result's layout instead of leaving it to oneDNN.
    return dnnl::concat::primitive_desc(dst, 1, srcs, engine, userScratchpad());
}

dnnl::sum::primitive_desc sum(const dnnl::engine &engine, const memory::desc &dst,
                              const std::vector<float> &scales, const std::vector<memory::desc> &srcs) {
    // scales[i] multiplies srcs[i], so both lists need the same length.
    return dnnl::sum::primitive_desc(dst, scales, srcs, engine, userScratchpad());
}

dnnl::reorder reorder(const memory &from, const memory &to) {
    return dnnl::reorder(from, to);
}

dnnl::reorder scaledReorder(const memory &from, const memory &to, const std::vector<float> &scales) {
    dnnl::primitive_attr attr;
    // Uses the same mask rule as convolution(): bit 1 for a scale per channel, 0 for one common
    // scale.
    attr.set_output_scales(scales.size() > 1 ? 1 << 1 : 0, scales);
    return dnnl::reorder(from, to, attr);
}

bool isReference(const dnnl::primitive_desc_base &pd) {
    // Searches the implementation's name anywhere, not just at its start: "ref:any" counts as
    // reference, "jit:avx512_core" does not.
    return std::string(pd.impl_info_str()).find("ref") != std::string::npos;
}

} // namespace corvane::engine::onednn
