// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where each blob of a stretch of the model lives: its layout and its place in the working
// buffer. Shared by the plan builder and the memory estimate, so that both agree.

#include "graph.h"
#include "plan/plan.h"

#include <oneapi/dnnl/dnnl.hpp>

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

    int newStorage(size_t bytes) {
        storages.push_back({bytes});
        return int(storages.size() - 1);
    }
};

Layout planLayout(const Graph &graph, const Part &part, int height, int width, const Runtime &runtime);

} // namespace corvane::engine
