// SPDX-License-Identifier: GPL-3.0-or-later
#include "stream/schedule.h"

#include "errors.h"
#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/runtime.h"
#include "profile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace corvane::engine {

using dnnl::memory;

// Works out band by band which rows each node computes and which rows each blob holds. Each round
// of walk() drops unread rows with release(), takes an input band, then lets the nodes in graph
// order compute what next() allows, while produced() updates the counters both rely on. The nodes
// must come after those that make their inputs, as rowPhases() reads lags already found. A dry run
// takes the same path with empty callbacks and leaves the sizes that sizeLike() hands to the real
// run's schedule.
memory::desc BlobRows::md(int rows) const {
    return onednn::tensorDesc({c, rows, w}, type, memory::format_tag::nhwc);
}

namespace {

// Rounds down to a multiple of step.
int64_t floorTo(int64_t value, int step) {
    // Division truncates towards zero, so negative values are rounded by hand: -5 with step 4
    // gives -8, not -4.
    return (value >= 0 ? value / step : -((-value + step - 1) / step)) * step;
}

} // namespace

std::vector<int> rowPhases(const Graph &graph, const Runtime &runtime) {
    const auto &nodes = graph.nodes();
    // Rows each blob lags the input in its own rows, in a run fed whole steps.
    std::vector<int64_t> lag(graph.model().blobNames.size(), 0);
    std::vector<int> phases(nodes.size(), 0);
    for (size_t k = 0; k < nodes.size(); ++k) {
        const NodeKind &kind = kindOf(nodes[k]);
        int64_t rows = 0;
        // The input that lags most decides. A kernel of 3 with pad 1 on an input lagging 2 rows
        // gives 2 + 3 - 1 - 1 = 3.
        for (const RowUse &use : kind.uses(nodes[k]))
            rows = std::max(rows, use.reach.factor * lag[use.blob] + use.reach.kernel - 1 - use.reach.pad);
        lag[nodes[k].output] = rows;
        const int step = kind.rowStep(runtime, nodes[k]);
        // The remainder of -rows, kept in [0, step). With a lag of 3 and a step of 4 it is -3 + 4
        // = 1: steps end at rows 1, 5, 9, just where inputs of 4, 8, 12 rows allow.
        if (step > 1)
            phases[k] = int(-rows - floorTo(-rows, step));
    }
    return phases;
}

Schedule::Schedule(const Graph &graph, const std::vector<Shape> &shapes, const Runtime &runtime)
    : m_graph(graph), m_done(shapes.size(), 0), m_blobs(shapes.size()) {
    for (size_t b = 0; b < shapes.size(); ++b) {
        BlobRows &blob = m_blobs[b];
        blob.c = shapes[b].c;
        blob.h = shapes[b].h;
        blob.w = shapes[b].w;
        blob.type = runtime.act;
    }
    for (const Node &node : graph.nodes())
        m_blobs[node.output].type = resultType(graph, node, runtime.act);
    // The runtime has the last word on types, after the nodes' own; rowBytes depends on the
    // outcome and so comes after.
    for (size_t b = 0; b < shapes.size(); ++b)
        m_blobs[b].type = runtime.typeOf(int(b), m_blobs[b].type);
    for (BlobRows &blob : m_blobs)
        blob.rowBytes = size_t(blob.c) * blob.w * memory::data_type_size(blob.type);
    m_consumers.resize(shapes.size());
    m_phases = rowPhases(graph, runtime);
    const auto &nodes = graph.nodes();
    for (size_t k = 0; k < nodes.size(); ++k) {
        m_uses.push_back(kindOf(nodes[k]).uses(nodes[k]));
        m_steps.push_back(kindOf(nodes[k]).rowStep(runtime, nodes[k]));
        for (const RowUse &use : m_uses.back())
            m_consumers[use.blob].push_back({int(k), use.reach});
    }
}

// Copies only the sizes, so rows held and progress stay at the start. Both schedules must have the
// same blobs in the same order.
void Schedule::sizeLike(const Schedule &dryRun) {
    for (size_t b = 0; b < m_blobs.size(); ++b) {
        m_blobs[b].most = dryRun.m_blobs[b].most;
        m_blobs[b].cap = dryRun.m_blobs[b].cap;
    }
}

bool Schedule::finished() const {
    return m_done[m_graph.outputBlob()] >= m_blobs[m_graph.outputBlob()].h;
}

int Schedule::keepFrom(int blob) const {
    // Starting from hi means that a blob without unfinished consumers keeps nothing.
    int keep = m_blobs[blob].hi;
    for (const auto &[k, reach] : m_consumers[blob]) {
        const Node &node = m_graph.nodes()[k];
        const int d = m_done[node.output];
        // The next output row is enough to look at, since later rows never start reading higher
        // up. With a kernel of 3, pad 1 and 4 rows done, row 3 is the first still needed.
        if (d < m_blobs[node.output].h)
            keep = std::min(keep, reach.rowsRead(m_blobs[blob].h, d, d + 1).first);
    }
    return keep;
}

