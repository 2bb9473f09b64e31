/*
 * Adds the steps that join blobs along the channels, trying the cheapest way first: no step when
 * the inputs already lie in place, then one copy per misplaced input, and finally a oneDNN concat
 * primitive.
 */
#include "plan/dnnl.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"

#include <algorithm>

namespace corvane::engine {

void PlanBuilder::addConcat(int index, const Node &node) {
    // The layout put every input straight into its slot: nothing left to do.
    if (m_layout.concatInPlace[index])
        return;
    Ref dst = blobRef(node.output);
    const Shape &outShape = m_layout.shapes[node.output];
    const Place outPlace = m_layout.places[node.output];
    const int block = m_runtime.slotBlock;
    // Each input must fill whole blocks to own a separate byte range of the output. With a block
    // of 16, inputs of 32 and 24 channels go to the primitive, because 24 leaves a block half
    // full.
    if (block > 0 && std::all_of(node.inputs.begin(), node.inputs.end(),
                                 [&](int blob) { return m_layout.shapes[blob].c % block == 0; })) {
        // Copy only the inputs that were not written into their slot, once: a slot holds the
        // same blob for every concatenation sharing the buffer.
        const size_t plane = size_t(outShape.h) * outShape.w * m_runtime.eltSize;
        size_t offset = outPlace.offset;
        for (int blob : node.inputs) {
            const Place slot{outPlace.storage, offset};
            if (!(m_layout.places[blob] == slot) &&
                m_filledSlots.insert({slot.storage, slot.offset}).second) {
                Ref src = blobRef(blob);
                Ref to = view(inLayoutOf(node.output, m_layout.shapes[blob]), slot.storage, slot.offset);
                addCopy(src, to);
            }
            // Advances even when the copy was skipped. A 32-channel input of 10x10 four-byte
            // elements moves it by 32 * 400 = 12800 bytes.
            offset += size_t(m_layout.shapes[blob].c) * plane;
        }
        return;
    }
    std::vector<dnnl::memory::desc> srcMds;
    Args args;
    std::vector<int> storages;
    for (size_t i = 0; i < node.inputs.size(); ++i) {
        Ref src = ensure(node.inputs[i], inLayoutOf(node.output, m_layout.shapes[node.inputs[i]]));
        srcMds.push_back(src.mem.get_desc());
        args[DNNL_ARG_MULTIPLE_SRC + int(i)] = src.mem;
        storages.push_back(src.storage);
    }
    dnnl::concat::primitive_desc pd = onednn::concat(m_runtime.eng, m_layout.mds[node.output], srcMds);
    args[DNNL_ARG_DST] = dst.mem;
    addScratch(args, pd.scratchpad_desc());
    addStep(dnnl::concat(pd), std::move(args), {dst.storage});
    // The step was registered with its output only, so its sources are marked as used here.
    for (int storage : storages)
        touch(storage, lastStep());
}

} // namespace corvane::engine
