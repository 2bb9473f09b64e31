// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one place that speaks oneDNN 2.x's descriptor API (operation descriptors, post-op
// scales, the C layout struct behind memory::desc). oneDNN 3 replaced all of these, so moving
// to it means rewriting this file and its .cpp only; the rest of the engine uses what both
// versions share: memory descriptors made from dimensions, type and layout tag, memory
// objects, primitive descriptors' queries and primitives.

#include "errors.h"
#include "graph.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::engine::onednn {

using dnnl::memory;

// A 1 x c x h x w tensor of the given element type in the given layout.
memory::desc tensorDesc(const Shape &shape, memory::data_type type, memory::format_tag layout);
// A tensor whose elements sit at the given strides (for reinterpreting a buffer).
memory::desc stridedDesc(const memory::dims &dims, memory::data_type type, const memory::dims &strides);

// oneDNN has no pixel shuffle: it is one copy between two five-dimensional views,
// [channel][row offset][column offset][row][column], of channels-last tensors of rows x cols
// input pixels and their enlargement. Mode 0 takes the input channels channel-major (ncnn's
// own), mode 1 depth-to-space.
struct ShuffleViews {
    memory::desc from, to;
};
ShuffleViews channelsLastShuffle(memory::dim channels, memory::dim factor, memory::dim rows, memory::dim cols,
                                 int mode, memory::data_type type);

// True when oneDNN serves a typical bf16 convolution with a real kernel on this CPU.
bool bf16ConvolutionFast();
// The same for an int8 convolution (s8 input, weights and result).
bool int8ConvolutionFast();
// True when oneDNN's int8 kernels multiply with VNNI here (AVX512-VNNI or AVX-VNNI): without
// it they add pairs of u8 x s8 products in 16 bits, and halve s8 input's weights to fit.
bool int8HasVnni();

struct ActivationLayout {
    memory::format_tag tag = memory::format_tag::nchw;
    int block = 0; // channels per block, 0 when the layout is not blocked by channels
};
// The layout oneDNN picks for a typical convolution's output with this element type.
ActivationLayout preferredActivationLayout(const dnnl::engine &engine, memory::data_type type);

// Weights in the given layout and type, from plain row-major floats of the given dimensions, in
// memory of oneDNN's or at `at` (md.get_size() bytes).
// True when storeWeights() writes memory of this descriptor by itself, on whatever thread it
// is called from (no oneDNN stream).
bool storesOnAnyThread(const memory::desc &md);
memory storeWeights(const float *values, const memory::desc &md, const memory::dims &dims,
                    const dnnl::engine &engine, dnnl::stream &stream, void *at = nullptr);
// Weights in the given layout from plain s8 [out][in][kh][kw]; oneDNN adds what its kernels
// need for s8 input (the compensation of the weights' sums).
memory storeInt8Weights(const int8_t *values, const memory::desc &md, const memory::dims &dims,
                        const dnnl::engine &engine, dnnl::stream &stream);
// A plain vector of floats (a convolution's bias).
memory storeVector(const std::vector<float> &values, const dnnl::engine &engine);

// Elements between two rows of a 4-dimensional tensor, and the first rows of it as a tensor
// of its own, sharing its strides.
size_t rowStride(const memory::desc &md);
memory::desc firstRows(const memory::desc &md, int rows);

// A post-op's operand that is one fp32 constant per channel rather than a tensor: the
// rescalings of int8 convolutions.
constexpr int kFactorsOperand = -2;
// The constants' memory (1 x c x 1 x 1), for the post-op's argument.
memory factorsOperand(const std::vector<float> &factors, const dnnl::engine &engine);

// Every primitive below leaves its scratch space to the caller (one buffer shared by all).
struct Padding {
    int top = 0, left = 0, bottom = 0, right = 0;
};
// A stride-1 convolution by the given algorithm (convolution_direct, convolution_winograd or
// convolution_auto) followed by the given steps; a binary step's operand has the destination's
// descriptor, or is a constant per channel (kFactorsOperand). An empty bias descriptor means no bias. With
// int8 input, outputScales (one, or one per output channel) take the accumulator, bias added, to the result's
// units before the steps. Throws dnnl::error when oneDNN has no implementation for this combination.
dnnl::convolution_forward::primitive_desc convolution(const dnnl::engine &engine, dnnl::algorithm algorithm,
                                                      const memory::desc &src, const memory::desc &weights,
                                                      const memory::desc &bias, const memory::desc &dst,
                                                      const Padding &padding, const std::vector<PostOp> &post,
                                                      const std::vector<float> &outputScales = {});
// Relu (slope a), Linear (a*x + b) or Clip ([a, b]) applied to each element.
dnnl::eltwise_forward::primitive_desc eltwise(const dnnl::engine &engine, PostOp::Kind kind,
                                              const memory::desc &src, float a, float b);
dnnl::binary::primitive_desc binary(const dnnl::engine &engine, Node::BinaryKind kind,
                                    const memory::desc &first, const memory::desc &second,
                                    const memory::desc &dst);
// Slopes described by weights (1 x c x 1 x 1, any layout).
dnnl::prelu_forward::primitive_desc prelu(const dnnl::engine &engine, const memory::desc &src,
                                          const memory::desc &weights);
dnnl::resampling_forward::primitive_desc nearest(const dnnl::engine &engine, const memory::desc &src,
                                                 const memory::desc &dst);
// Joined along channels.
dnnl::concat::primitive_desc concat(const dnnl::engine &engine, const memory::desc &dst,
                                    const std::vector<memory::desc> &srcs);
dnnl::sum::primitive_desc sum(const dnnl::engine &engine, const memory::desc &dst,
                              const std::vector<float> &scales, const std::vector<memory::desc> &srcs);
// Copies from one memory into another of the same dimensions, converting type and layout.
dnnl::reorder reorder(const memory &from, const memory &to);
// The same, each value multiplied by its channel's scale (one scale: all channels) on the way:
// how fp32 values become int8 (rounded, saturated) and back.
dnnl::reorder scaledReorder(const memory &from, const memory &to, const std::vector<float> &scales);

// True when a primitive runs on oneDNN's slow reference implementation.
bool isReference(const dnnl::primitive_desc_base &pd);

// Runs work; oneDNN's errors leave it as the engine's own, "<what>: <oneDNN's message>".
template <typename Work> void checked(const char *what, Work &&work) {
    try {
        work();
    } catch (const dnnl::error &e) {
        throw EngineError(std::string(what) + ": " + e.what());
    }
}

} // namespace corvane::engine::onednn
