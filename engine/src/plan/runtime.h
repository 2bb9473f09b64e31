// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every plan of one executor shares: the oneDNN engine and stream, the activation
// layout, the weights already converted for some layer's kernel, and the working buffers.

#include "graph.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace corvane::engine {

// Memory of at least `bytes`, 2 MB aligned and backed by huge pages where the kernel can: the
// first pass over a large buffer otherwise spends a good part of its time in page faults.
// Freed by std::free; throws EngineError when there is none.
void *allocAligned(size_t bytes);

class Quantization;

struct Runtime {
    dnnl::engine eng{dnnl::engine::kind::cpu, 0};
    dnnl::stream strm{eng};
    dnnl::memory::data_type act = dnnl::memory::data_type::f32;
    ConvAlgorithm conv = ConvAlgorithm::Auto;
    size_t eltSize = 4;
    dnnl::memory::format_tag actTag = dnnl::memory::format_tag::nchw;
    int block = 0;
    // Layout of the blobs that meet in concatenations: blocked by channels, so that each input
    // is a dense slice of the joined blob and can be written there directly.
    dnnl::memory::format_tag slotTag = dnnl::memory::format_tag::nchw;
    int slotBlock = 0;

    // Two working buffers: one for the whole model or its body, one for the bands of its tail,
    // which read the body's result while they run.
    void *arena[2] = {};
    size_t arenaBytes[2] = {};
    void *scratch = nullptr;
    size_t scratchBytes = 0;

    Runtime() = default;
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;
    ~Runtime();

    // With int8: how each blob is stored and each convolution computed; none otherwise.
    const Quantization *quantization = nullptr;

    // The layout oneDNN picks for a typical convolution's output becomes every activation's.
    void chooseLayout();
    // Takes another quantisation (of a rebuilt graph): the weights converted so far are dropped.
    void setQuantization(const Quantization *quantization);
    // The type a blob is stored in: its quantisation's with int8, otherwise the one given.
    dnnl::memory::data_type typeOf(int blob, dnnl::memory::data_type otherwise) const;
    // A layer's weights in the layout a kernel asks for, converted once per layout.
    dnnl::memory weightsFor(const Layer &layer, int layerIndex, const dnnl::memory::desc &md,
                            const dnnl::memory::dims &dims);
    dnnl::memory biasFor(const Layer &layer, int layerIndex);
    // The same for weights and a bias the graph derived from a layer's own (fold.h), one set per
    // layer.
    dnnl::memory derivedWeightsFor(int layerIndex, const std::vector<float> &values,
                                   const dnnl::memory::desc &md, const dnnl::memory::dims &dims);
    dnnl::memory derivedBiasFor(int layerIndex, const std::vector<float> &values);
    // Weights another convolution algorithm derives from a layer's (variant tells them apart),
    // written by values() as plain row-major floats of the given dimensions, in the layout a
    // kernel asks for, made and converted once per layout.
    // While deferring, values() runs later, in fillDeferredWeights(): it must not refer to
    // anything that dies before.
    dnnl::memory transformedWeightsFor(int layerIndex, int variant, const dnnl::memory::desc &md,
                                       const dnnl::memory::dims &dims,
                                       const std::function<void(float *)> &values);
    // A plan's transformed weights are computed together once it is built, a layer per thread:
    // one layer's are too small to share among the threads, and waking them for each costs
    // more than it saves. Ends deferring; throws what values() or storing throws.
    void deferTransformedWeights() { m_deferring = true; }
    void fillDeferredWeights();
    // The same for a convolution run in int8: its quantised weights and its bias in the
    // accumulator's units.
    dnnl::memory int8WeightsFor(int layerIndex, const dnnl::memory::desc &md, const dnnl::memory::dims &dims);
    dnnl::memory int8BiasFor(int layerIndex);
    // The rescaling factors of an int8 convolution's step as its operand
    // (onednn::kFactorsOperand).
    dnnl::memory factorsFor(int layerIndex, int factors);

    struct CachedWeights {
        dnnl::memory::desc md;
        dnnl::memory mem;
    };

private:
    std::map<int, std::vector<CachedWeights>> m_weights, m_derivedWeights;
    std::map<int, dnnl::memory> m_biases, m_derivedBiases;
    std::map<std::pair<int, int>, std::vector<CachedWeights>> m_transformedWeights;
    // The transformed weights live in large blocks of allocAligned() memory, one after the other.
    std::vector<void *> m_transformedBlocks;
    size_t m_transformedUsed = 0, m_transformedBlockBytes = 0;
    std::vector<float> m_plain; // values() writes here, for one layer at a time
    struct DeferredWeights {
        std::pair<int, int> key; // layer and variant
        std::function<void(float *)> values;
        dnnl::memory mem;
        dnnl::memory::dims dims;
        bool failed = false;
    };
    bool m_deferring = false;
    std::vector<DeferredWeights> m_deferred;
    std::map<int, std::vector<CachedWeights>> m_int8Weights;
    std::map<int, dnnl::memory> m_int8Biases;
    std::map<std::pair<int, int>, dnnl::memory> m_factors;
};

} // namespace corvane::engine
