// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/runtime.h"

#include "int8/quantization.h"
#include "plan/dnnl.h"

#include <cstdlib>

namespace corvane::engine {

Runtime::~Runtime() {
    std::free(arena[0]);
    std::free(arena[1]);
    std::free(scratch);
}

void Runtime::chooseLayout() {
    const onednn::ActivationLayout preferred = onednn::preferredActivationLayout(eng, act);
    actTag = preferred.tag;
    block = preferred.block;
    // Joined blobs stay in the activations' layout. A blocked layout would let the inputs of
    // a concatenation be written straight into their slots, but with bf16 its kernels round
    // differently from the channels-last ones, and streamed runs (which need row windows to be
    // dense, so channels-last) must give the same result as whole-image ones.
    slotTag = actTag;
    slotBlock = block;
}

void Runtime::setQuantization(const Quantization *q) {
    quantization = q;
    m_int8Weights.clear();
    m_int8Biases.clear();
    m_factors.clear();
}

dnnl::memory::data_type Runtime::typeOf(int blob, dnnl::memory::data_type otherwise) const {
    return quantization ? quantization->type(blob) : otherwise;
}

dnnl::memory Runtime::weightsFor(const Layer &layer, int layerIndex, const dnnl::memory::desc &md,
                                 const dnnl::memory::dims &dims) {
    for (auto &cached : m_weights[layerIndex])
        if (cached.md == md)
            return cached.mem;
    dnnl::memory mem = onednn::storeWeights(layer.weights.data(), md, dims, eng, strm);
    m_weights[layerIndex].push_back({md, mem});
    return mem;
}

dnnl::memory Runtime::biasFor(const Layer &layer, int layerIndex) {
    auto it = m_biases.find(layerIndex);
    if (it != m_biases.end())
        return it->second;
    dnnl::memory mem = onednn::storeVector(layer.bias, eng);
    m_biases.emplace(layerIndex, mem);
    return mem;
}

dnnl::memory Runtime::int8WeightsFor(int layerIndex, const dnnl::memory::desc &md,
                                     const dnnl::memory::dims &dims) {
    for (auto &cached : m_int8Weights[layerIndex])
        if (cached.md == md)
            return cached.mem;
    dnnl::memory mem =
        onednn::storeInt8Weights(quantization->convolution(layerIndex).weights.data(), md, dims, eng, strm);
    m_int8Weights[layerIndex].push_back({md, mem});
    return mem;
}

dnnl::memory Runtime::int8BiasFor(int layerIndex) {
    auto it = m_int8Biases.find(layerIndex);
    if (it != m_int8Biases.end())
        return it->second;
    dnnl::memory mem = onednn::storeVector(quantization->convolution(layerIndex).bias, eng);
    m_int8Biases.emplace(layerIndex, mem);
    return mem;
}

dnnl::memory Runtime::factorsFor(int layerIndex, int factors) {
    auto it = m_factors.find({layerIndex, factors});
    if (it == m_factors.end())
        it = m_factors
                 .emplace(std::make_pair(layerIndex, factors),
                          onednn::factorsOperand(quantization->convolution(layerIndex).factors[factors], eng))
                 .first;
    return it->second;
}

} // namespace corvane::engine
