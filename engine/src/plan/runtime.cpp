// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/runtime.h"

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

namespace {

dnnl::memory cachedWeights(std::vector<Runtime::CachedWeights> &cache, const float *values,
                           const dnnl::memory::desc &md, const dnnl::memory::dims &dims, Runtime &runtime) {
    for (auto &cached : cache)
        if (cached.md == md)
            return cached.mem;
    dnnl::memory mem = onednn::storeWeights(values, md, dims, runtime.eng, runtime.strm);
    cache.push_back({md, mem});
    return mem;
}

dnnl::memory cachedVector(std::map<int, dnnl::memory> &cache, int key, const std::vector<float> &values,
                          const dnnl::engine &eng) {
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    dnnl::memory mem = onednn::storeVector(values, eng);
    cache.emplace(key, mem);
    return mem;
}

} // namespace

dnnl::memory Runtime::weightsFor(const Layer &layer, int layerIndex, const dnnl::memory::desc &md,
                                 const dnnl::memory::dims &dims) {
    return cachedWeights(m_weights[layerIndex], layer.weights.data(), md, dims, *this);
}

dnnl::memory Runtime::biasFor(const Layer &layer, int layerIndex) {
    return cachedVector(m_biases, layerIndex, layer.bias, eng);
}

dnnl::memory Runtime::derivedWeightsFor(int layerIndex, const std::vector<float> &values,
                                        const dnnl::memory::desc &md, const dnnl::memory::dims &dims) {
    return cachedWeights(m_derivedWeights[layerIndex], values.data(), md, dims, *this);
}

dnnl::memory Runtime::derivedBiasFor(int layerIndex, const std::vector<float> &values) {
    return cachedVector(m_derivedBiases, layerIndex, values, eng);
}

} // namespace corvane::engine
