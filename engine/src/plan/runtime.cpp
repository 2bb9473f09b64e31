// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/runtime.h"

#include "errors.h"
#include "int8/quantization.h"
#include "plan/dnnl.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace corvane::engine {

// Holds what plans share: the activation layout, aligned buffers and converted weights. Lookups go
// by layer and usually by layout, and a miss converts the weights and keeps the result.
// Transformed weights are placed in large blocks owned here; while deferring, a lookup reserves
// the place and returns a memory not yet filled, and fillDeferredWeights() must run before a
// kernel reads it. allocAligned() rounds sizes up to whole 2 MB pages, so 3 MB takes 4 MB and zero
// bytes take 2 MB, as aligned_alloc wants a multiple of the alignment.
void *allocAligned(size_t bytes) {
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t rounded = (std::max<size_t>(bytes, 1) + kHuge - 1) / kHuge * kHuge;
    void *buffer = std::aligned_alloc(kHuge, rounded);
    if (!buffer)
        throw EngineError("out of memory");
    madvise(buffer, rounded, MADV_HUGEPAGE);
    return buffer;
}

// Buffers not allocated are null, which free() accepts. Memories placed in the transformed blocks
// do not own their bytes, so they must not be used once the runtime is gone.
Runtime::~Runtime() {
    std::free(arena[0]);
    std::free(arena[1]);
    std::free(scratch);
    for (void *block : m_transformedBlocks)
        std::free(block);
}

// Depends on act, so the activation type must be set before this is called.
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

// Clears the caches computed from the quantisation; the float, derived and transformed weights do
// not depend on it and stay. The pointer is not owned, so the object must outlive its use here.
void Runtime::setQuantization(const Quantization *q) {
    quantization = q;
    m_int8Weights.clear();
    m_int8Biases.clear();
    m_factors.clear();
}

dnnl::memory::data_type Runtime::typeOf(int blob, dnnl::memory::data_type otherwise) const {
    // With a quantisation set, the caller's fallback type is ignored.
    return quantization ? quantization->type(blob) : otherwise;
}

namespace {

// The memory cached for this layout, made by make() the first time.
template <typename Make>
dnnl::memory cachedInLayout(std::vector<Runtime::CachedWeights> &cache, const dnnl::memory::desc &md,
                            Make make) {
    for (auto &cached : cache)
        if (cached.md == md)
            return cached.mem;
    // make() runs before the entry is added, so if it throws the cache is unchanged and the next
    // request tries again.
    dnnl::memory mem = make();
    cache.push_back({md, mem});
    return mem;
}

// The key alone decides a hit and the values are not compared: a second call with the same key
// returns the first vector's memory, whatever it passes.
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
    // The dimensions are not part of the lookup, so a layer must be asked for with the same ones
    // each time.
    return cachedInLayout(m_weights[layerIndex], md,
                          [&] { return onednn::storeWeights(layer.weights.data(), md, dims, eng, strm); });
}

dnnl::memory Runtime::biasFor(const Layer &layer, int layerIndex) {
    return cachedVector(m_biases, layerIndex, layer.bias, eng);
}

dnnl::memory Runtime::derivedWeightsFor(int layerIndex, const std::vector<float> &values,
                                        const dnnl::memory::desc &md, const dnnl::memory::dims &dims) {
    return cachedInLayout(m_derivedWeights[layerIndex], md,
                          [&] { return onednn::storeWeights(values.data(), md, dims, eng, strm); });
}

namespace {

size_t elementCount(const dnnl::memory::dims &dims) {
    size_t count = 1;
    for (const dnnl::memory::dim d : dims)
        count *= size_t(d);
    return count;
}

} // namespace

