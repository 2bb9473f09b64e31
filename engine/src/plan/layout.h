// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where each blob of a stretch of the model lives: its layout and its place in the working
// buffer. Shared by the plan builder and the memory estimate, so that both agree.

#include "graph.h"
#include "plan/plan.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <cstddef>
#include <map>
#include <vector>

namespace corvane::engine {

struct Runtime;

struct Layout {
    std::vector<Shape> shapes;
    std::vector<dnnl::memory::desc> mds;
    std::vector<bool> computed;
    std::vector<Place> places;
    std::vector<Storage> storages;
    std::vector<bool> concatInPlace; // per node: every input already sits in its slot
    std::vector<bool> joinedInSlots; // per node: a concatenation whose inputs have slots in its buffer
    // Joined buffers are either in blocks of channels (slotBlock > 0: a slot is a run of whole
    // planes) or channels-last (a slot is a run of channels in every pixel, which holds as many
    // channels as the buffer's widest join: joinedChannels, by storage).
    int slotBlock = 0;
    dnnl::memory::format_tag slotTag = dnnl::memory::format_tag::nhwc; // with blocks
    size_t eltSize = 4;
    std::map<int, int> joinedChannels;

    int newStorage(size_t bytes) {
        storages.push_back({bytes});
        return int(storages.size() - 1);
    }
    // Bytes from a joined blob's slot to the one `channels` channels further on.
    size_t slotBytes(const Shape &joined, int channels) const {
        return slotBlock > 0 ? size_t(channels) * joined.h * joined.w * eltSize : size_t(channels) * eltSize;
    }
    // A blob of this shape stored in a slot of the storage's joined buffer.
    dnnl::memory::desc slotDesc(int storage, const Shape &shape, dnnl::memory::data_type type) const;
};

Layout planLayout(const Graph &graph, const Part &part, int height, int width, const Runtime &runtime);

} // namespace corvane::engine
