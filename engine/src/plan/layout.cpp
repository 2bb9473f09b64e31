// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/layout.h"

#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/runtime.h"

#include <algorithm>
#include <map>
#include <span>

namespace corvane::engine {

using dnnl::memory;
using tag = memory::format_tag;
using dt = memory::data_type;

namespace {

constexpr size_t kAlign = 64;

// Rounds up to a multiple of kAlign: 1 and 64 become 64, 65 becomes 128, and 0 stays 0.
size_t alignUp(size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
}

// A part whose channels do not fill its last block would make the next one start inside that
// block. With blocks of 16, parts of 32 and 48 channels fit, while 24 does not.
bool channelsFitBlocks(const Layout &layout, const Node &concat, int block) {
    return std::all_of(concat.inputs.begin(), concat.inputs.end(),
                       [&](int blob) { return layout.shapes[blob].c % block == 0; });
}

} // namespace

memory::desc Layout::slotDesc(int storage, const Shape &shape, dt type) const {
    if (slotBlock > 0)
        return onednn::tensorDesc(shape, type, slotTag);
    // In a joined buffer a pixel holds the channels of the whole join, not just this blob's. A
    // storage without an entry is the blob's own.
    const auto it = joinedChannels.find(storage);
    const memory::dim pixel = it != joinedChannels.end() ? it->second : shape.c;
    if (pixel == shape.c)
        return onednn::tensorDesc(shape, type, tag::nhwc);
    // Strides in the order batch, channel, row, column. A 16-channel part of a 48-channel join 64
    // pixels wide steps 48 elements per pixel and 3072 per row.
    return onednn::stridedDesc({1, shape.c, shape.h, shape.w}, type,
                               {pixel * shape.h * shape.w, 1, pixel * shape.w, pixel});
}

// Places the largest storages first, each in the lowest gap left by those alive at the same time,
// and returns the size of the buffer that holds them all. Storages with a negative last use or no
// bytes get no offset.
size_t assignOffsets(std::vector<Storage> &storages) {
    std::vector<int> order;
    for (size_t i = 0; i < storages.size(); ++i)
        if (storages[i].last >= 0 && storages[i].bytes > 0)
            order.push_back(int(i));
    // The stable sort keeps equal sizes in index order, so the same input always gives the same
    // offsets.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return storages[a].bytes > storages[b].bytes; });
    std::vector<int> placed;
    size_t total = 0;
    for (int index : order) {
        Storage &storage = storages[index];
        std::vector<std::pair<size_t, size_t>> busy;
        for (int other : placed) {
            const Storage &neighbour = storages[other];
            // Both ends of a lifetime are inclusive: a storage last used at step 5 and one first
            // used at step 5 must not overlap.
            if (neighbour.first <= storage.last && storage.first <= neighbour.last)
                busy.push_back({neighbour.offset, neighbour.offset + alignUp(neighbour.bytes)});
        }
        std::sort(busy.begin(), busy.end());
        size_t offset = 0;
        // Busy ranges may overlap each other, so offset only moves forward. With 0-128, 64-256 and
        // 512-640 busy, 256 bytes go to offset 256, just filling the gap up to 512.
        for (auto [begin, end] : busy) {
            if (offset + alignUp(storage.bytes) <= begin)
                break;
            offset = std::max(offset, end);
        }
        storage.offset = offset;
        total = std::max(total, offset + alignUp(storage.bytes));
        placed.push_back(index);
    }
    return total;
}

// Works in passes: a descriptor for every blob, slot layouts for blocked joins, the blobs that may
// be channel slices, the joins from last to first, and finally a storage of its own for each
// computed blob still without one.
Layout planLayout(const Graph &graph, const Part &part, int height, int width, const Runtime &runtime) {
    const dt act = runtime.act;
    const int block = runtime.slotBlock;
    Layout layout;
    layout.shapes = graph.inferShapes(height, width);
    const size_t blobs = layout.shapes.size();
    layout.mds.resize(blobs);
    layout.computed.assign(blobs, false);
    layout.places.resize(blobs);
    const std::span<const Node> nodes(graph.nodes().data() + part.begin, size_t(part.end - part.begin));
    // Indexed by a node's position in the whole graph, not within the part.
    layout.concatInPlace.assign(graph.nodes().size(), false);
    layout.joinedInSlots.assign(graph.nodes().size(), false);
    layout.slotBlock = block;
    layout.slotTag = runtime.slotTag;
    layout.eltSize = runtime.eltSize;

    auto actMd = [&](const Shape &shape) {
        return onednn::tensorDesc(shape, act, runtime.actTag);
    };
    auto slotMd = [&](const Shape &shape) {
        return onednn::tensorDesc(shape, act, runtime.slotTag);
    };
    const int in = part.in, out = part.out;
    // The graph's own input is planar f32 with three channels; a part that starts further in
    // receives its input in the activation layout.
    layout.mds[in] = in == graph.inputBlob()
                         ? onednn::tensorDesc({3, height, width}, dt::f32, tag::nchw)
                         : onednn::tensorDesc(layout.shapes[in], runtime.typeOf(in, act), runtime.actTag);
    layout.computed[in] = true;
    for (const Node &node : nodes) {
        const Shape &shape = layout.shapes[node.output];
        layout.computed[node.output] = true;
        layout.mds[node.output] =
            onednn::tensorDesc(shape, runtime.typeOf(node.output, resultType(graph, node, act)),
                               kindOf(node).resultTag(runtime, node));
    }

    if (block > 0) {
        for (const Node &node : nodes) {
            if (node.kind != Node::Kind::Concat || !channelsFitBlocks(layout, node, block))
                continue;
            // Only blobs still in the activation layout change to the slot layout. The part's
            // input and output keep their descriptors.
            for (int blob : node.inputs)
                if (blob != in && blob != out && layout.mds[blob] == actMd(layout.shapes[blob]))
                    layout.mds[blob] = slotMd(layout.shapes[blob]);
            if (node.output != out)
                layout.mds[node.output] = slotMd(layout.shapes[node.output]);
        }
    }

    // Channels-last, a slot is a run of channels in pixels that hold more: only a blob whose
    // writer and readers all work through such views can sit in one. The others are copied in.
    const bool channelsLast = block == 0 && runtime.actTag == tag::nhwc && !runtime.quantization;
    std::vector<bool> sliceable(blobs, false);
    if (channelsLast) {
        // One node that cannot work on channel slices rules out every blob it reads or writes,
        // including the operands of its post-ops.
        std::vector<bool> takes(blobs, true), written(blobs, false);
        for (const Node &node : nodes) {
            const bool slices = kindOf(node).takesChannelSlices(runtime, node);
            for (int blob : node.inputs)
                takes[blob] = takes[blob] && slices;
            for (const PostOp &op : node.post)
                if (op.blob >= 0)
                    takes[op.blob] = takes[op.blob] && slices;
            takes[node.output] = takes[node.output] && slices;
            written[node.output] = true;
        }
        // A blob no node of this part writes, such as the part's input, never qualifies.
        for (size_t blob = 0; blob < blobs; ++blob)
            sliceable[blob] = written[blob] && takes[blob];
    }
    auto joinsInSlots = [&](const Node &node) {
        if (node.kind != Node::Kind::Concat)
            return false;
        // With blocks the answer depends on channel counts alone; otherwise it also depends on
        // places assigned so far, so it is only meaningful during the backward walk below.
        if (block > 0)
            return channelsFitBlocks(layout, node, block);
        // A join that is itself a slot of a wider one is always laid out in it.
        return channelsLast && (layout.places[node.output].storage >= 0 ||
                                std::any_of(node.inputs.begin(), node.inputs.end(),
                                            [&](int blob) { return sliceable[blob]; }));
    };

    // Concatenations become free when their inputs are written straight into their slots. A
    // blob still needed after the joined buffer's last reader stays apart and is copied into its
    // slot: stored in the slot it would keep the whole joined buffer alive (the trunk of a
    // residual network would hold one for the network's whole length).
    if (block > 0 || channelsLast) {
        std::vector<int> lastUse(blobs, -1);
        for (int k = part.begin; k < part.end; ++k) {
            const Node &node = graph.nodes()[k];
            for (int blob : node.inputs)
                lastUse[blob] = std::max(lastUse[blob], k);
            for (const PostOp &op : node.post)
                if (op.blob >= 0)
                    lastUse[op.blob] = std::max(lastUse[op.blob], k);
        }
        // The part's output is needed after its last node, so its use is set one past that index.
        lastUse[out] = part.end;
        std::map<int, int> storageEnd;               // last reader of each joined buffer
        std::map<std::pair<int, size_t>, int> owner; // each slot only ever holds one blob
        // Goes backwards so that a wider join has its buffer and slots before the joins that feed
        // it are looked at.
        for (int k = part.end - 1; k >= part.begin; --k) {
            const Node &node = graph.nodes()[k];
            if (!joinsInSlots(node))
                continue;
            layout.joinedInSlots[k] = true;
            const int joined = node.output;
            const Shape &joinedShape = layout.shapes[joined];
            // A join shares a wider one's buffer only where each of its parts already has its
            // slot there, one after another: a slot nobody holds yet could overlap another's
            // channels or run past the buffer's pixels.
            auto slotsFit = [&](const Place &start) {
                // Walks the parts from the proposed start and requires each slot to be held by
                // exactly the blob that belongs there.
                size_t offset = start.offset;
                for (int blob : node.inputs) {
                    auto it = owner.find({start.storage, offset});
                    if (it == owner.end() || it->second != blob)
                        return false;
                    offset += layout.slotBytes(joinedShape, layout.shapes[blob].c);
                }
                return true;
            };
            if (layout.places[joined].storage < 0) {
                // Part of a longer concatenation already laid out: share its buffer.
                size_t before = 0;
                for (int blob : node.inputs) {
                    const Place place = layout.places[blob];
                    // A part's slot minus the channels before it is where this join would start.
                    // Parts of 16 and 32 channels already at channels 16 and 32 of a wider buffer
                    // put it at 16. The offset check keeps the unsigned subtraction from wrapping.
                    if ((block > 0 || sliceable[joined]) && place.storage >= 0 &&
                        storageEnd.count(place.storage) && place.offset >= before &&
                        slotsFit({place.storage, place.offset - before})) {
                        layout.places[joined] = {place.storage, place.offset - before};
                        layout.mds[joined] =
                            layout.slotDesc(place.storage, joinedShape, layout.mds[joined].data_type());
                        break;
                    }
                    before += layout.slotBytes(joinedShape, layout.shapes[blob].c);
                }
                if (layout.places[joined].storage < 0) {
                    layout.places[joined] = {layout.newStorage(layout.mds[joined].get_size()), 0};
                    // Recorded only for a new buffer: a join inside a wider one keeps the wider
                    // pixel, which slotDesc() needs for the strides.
                    layout.joinedChannels[layout.places[joined].storage] = joinedShape.c;
                }
            }
            const int storage = layout.places[joined].storage;
            int &end = storageEnd[storage];
            // Sharing a buffer can extend its life, so the latest reader over all the joins in it
            // counts.
            end = std::max(end, lastUse[joined]);
            size_t offset = layout.places[joined].offset;
            bool allInPlace = true;
            for (int blob : node.inputs) {
                const Place slot{storage, offset};
                // A slot may also be taken from the join itself: when this join sits in a wider
                // one, the wider one recorded it as owner of its starting offset, and its first
                // part begins at that same place.
                if (layout.places[blob].storage < 0 && blob != in && blob != out &&
                    (block > 0 || sliceable[blob]) && layout.mds[blob] == slotMd(layout.shapes[blob]) &&
                    lastUse[blob] <= end &&
                    (!owner.count({storage, offset}) || owner[{storage, offset}] == joined)) {
                    layout.places[blob] = slot;
                    layout.mds[blob] = layout.slotDesc(storage, layout.shapes[blob], act);
                    owner[{storage, offset}] = blob;
                }
                // Has no effect if the slot has an owner. Otherwise a blob that will be copied in
                // claims it too, so that no other blob is placed there.
                owner.emplace(std::make_pair(storage, offset), blob);
                // A blob joined twice can sit in only one of its slots, so such a join is not
                // fully in place.
                allInPlace = allInPlace && layout.places[blob] == slot;
                offset += layout.slotBytes(joinedShape, layout.shapes[blob].c);
            }
            layout.concatInPlace[k] = allInPlace;
        }
    }
    // Has to come last, since a negative storage is what marks a blob as not yet placed.
    for (size_t blob = 0; blob < blobs; ++blob)
        if (layout.computed[blob] && layout.places[blob].storage < 0)
            layout.places[blob] = {layout.newStorage(layout.mds[blob].get_size()), 0};
    return layout;
}

} // namespace corvane::engine
