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

    // The layout oneDNN picks for a typical convolution's output becomes every activation's.
    void chooseLayout();
    // A layer's weights in the layout a kernel asks for, converted once per layout.
    dnnl::memory weightsFor(const Layer &layer, int layerIndex, const dnnl::memory::desc &md,
                            const dnnl::memory::dims &dims);
    dnnl::memory biasFor(const Layer &layer, int layerIndex);
    // Weights another algorithm derives from a layer's (variant tells them apart), written by
    // values() as plain row-major floats of the given dimensions, in the layout a kernel asks
    // for, made and converted once per layout.
    dnnl::memory derivedWeightsFor(int layerIndex, int variant, const dnnl::memory::desc &md,
                                   const dnnl::memory::dims &dims,
                                   const std::function<void(float *)> &values);

private:
    struct CachedWeights {
        dnnl::memory::desc md;
        dnnl::memory mem;
    };
    std::map<int, std::vector<CachedWeights>> m_weights;
    std::map<std::pair<int, int>, std::vector<CachedWeights>> m_derived;
    // The derived weights live in large blocks of allocAligned() memory, one after the other.
    std::vector<void *> m_derivedBlocks;
    size_t m_derivedUsed = 0, m_derivedBlockBytes = 0;
    std::vector<float> m_plain; // values() writes here, for one layer at a time
    std::map<int, dnnl::memory> m_biases;
};

} // namespace corvane::engine
