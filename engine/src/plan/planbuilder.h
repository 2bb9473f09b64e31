#pragma once

// Builds the plan for one stretch of the model at one tile size: one method per kind of node,
// each in a file of its own (convolution.cpp, concat.cpp, ...), on top of the shared
// bookkeeping here (which blob sits where, in which layout, converted once when a kernel asks
// for another layout, and when each piece of the working buffer is in use).

#include "graph.h"
#include "plan/layout.h"
#include "plan/plan.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <initializer_list>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::engine {

struct Runtime;

// Thrown when oneDNN has no real kernel for a convolution with merged tensor operands: the
// graph is then rebuilt without merging them.
struct FusionUnsupported {};

class PlanBuilder {
public:
    // slot: the working buffer the plan runs in; logKernels prints each convolution's kernel.
    PlanBuilder(Runtime &runtime, const Graph &graph, const Part &part, int height, int width, int slot,
                bool logKernels);

    // Throws FusionUnsupported, dnnl::error or EngineError.
    std::unique_ptr<Plan> build();

private:
    using Args = std::unordered_map<int, dnnl::memory>;
    // A memory object bound to a place in the working buffer.
    struct Ref {
        dnnl::memory mem;
        int storage;
        size_t offset;
    };

    void addConvolution(const Node &node);
    void addConcat(int index, const Node &node);
    void addSum(const Node &node);
    void addBinary(const Node &node);
    void addEltwise(const Node &node);
    void addPRelu(const Node &node);
    void addNearest(const Node &node);
    void addPixelShuffle(const Node &node);
    void finish();

    // A blob of the given shape in the layout (not the type) that another blob is stored in.
    dnnl::memory::desc inLayoutOf(int blob, const Shape &shape) const;
    Ref view(const dnnl::memory::desc &md, int storage, size_t offset);
    void touch(int storage, int step);
    int newStorage(size_t bytes);
    // The blob as it is stored.
    Ref blobRef(int blob);
    // The blob in the wanted layout, converting it once if it is stored otherwise.
    Ref ensure(int blob, const dnnl::memory::desc &md);
    void addStep(dnnl::primitive primitive, Args args, std::initializer_list<int> storages);
    void addCopy(const Ref &from, const Ref &to);
    // Points the primitive at the shared scratch buffer, if it needs one.
    void addScratch(Args &args, const dnnl::memory::desc &md);
    int lastStep() const { return int(m_plan->steps.size()) - 1; }

    Runtime &m_runtime;
    const Graph &m_graph;
    const Model &m_model;
    const Part m_part;
    const bool m_logKernels;
    Layout m_layout;
    std::unique_ptr<Plan> m_plan;
    int m_node = -1; // the node whose steps are being added
    // Each blob in the layouts it was converted to.
    std::vector<std::vector<std::pair<dnnl::memory::desc, Ref>>> m_converted;
    // Slots of joined buffers already written by a copy.
    std::set<std::pair<int, size_t>> m_filledSlots;
};

} // namespace corvane::engine
