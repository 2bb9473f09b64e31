// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The band schedule of a streamed run: which rows every node computes in each band, and which
// rows every blob keeps. Each blob keeps only the rows its consumers still need (a 3x3
// convolution one row above the next one it computes; a residual sum or a concatenation the
// rows its other, deeper input has not reached yet), so every row of every layer is computed
// exactly once. Run once without computing to size the buffers, then for real.

#include "graph.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace corvane::engine {

class LayerProfile;
struct Runtime;

// How rows of a node's result map to rows of one of its inputs: the input enlarged `factor`
// times by repeating rows, then read through a kernel `kernel` rows high whose first row lies
// `pad` rows above the output row.
struct RowReach {
    int factor = 1;
    int kernel = 1;
    int pad = 0;

    // The rows [first, end) of an input inputHeight rows high that output rows [a, b) read.
    std::pair<int, int> rowsRead(int inputHeight, int a, int b) const {
        const int enlarged = inputHeight * factor;
        const int lo = std::clamp(a - pad, 0, enlarged), hi = std::clamp(b - pad + kernel - 1, 0, enlarged);
        return {lo / factor, std::min(inputHeight, (hi + factor - 1) / factor)};
    }
    // The output rows that can be computed once the input holds its first `done` rows.
    int rowsAllowed(int done) const { return std::max(0, done * factor + pad - kernel + 1); }
};

struct RowUse {
    int blob = -1;
    RowReach reach;
};

// The rows of one blob a streamed run holds, channels-last: a run of rows is then a dense
// tensor of its own, which oneDNN's kernels take as it is.
struct BlobRows {
    int c = 0, h = 0, w = 0;
    dnnl::memory::data_type type = dnnl::memory::data_type::f32;
    size_t rowBytes = 0;
    int lo = 0, hi = 0; // rows held: [lo, hi)
    int cap = 0;        // most rows ever held
    int most = 0;       // most rows one step adds
    int first = 0;      // the row at the buffer's start
    size_t ring = 0;    // a ring of this many bytes, mapped twice in a row; 0: a plain buffer
    char *base = nullptr;
    char *row(int y) const {
        return ring ? base + size_t(y) * rowBytes % ring : base + size_t(y - first) * rowBytes;
    }
    dnnl::memory::desc md(int rows) const;
};

// For each node that computes its rows in steps (NodeKind::rowStep), the row its steps are
// counted from, modulo the step; 0 for the other nodes. A layer's result lags its input by the
// rows its kernels read below an output row; the steps of each node end where the rows of its
// inputs arrive in a run fed whole steps, so that a node computing in steps lags no more than
// one computing row by row would. The rows a step covers depend on the graph alone: the same
// in whole-image plans and in streamed runs of any band height.
std::vector<int> rowPhases(const Graph &graph, const Runtime &runtime);

class Schedule {
public:
    Schedule(const Graph &graph, const std::vector<Shape> &shapes, const Runtime &runtime);

    std::vector<BlobRows> &blobs() { return m_blobs; }
    // Times the moves of rows kept after each band into profile (none: not timed).
    void setProfile(LayerProfile *profile) { m_profile = profile; }
    // Takes the buffer sizes a dry run of the same schedule found.
    void sizeLike(const Schedule &dryRun);

    // Runs the schedule with input bands of bandRows: step(k, a, b) computes node k's rows
    // [a, b) (k = -1: the input's), out(a, b) takes the result's. move: keep the rows held in
    // plain buffers at their buffer's start (false for a dry run, or with rings).
    using Step = std::function<void(int k, int a, int b)>;
    using Out = std::function<void(int a, int b)>;
    void walk(int bandRows, bool move, const Step &step, const Out &out);
    // The same without computing anything: sizes the buffers.
    void dryRun(int bandRows);

private:
    bool finished() const;
    // The first row of the blob any consumer still reads.
    int keepFrom(int blob) const;
    // Drops rows nobody reads any more. The rows still held move to the buffer's start when the
    // next step's rows would not fit after them.
    void release(bool move);
    // The rows node k computes now: [done, end).
    std::pair<int, int> next(int k, int bandRows) const;
    void produced(int blob, int end);

    const Graph &m_graph;
    std::vector<int> m_done;
    std::vector<BlobRows> m_blobs;
    std::vector<std::vector<std::pair<int, RowReach>>> m_consumers;
    std::vector<std::vector<RowUse>> m_uses;
    std::vector<int> m_steps;  // rows each node computes at a time (NodeKind::rowStep)
    std::vector<int> m_phases; // and where its steps start (rowPhases)
    struct Move {
        char *to;
        const char *from;
        size_t bytes;
    };
    std::vector<Move> m_moves;
    LayerProfile *m_profile = nullptr;
};

} // namespace corvane::engine
