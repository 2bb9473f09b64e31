// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How an int8 run stores each blob and computes each convolution, worked out once from the
// graph and the calibration (docs/engine.md, "int8").
//
// - Blobs are s8 with a scale per channel (q = round(x * scale), scale = 127 / the channel's
//   range), or u8 (255 / range) where every value is non-negative by construction and no
//   concatenation reads them (the model's input), or fp32: the residual sums (stored in fp32,
//   converted to int8 where a convolution or a concatenation reads them), and what int8
//   cannot hold: the model's result, the input of a layer kept in higher precision, and what
//   the layers other than convolutions, concatenations, sums and enlargements read or write. oneDNN takes one
//   scale for a convolution's whole input; the channels' scales are folded into the weights instead (w * x =
//   (w / s) * (x * s)), and a convolution writes each channel with its own scale through its per-channel
//   output scales.
// - A concatenation copies bytes (and converts its fp32 inputs): each input keeps its own scales.
// - A residual sum merged into a convolution adds its fp32 operand to the fp32 result. Where an
//   operand is int8 (a model without the sums in fp32), the convolution's steps rescale between
//   the scales (a multiplication by a constant per channel). Blobs added by a sum or binary
//   layer of their own share their scales.
// - Weights are s8 per output channel (symmetric, the largest magnitude at 127); the bias and
//   the scales of the input and result go into oneDNN's output scales.

#include "graph.h"
#include "int8/calibration.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace corvane::engine {

struct QuantizedConvolution {
    bool int8 = false; // runs on int8 input; otherwise in fp32 on fp32 input
    dnnl::memory::data_type inputType = dnnl::memory::data_type::f32; // the input as it reads it
    bool quantizesResult = false;    // an fp32 convolution whose result is stored as int8
    std::vector<float> resultScales; // per channel ({1}: the result is stored as fp32)
    // int8 only: [out][in][kh][kw] weights, the bias in the accumulator's units and the
    // output scales that take the accumulator to the units the steps start in.
    std::vector<int8_t> weights;
    std::vector<float> bias, outputScales;
    // The merged steps with their parameters in the units they run in, and the rescalings
    // between those units: Mul by the channels' factors[a] (blob onednn::kFactorsOperand).
    std::vector<PostOp> post;
    std::vector<std::vector<float>> factors;
};

struct QuantizationOptions {
    // Without VNNI, oneDNN adds pairs of u8 x s8 products in 16 bits: weights that read u8
    // input stay within 63 so that the pairs cannot overflow.
    bool vnni = true;
    // Layers kept in fp32: the first convolution (on the image) and the last (the result).
    // They are cheap, three channels in or out, and so the image enters and the result leaves
    // the model without rounding to 8 bits.
    bool keepFirst = true;
    bool keepLast = true;
};

class Quantization {
public:
    // Throws EngineError when the calibration has no range for a blob it needs.
    Quantization(const Graph &graph, const Int8Calibration &calibration, const QuantizationOptions &options);

    // How the blob is stored.
    dnnl::memory::data_type type(int blob) const { return m_types[blob]; }
    bool isInt8(int blob) const { return m_types[blob] != dnnl::memory::data_type::f32; }
    // True when int8 layers read the blob (stored as int8, or converted from fp32).
    bool isQuantized(int blob) const { return m_readTypes[blob] != dnnl::memory::data_type::f32; }
    // Its scale per channel, where it is quantised.
    const std::vector<float> &scales(int blob) const { return m_scales[blob]; }
    // The factors a copy of the blob from one type to another multiplies by: its scales from
    // fp32 to int8, their inverses back.
    std::vector<float> conversionScales(int blob, dnnl::memory::data_type from) const;
    // The convolution of the given layer.
    const QuantizedConvolution &convolution(int layer) const { return m_convolutions.at(layer); }
    // Convolutions in int8 and in fp32, for -v.
    int int8Convolutions() const;
    int floatConvolutions() const;

private:
    QuantizedConvolution quantizeConvolution(const Layer &layer, const Node &node,
                                             const QuantizationOptions &options) const;

    std::vector<dnnl::memory::data_type> m_types, m_readTypes;
    std::vector<std::vector<float>> m_scales;
    std::map<int, QuantizedConvolution> m_convolutions;
};

bool isInt8Type(dnnl::memory::data_type type);

} // namespace corvane::engine
