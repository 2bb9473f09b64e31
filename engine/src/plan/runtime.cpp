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
    slotTag = actTag;
    slotBlock = block;
    // With bf16, oneDNN's blocked kernels run the joined layers as fast as its channels-last
    // ones (measured), so the copies of the concatenations are the thing to save. With fp32
    // the channels-last kernels are faster by more than the copies cost.
    if (block == 0 && act == dnnl::memory::data_type::bf16) {
        slotTag = dnnl::memory::format_tag::nChw16c;
        slotBlock = 16;
    }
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

} // namespace corvane::engine