void Schedule::release(bool move) {
    const auto started = std::chrono::steady_clock::now();
    m_moves.clear();
    for (size_t b = 0; b < m_blobs.size(); ++b) {
        BlobRows &blob = m_blobs[b];
        // Result rows went to out as soon as they were computed, so none are kept.
        const int keep = int(b) == m_graph.outputBlob() ? blob.hi : keepFrom(int(b));
        blob.lo = std::max(blob.lo, keep);
        // Moves only when another step of the largest size would not fit: with cap 6, most 4 and 3
        // rows used from the buffer's start, 3 + 4 > 6. Rings wrap instead.
        if (!move || blob.ring || blob.hi - blob.first + blob.most <= blob.cap)
            continue;
        if (blob.hi > blob.lo)
            m_moves.push_back({blob.base, blob.row(blob.lo), size_t(blob.hi - blob.lo) * blob.rowBytes});
        // Set after the move is noted, because row() finds the source through the old first.
        blob.first = blob.lo;
    }
    // Nearly every blob keeps a row or two after each band: a few hundred small moves. On
    // one thread they took 7 to 9% of a streamed run (1500 x 300, bf16, either model);
    // spread over the threads, half that.
    const int64_t count = int64_t(m_moves.size());
#pragma omp parallel for schedule(dynamic, 8) if (count > 1)
    // Each move stays within one blob's buffer, so the threads do not collide; source and target
    // of one move can overlap, hence memmove.
    for (int64_t i = 0; i < count; ++i)
        std::memmove(m_moves[i].to, m_moves[i].from, m_moves[i].bytes);
    if (m_profile && move)
        m_profile->add("row moves",
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 0);
}

std::pair<int, int> Schedule::next(int k, int bandRows) const {
    // At most a band's worth, scaled to the blob's height: once the input is complete, the
    // deep layers would otherwise catch up in one step and every blob would hold as many rows
    // as the model is deep.
    const Node &node = m_graph.nodes()[k];
    const BlobRows &out = m_blobs[node.output];
    const int inputHeight = m_blobs[m_graph.inputBlob()].h;
    // Rounded up so that a small blob still gets a row: bands of 4 on an input of 100 rows allow 8
    // rows of a 200-row blob and 1 of a 25-row one.
    int limit = int((int64_t(bandRows) * out.h + inputHeight - 1) / inputHeight);
    int end = out.h;
    for (const RowUse &use : m_uses[k]) {
        const int d = m_done[use.blob];
        // Whole rows of an enlarged input at a time.
        const int factor = use.reach.factor;
        if (factor > 1)
            limit = (limit + factor - 1) / factor * factor;
        // Only an incomplete input holds the node back. With 99 of 100 rows, a kernel of 3 with
        // pad 1 allows 98; once all are there, the last rows read past the edge and may be
        // computed too.
        if (d < m_blobs[use.blob].h)
            end = std::min(end, use.reach.rowsAllowed(d));
    }
    // Whole steps of a node that computes its rows in steps.
    const int step = m_steps[k];
    if (step > 1)
        limit = (limit + step - 1) / step * step;
    const int done = m_done[node.output];
    int to = std::min(end, done + limit);
    // Cuts back to the last step boundary: phase 1, step 4 and row 7 give 1 + 4 = 5. The blob's
    // last rows are exempt, as they may not fill a step, and max keeps the range from running
    // backwards.
    if (step > 1 && to < out.h)
        to = std::max(done, int(m_phases[k] + floorTo(to - m_phases[k], step)));
    return {done, to};
}

void Schedule::produced(int blob, int end) {
    // Must come before m_done changes, as the step's size is taken from the old value.
    m_blobs[blob].most = std::max(m_blobs[blob].most, end - m_done[blob]);
    m_done[blob] = end;
    m_blobs[blob].hi = end;
    m_blobs[blob].cap = std::max(m_blobs[blob].cap, end - m_blobs[blob].lo);
}

void Schedule::walk(int bandRows, bool move, const Step &step, const Out &out) {
    const int input = m_graph.inputBlob(), output = m_graph.outputBlob();
    const int height = m_blobs[input].h;
    const int count = int(m_graph.nodes().size());
    while (!finished()) {
        release(move);
        const int a = m_done[input], b = std::min(height, a + bandRows);
        if (b > a) {
            step(-1, a, b);
            produced(input, b);
        }
        bool progressed = b > a;
        // One pass in order lets new rows travel through several nodes within the same round.
        for (int k = 0; k < count; ++k) {
            const auto [from, to] = next(k, bandRows);
            if (to <= from)
                continue;
            step(k, from, to);
            produced(m_graph.nodes()[k].output, to);
            if (m_graph.nodes()[k].output == output)
                out(from, to);
            progressed = true;
        }
        // A round without new rows would leave the state unchanged and repeat forever.
        if (!progressed)
            throw EngineError("streamed run is stuck");
    }
}

// Leaves the schedule finished, so a further walk() on it would do nothing; the real run needs a
// fresh one.
void Schedule::dryRun(int bandRows) {
    walk(
        bandRows, false, [](int, int, int) {}, [](int, int) {});
}

} // namespace corvane::engine
