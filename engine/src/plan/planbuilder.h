// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Builds the plan for one stretch of the model at one tile size. Each kind of node adds its
// own steps (NodeKind::plan, in plan/<kind>.cpp) with the shared bookkeeping here: which blob
// sits where, in which layout, converted once when a kernel asks for another layout, and when
// each piece of the working buffer is in use.

#include "graph.h"
#include "plan/layout.h"
#include "plan/plan.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::engine {

struct Runtime;

class PlanBuilder {
public:
    using Args = std::unordered_map<int, dnnl::memory>;

    // slot: the working buffer the plan runs in; logKernels prints each convolution's kernel.
    PlanBuilder(Runtime &runtime, const Graph &graph, const Part &part, int height, int width, int slot,
                bool logKernels);

    // Throws FusionUnsupported, dnnl::error or EngineError.
    std::unique_ptr<Plan> build();

    // For the kinds' steps.
    Runtime &runtime() const { return m_runtime; }
    const Graph &graph() const { return m_graph; }
    const Model &model() const { return m_model; }
    const Layout &layout() const { return m_layout; }
    bool logKernels() const { return m_logKernels; }
    // A blob of the given shape in the layout and type another blob is stored in.
    dnnl::memory::desc inLayoutOf(int blob, const Shape &shape) const;
    Bound view(const dnnl::memory::desc &md, int storage, size_t offset);
    // The blob as it is stored.
    Bound blobRef(int blob);
    // The blob in the wanted layout, converting it once if it is stored otherwise (between fp32
    // and int8 through the blob's scales).
    Bound ensure(int blob, const dnnl::memory::desc &md);
    // A step reading and writing the given storages.
    void addStep(dnnl::primitive primitive, Args args, std::initializer_list<int> storages);
    // The same for a kernel of our own, which reads its tensors from args when it runs.
    void addStep(std::function<void(const Args &)> work, Args args, std::initializer_list<int> storages);
    void addCopy(const Bound &from, const Bound &to);
    // A step of the engine's own, counted under kind in the profile; it reads the bound memories'
    // handles when it runs.
    void addHostStep(std::function<void()> work, const std::string &kind,
                     std::initializer_list<int> storages);
    // A tensor of the plan's own, not a blob, alive from the step that first touches it to the last.
    Bound temporary(const dnnl::memory::desc &md);
    // Points the primitive at the shared scratch buffer, if it needs one.
    void addScratch(Args &args, const dnnl::memory::desc &md);
    // Marks a storage as in use at a step.
    void touch(int storage, int step);
    int lastStep() const { return int(m_plan->steps.size()) - 1; }
    // The row a node's steps start from (rowPhases).
    int rowPhase(int node);
    // Claims a slot of a joined buffer for one copy into it: false when one was added already.
    bool claimSlot(const Place &slot) { return m_filledSlots.insert({slot.storage, slot.offset}).second; }

private:
    void finish();
    int newStorage(size_t bytes);

    Runtime &m_runtime;
    const Graph &m_graph;
    const Model &m_model;
    const Part m_part;
    const bool m_logKernels;
    Layout m_layout;
    std::unique_ptr<Plan> m_plan;
    int m_node = -1; // the node whose steps are being added
    // Each blob in the layouts it was converted to.
    std::vector<std::vector<std::pair<dnnl::memory::desc, Bound>>> m_converted;
    // Slots of joined buffers already written by a copy.
    std::set<std::pair<int, size_t>> m_filledSlots;
    std::vector<int> m_phases; // made on first use
};

} // namespace corvane::engine
