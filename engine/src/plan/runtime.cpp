// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/runtime.h"

#include "plan/dnnl.h"

#include <cstdlib>
#include <memory>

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

dnnl::memory Runtime::weightsFor(const Layer &layer, int layerIndex, const dnnl::memory::desc &md,
                                 const dnnl::memory::dims &dims) {
    for (auto &cached : m_weights[layerIndex])
        if (cached.md == md)
            return cached.mem;
    dnnl::memory mem = onednn::storeWeights(layer.weights.data(), md, dims, eng, strm);
    m_weights[layerIndex].push_back({md, mem});
    return mem;
}

dnnl::memory Runtime::derivedWeightsFor(int layerIndex, int variant, const dnnl::memory::desc &md,
                                        const dnnl::memory::dims &dims,
                                        const std::function<void(float *)> &values) {
    std::vector<CachedWeights> &cached = m_derived[{layerIndex, variant}];
    for (auto &entry : cached)
        if (entry.md == md)
            return entry.mem;
    size_t count = 1;
    for (const dnnl::memory::dim d : dims)
        count *= size_t(d);
    // Left unset for values() to write on all its threads.
    const std::unique_ptr<float[]> plain(new float[count]);
    values(plain.get());
    dnnl::memory mem = onednn::storeWeights(plain.get(), md, dims, eng, strm);
    cached.push_back({md, mem});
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

} // namespace corvane::engine