// Finds or makes the weights for this layer, variant and layout. On a miss it takes the next
// stretch of the current block, then either queues the computation or does it at once.
dnnl::memory Runtime::transformedWeightsFor(int layerIndex, int variant, const dnnl::memory::desc &md,
                                            const dnnl::memory::dims &dims,
                                            const std::function<void(float *)> &values) {
    return cachedInLayout(m_transformedWeights[{layerIndex, variant}], md, [&] {
        constexpr size_t kBlockBytes = size_t(32) << 20;
        // Rounded up to 64 bytes so that the next weights in the block also start on a 64-byte
        // boundary: 100 bytes take 128.
        const size_t bytes = (md.get_size() + 63) / 64 * 64;
        // Weights that do not fit in the rest of the block start a new one, and the remainder
        // stays unused. A request above 32 MB gets a block of its own size. Earlier blocks are not
        // moved, as cached memories point into them.
        if (m_transformedBlocks.empty() || m_transformedUsed + bytes > m_transformedBlockBytes) {
            m_transformedBlockBytes = std::max(bytes, kBlockBytes);
            m_transformedBlocks.push_back(allocAligned(m_transformedBlockBytes));
            m_transformedUsed = 0;
        }
        void *at = static_cast<char *>(m_transformedBlocks.back()) + m_transformedUsed;
        m_transformedUsed += bytes;
        // Layouts that cannot be stored from an arbitrary thread are converted right away, even
        // while deferring.
        if (m_deferring && onednn::storesOnAnyThread(md)) {
            m_deferred.push_back({{layerIndex, variant}, values, dnnl::memory(md, eng, at), dims});
            return m_deferred.back().mem;
        }
        // The shared buffer grows to the largest layer seen and is then reused, saving an
        // allocation per layer.
        if (m_plain.size() < elementCount(dims))
            m_plain.resize(elementCount(dims));
        values(m_plain.data());
        return onednn::storeWeights(m_plain.data(), md, dims, eng, strm, at);
    });
}

void Runtime::fillDeferredWeights() {
    // Switched off first, so weights requested after this are computed immediately even if the
    // filling below throws.
    m_deferring = false;
    std::vector<DeferredWeights> deferred = std::move(m_deferred);
    m_deferred.clear();
    std::exception_ptr failure;
#pragma omp parallel
    {
        // One buffer per thread, as m_plain would be overwritten by several layers at once.
        std::vector<float> plain;
#pragma omp for schedule(dynamic)
        for (size_t k = 0; k < deferred.size(); ++k) {
            // An exception must not leave an OpenMP region, which would end the program. The first
            // one is kept for rethrowing and the remaining layers are still filled.
            try {
                plain.resize(elementCount(deferred[k].dims));
                deferred[k].values(plain.data());
                onednn::storeWeights(plain.data(), deferred[k].mem.get_desc(), deferred[k].dims, eng, strm,
                                     deferred[k].mem.get_data_handle());
            } catch (...) {
                deferred[k].failed = true;
#pragma omp critical
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }
    if (!failure)
        return;
    // Weights that were never written must not be found by a later plan.
    for (const DeferredWeights &weights : deferred) {
        if (!weights.failed)
            continue;
        // The cached memory and the queued one are handles to the same oneDNN object, so comparing
        // them picks out exactly the unfilled entry, leaving the layer's other layouts in place.
        std::vector<CachedWeights> &cache = m_transformedWeights[weights.key];
        std::erase_if(cache, [&](const CachedWeights &cached) { return cached.mem == weights.mem; });
    }
    std::rethrow_exception(failure);
}

dnnl::memory Runtime::derivedBiasFor(int layerIndex, const std::vector<float> &values) {
    return cachedVector(m_derivedBiases, layerIndex, values, eng);
}

dnnl::memory Runtime::int8WeightsFor(int layerIndex, const dnnl::memory::desc &md,
                                     const dnnl::memory::dims &dims) {
    // Needs a quantisation to be set: it is read without a check on a miss.
    return cachedInLayout(m_int8Weights[layerIndex], md, [&] {
        return onednn::storeInt8Weights(quantization->convolution(layerIndex).weights.data(), md, dims, eng,
                                        strm);
    });
}

dnnl::memory Runtime::int8BiasFor(int layerIndex) {
    return cachedVector(m_int8Biases, layerIndex, quantization->convolution(layerIndex).bias, eng);
}

// The second number selects one of the convolution's sets of factors and is part of the key, so
// different sets of one layer are cached apart.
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
