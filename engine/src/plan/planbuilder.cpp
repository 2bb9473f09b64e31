// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/planbuilder.h"

#include "int8/quantization.h"
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/runtime.h"
#include "stream/schedule.h"

#include <algorithm>

namespace corvane::engine {

using dnnl::memory;

// Turns a range of graph nodes into a list of steps over one shared buffer. The constructor fixes
// the layout and moves its storages into the plan, so storage numbers in the layout's places index
// the plan's list from then on. build() lets the node kinds add steps; addStep() widens the
// lifetime of the storages it is given, and blobRef() and ensure() share one table of a blob's
// memories by layout. finish() then assigns offsets from those lifetimes. Memories carry no
// address until the buffer exists, and build() hands the plan away, so a builder serves once.
PlanBuilder::PlanBuilder(Runtime &runtime, const Graph &graph, const Part &part, int height, int width,
                         int slot, bool logKernels)
    : m_runtime(runtime), m_graph(graph), m_model(graph.model()), m_part(part), m_logKernels(logKernels),
      m_layout(planLayout(graph, part, height, width, runtime)), m_plan(std::make_unique<Plan>()) {
    m_plan->storages = std::move(m_layout.storages);
    m_plan->slot = slot;
    m_converted.resize(m_layout.shapes.size());
}

std::unique_ptr<Plan> PlanBuilder::build() {
    const auto &nodes = m_graph.nodes();
    m_runtime.deferTransformedWeights();
    try {
        for (int k = m_part.begin; k < m_part.end; ++k) {
            // addStep() reads m_node to label the step and count its flops, so it must be set
            // before the kind adds anything.
            m_node = k;
            kindOf(nodes[k]).plan(*this, k, nodes[k]);
        }
    } catch (...) {
        // The weights made so far stay cached for the next plan: they are filled all the same.
        m_runtime.fillDeferredWeights();
        throw;
    }
    m_runtime.fillDeferredWeights();
    // With no current node, a conversion that finish() adds for the result is counted as "reorder"
    // and not charged to the last layer.
    m_node = -1;
    finish();
    return std::move(m_plan);
}

void PlanBuilder::finish() {
    Plan &plan = *m_plan;
    // The result leaves as planar floats; the body's result stays as it is for the tail.
    const Shape &outShape = m_layout.shapes[m_part.out];
    Bound input = blobRef(m_part.in);
    Bound output = m_part.out == m_graph.outputBlob()
                       ? ensure(m_part.out, onednn::tensorDesc(outShape, memory::data_type::f32,
                                                               memory::format_tag::nchw))
                       : blobRef(m_part.out);
    // The input must hold its data before the first step runs, even if a later step is the first
    // to read it.
    touch(input.storage, 0);
    // One past the last step: with steps 0 to 4 the output lives until 5, so no storage used by
    // the final step can share its place. The count is taken after ensure(), which may have added
    // a conversion.
    touch(output.storage, int(plan.steps.size()));
    plan.input = {input.storage, input.offset};
    plan.output = {output.storage, output.offset};
    plan.inputMem = input.mem;
    plan.outputMem = output.mem;
    plan.outH = outShape.h;
    plan.outW = outShape.w;
    // Must come last: offsets follow from the lifetimes, and a later touch() or new storage would
    // not be reflected in them.
    plan.arenaBytes = assignOffsets(plan.storages);
}

memory::desc PlanBuilder::inLayoutOf(int blob, const Shape &shape) const {
    const memory::data_type type = m_layout.mds[blob].data_type();
    // The stored layout is recognised by rebuilding the blob's descriptor with the slot tag and
    // comparing; a blob that does not match is taken to be in the activation layout.
    const bool slot =
        m_layout.mds[blob] == onednn::tensorDesc(m_layout.shapes[blob], type, m_runtime.slotTag);
    return onednn::tensorDesc(shape, type, slot ? m_runtime.slotTag : m_runtime.actTag);
}

Bound PlanBuilder::view(const memory::desc &md, int storage, size_t offset) {
    // Created without a buffer. The copy kept in the plan's bound list and the one returned share
    // the same underlying oneDNN object, so setting the address through the list also reaches the
    // step arguments.
    memory mem(md, m_runtime.eng, DNNL_MEMORY_NONE);
    m_plan->bound.push_back({mem, storage, offset});
    return Bound{mem, storage, offset};
}

void PlanBuilder::touch(int storage, int step) {
    Storage &used = m_plan->storages[storage];
    // A new storage starts at first = INT_MAX and last = -1, so its first touch sets both; touches
    // at steps 3 and 7 give the range 3 to 7.
    used.first = std::min(used.first, step);
    used.last = std::max(used.last, step);
}

int PlanBuilder::newStorage(size_t bytes) {
    m_plan->storages.push_back({bytes});
    return int(m_plan->storages.size() - 1);
}

Bound PlanBuilder::blobRef(int blob) {
    for (auto &[md, ref] : m_converted[blob])
        if (md == m_layout.mds[blob])
            return ref;
    Bound ref = view(m_layout.mds[blob], m_layout.places[blob].storage, m_layout.places[blob].offset);
    // Entered under its own descriptor, so later calls for this blob get the same memory and
    // ensure() finds it like a converted one.
    m_converted[blob].push_back({m_layout.mds[blob], ref});
    return ref;
}

Bound PlanBuilder::ensure(int blob, const memory::desc &md) {
    for (auto &[have, ref] : m_converted[blob])
        if (have == md)
            return ref;
    Bound src = blobRef(blob);
    if (m_layout.mds[blob] == md)
        return src;
    // The conversion becomes a step at this point of the plan and its copy is reused afterwards,
    // so the blob must be completely written by earlier steps.
    Bound dst = temporary(md);
    const bool fromInt8 = isInt8Type(m_layout.mds[blob].data_type()), toInt8 = isInt8Type(md.data_type());
    // Scales matter only when crossing between float and int8; a change of layout within either
    // family is a plain copy.
    if (m_runtime.quantization && fromInt8 != toInt8) {
        const auto scales = m_runtime.quantization->conversionScales(blob, m_layout.mds[blob].data_type());
        addStep(onednn::scaledReorder(src.mem, dst.mem, scales),
                {{DNNL_ARG_FROM, src.mem}, {DNNL_ARG_TO, dst.mem}}, {src.storage, dst.storage});
    } else {
        addCopy(src, dst);
    }
    m_converted[blob].push_back({md, dst});
    return dst;
}

void PlanBuilder::addStep(dnnl::primitive primitive, Args args, std::initializer_list<int> storages) {
    const int index = int(m_plan->steps.size());
    // Storages missing from this list get no lifetime for the step, and assignOffsets() could then
    // place another live tensor over them.
    for (int storage : storages)
        touch(storage, index);
    Plan::Step step{std::move(primitive), std::move(args), {}, 0, {}};
    const NodeKind *kind = m_node >= 0 ? &kindOf(m_graph.nodes()[m_node]) : nullptr;
    // A reorder counts as a conversion unless the node's own work is a copy, as with a pixel
    // shuffle. The primitive is tested first because host steps carry an empty one, which has no
    // kind to ask for.
    if (!kind || (step.prim && step.prim.get_kind() == dnnl::primitive::kind::reorder && !kind->isCopy())) {
        step.kind = "reorder";
    } else {
        const Node &node = m_graph.nodes()[m_node];
        const Shape &out = m_layout.shapes[node.output];
        // The flag tells the kind whether its output is taller than the model's input: 128 rows
        // from a 64-row input gives true.
        step.kind = kind->label(node, out.h > m_layout.shapes[m_graph.inputBlob()].h);
        step.flops = kind->flops(node, out.h, out.w);
    }
    m_plan->steps.push_back(std::move(step));
}

void PlanBuilder::addStep(std::function<void(const Args &)> work, Args args,
                          std::initializer_list<int> storages) {
    addStep(dnnl::primitive(), std::move(args), storages);
    m_plan->steps.back().work = std::move(work);
}

int PlanBuilder::rowPhase(int node) {
    if (m_phases.empty())
        m_phases = rowPhases(m_graph, m_runtime);
    return m_phases[node];
}

void PlanBuilder::addCopy(const Bound &from, const Bound &to) {
    addStep(onednn::reorder(from.mem, to.mem), {{DNNL_ARG_FROM, from.mem}, {DNNL_ARG_TO, to.mem}},
            {from.storage, to.storage});
}

void PlanBuilder::addHostStep(std::function<void()> work, const std::string &kind,
                              std::initializer_list<int> storages) {
    addStep([work = std::move(work)](const Args &) { work(); }, {}, storages);
    // addStep() has filled in the current node's label and flops; the caller's kind and zero flops
    // replace them.
    m_plan->steps.back().kind = kind;
    m_plan->steps.back().flops = 0;
}

Bound PlanBuilder::temporary(const memory::desc &md) {
    return view(md, newStorage(md.get_size()), 0);
}

void PlanBuilder::addScratch(Args &args, const memory::desc &md) {
    if (md.get_size() == 0)
        return;
    // Steps share one scratch buffer sized for the largest need: 3 MB and 5 MB make 5 MB, not 8.
    // Nothing left in it can be relied on by a later step.
    m_plan->scratchBytes = std::max(m_plan->scratchBytes, md.get_size());
    memory mem(md, m_runtime.eng, DNNL_MEMORY_NONE);
    m_plan->scratchUsers.push_back(mem);
    args[DNNL_ARG_SCRATCHPAD] = mem;
}

} // namespace corvane::engine
