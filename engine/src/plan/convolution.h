// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "graph.h"
#include "plan/dnnl.h"

#include <oneapi/dnnl/dnnl.hpp>

namespace corvane::engine {

struct Runtime;
class ShapeInputs;

// The input's shape; fails unless it has the convolution's input channels.
const Shape &convolutionInput(const Node &node, const ShapeInputs &inputs);

// The kernel for a convolution the graph derived from a layer (fold.h), described by conv's
// channels, kernel size and post-ops, with a bias when the layer has one: chosen by the same
// rules as every layer's own (convolutionKernel() in convolution.cpp). Throws dnnl::error when
// oneDNN has no kernel for these descriptors.
dnnl::convolution_forward::primitive_desc derivedConvolutionKernel(const Runtime &runtime, const Node &conv,
                                                                   const Layer &layer,
                                                                   const dnnl::memory::desc &src,
                                                                   const dnnl::memory::desc &dst,
                                                                   const onednn::Padding &padding);

} // namespace corvane::engine
