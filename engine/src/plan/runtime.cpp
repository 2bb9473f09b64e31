// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/runtime.h"

#include "errors.h"
#include "plan/dnnl.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace corvane::engine {

void *allocAligned(size_t bytes) {
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t rounded = (std::max<size_t>(bytes, 1) + kHuge - 1) / kHuge * kHuge;
    void *buffer = std::aligned_alloc(kHuge, rounded);
    if (!buffer)
        throw EngineError("out of memory");
    madvise(buffer, rounded, MADV_HUGEPAGE);
    return buffer;
}

Runtime::~Runtime() {
    std::free(arena[0]);
    std::free(arena[1]);
    std::free(scratch);
    for (void *block : m_derivedBlocks)
        std::free(block);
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
    if (m_plain.size() < count)
        m_plain.resize(count);
    values(m_plain.data());
    constexpr size_t kBlockBytes = size_t(32) << 20;
    const size_t bytes = (md.get_size() + 63) / 64 * 64;
    if (m_derivedBlocks.empty() || m_derivedUsed + bytes > m_derivedBlockBytes) {
        m_derivedBlockBytes = std::max(bytes, kBlockBytes);
        m_derivedBlocks.push_back(allocAligned(m_derivedBlockBytes));
        m_derivedUsed = 0;
    }
    void *at = static_cast<char *>(m_derivedBlocks.back()) + m_derivedUsed;
    m_derivedUsed += bytes;
    dnnl::memory mem = onednn::storeWeights(m_plain.data(), md, dims, eng, strm, at);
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
