// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A built plan: the primitives of one stretch of the model at one tile size, and where each
// of their tensors lives in the shared working buffer.

#include <oneapi/dnnl/dnnl.hpp>

#include <climits>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::engine {

// A stretch of the working buffer, alive from step first to step last.
struct Storage {
    size_t bytes = 0;
    int first = INT_MAX;
    int last = -1;
    size_t offset = 0; // in the working buffer
};

struct Place {
    int storage = -1;
    size_t offset = 0;
    bool operator==(const Place &) const = default;
};

// Lays storages out in one buffer: those alive at the same time never overlap. Returns the
// buffer's size.
size_t assignOffsets(std::vector<Storage> &storages);

// A memory object bound to a place in the working buffer: it points there once the buffer is
// allocated.
struct Bound {
    dnnl::memory mem;
    int storage = -1;
    size_t offset = 0;
};

struct Plan {
    struct Step {
        dnnl::primitive prim;
        std::unordered_map<int, dnnl::memory> args;
        std::function<void()> host; // run instead of a primitive: work of the engine's own
        std::string kind;           // for the profile: the layer kind, or "reorder" for a conversion
        double flops = 0;
    };
    std::vector<Step> steps;
    std::vector<Bound> bound;
    std::vector<dnnl::memory> scratchUsers;
    std::vector<Storage> storages;
    size_t arenaBytes = 0;
    size_t scratchBytes = 0;
    Place input, output;
    dnnl::memory inputMem, outputMem;
    int outH = 0, outW = 0;
    int slot = 0; // which working buffer
    void *boundArena = nullptr;
    void *boundScratch = nullptr;
};

} // namespace corvane::engine
