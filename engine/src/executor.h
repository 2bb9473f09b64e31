#pragma once

#include "graph.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace corvane::engine {

enum class Precision { F32, BF16 };

const char *precisionName(Precision precision);
// True when oneDNN has fast bf16 convolutions on this CPU (AVX512-BF16 or AMX).
bool bf16Available();

// Runs a model on planar RGB tiles with oneDNN. A plan (primitives and a memory layout) is built
// once per tile size and reused; all plans share one working buffer.
class Executor {
public:
    Executor(const Model &model, Precision precision, bool verbose = false);
    ~Executor();
    Executor(const Executor &) = delete;
    Executor &operator=(const Executor &) = delete;

    const Graph &graph() const { return *m_graph; }
    Precision precision() const { return m_precision; }
    int scale() const { return m_graph->scale(); }

    // Bytes of working memory one tile of this size is expected to need.
    size_t estimateBytes(int height, int width) const;

    // input: [3][height][width] floats in 0..1; output: [3][scale*height][scale*width].
    void run(const float *input, int height, int width, float *output);

    // Multiply-accumulate count of one run at this size (for speed figures).
    double macs(int height, int width) const;

private:
    struct Plan;
    struct Impl;
    Plan &planFor(int height, int width);

    const Model &m_model;
    Precision m_precision;
    bool m_verbose;
    std::unique_ptr<Graph> m_graph;
    std::unique_ptr<Impl> m_impl;
    std::map<std::pair<int, int>, std::unique_ptr<Plan>> m_plans;
};

} // namespace corvane::engine
