// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the steps of one streamed run share: each blob's rows, the oneDNN runtime, one scratch
// buffer, and the state each kind of node keeps from band to band (kernels made once per
// shape, buffers), so that a kind's streamed step (plan/<kind>.cpp) needs nothing else.

#include "executor.h"
#include "stream/schedule.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace corvane::engine {

class NodeKind;
struct Runtime;

class StreamContext {
public:
    using Args = std::unordered_map<int, dnnl::memory>;

    StreamContext(Runtime &runtime, const Graph &graph, std::vector<BlobRows> &blobs);

    Runtime &runtime() const { return m_runtime; }
    const Model &model() const { return m_graph.model(); }
    BlobRows &blob(int index) const { return m_blobs[index]; }
    // Rows [a, b) of a blob as one tensor.
    dnnl::memory window(int blob, int a, int b) const;
    // The row a node's steps start from (rowPhases).
    int rowPhase(int node);

    void run(const dnnl::primitive &primitive, const Args &args);
    // Copies (and converts) from one memory to another of the same dimensions.
    void copy(const dnnl::memory &from, const dnnl::memory &to);
    // Points the primitive at the shared scratch buffer, if it needs one.
    void addScratch(Args &args, const dnnl::memory::desc &md);

    // The state a kind keeps for the whole run, made on first use.
    template <typename T> T &state(const NodeKind &kind) {
        std::shared_ptr<void> &slot = m_states[&kind];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T *>(slot.get());
    }
    // Makes a kernel. Making one is timed apart for the profile: it happens once per shape,
    // not once per band.
    template <typename Make> auto make(Make &&makeKernel) {
        const auto started = std::chrono::steady_clock::now();
        auto kernel = makeKernel();
        m_creation += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return kernel;
    }
    double creationSeconds() const { return m_creation; }

    // Input rows [a, b) from readRows into the input blob; result rows [a, b) out to writeRows.
    void readInput(const Executor::RowReader &readRows, int a, int b);
    void writeOutput(const Executor::RowWriter &writeRows, int a, int b);

private:
    Runtime &m_runtime;
    const Graph &m_graph;
    std::vector<BlobRows> &m_blobs;
    std::vector<char> m_scratch;
    std::vector<float> m_planar;
    std::map<const NodeKind *, std::shared_ptr<void>> m_states;
    double m_creation = 0;     // seconds spent making kernels
    std::vector<int> m_phases; // made on first use
};

} // namespace corvane::engine
