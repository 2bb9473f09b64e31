// SPDX-License-Identifier: GPL-3.0-or-later
// Streaming: the image goes through the model in full-width bands of rows, layer by layer, on
// the band schedule (stream/schedule.h) with each blob's rows in rings (stream/rowrings.h), so
// that every row of every layer is computed exactly once and the working memory is a few rows
// per blob instead of a whole image.
#include "executor.h"

#include "plan/dnnl.h"
#include "plan/nodekind.h"
#include "plan/runtime.h"
#include "profile.h"
#include "stream/rowrings.h"
#include "stream/schedule.h"
#include "stream/streamcontext.h"
#include "verbose.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace corvane::engine {

namespace {

constexpr size_t kStreamScratch = size_t(32) << 20;
constexpr size_t kBandChannelBytes = 16384;

} // namespace

size_t Executor::streamBytes(int height, int width, int bandRows) const {
    const std::vector<Shape> shapes = m_graph->inferShapes(height, width);
    Schedule schedule(*m_graph, shapes, *m_runtime);
    schedule.dryRun(bandRows);
    size_t total = kStreamScratch, kernels = 0;
    for (const BlobRows &blob : schedule.blobs())
        total += RowRings::ringBytes(blob);
    for (const Node &node : m_graph->nodes()) {
        kernels = std::max(kernels, kindOf(node).kernelBytes(*m_runtime, node, shapes[node.output]));
        total += kindOf(node).streamExtraBytes(node, schedule.blobs());
    }
    total += kernels;
    // The planar bands in and out, and the conversions around them.
    const int factor = scale();
    total += size_t(bandRows) * width * 3 * 4 * 2;
    total += size_t(bandRows + 8) * factor * factor * width * 3 * 4 * 2;
    return total;
}

int Executor::chooseStreamBand(int height, int width, size_t bytes) const {
    // A band's rows of one channel should take about 16 KB: each step then has enough rows to
    // run near its best, and a layer's rows are still in the cache when the next layer reads
    // them. Paired runs with both models in bf16: 800 wide, bands of 8 rows took 0.92 of the
    // time of bands of 4; 1520 wide, bands of 4 took 0.88 to 0.93 of the time of bands of 8 and
    // 0.88 to 0.95 of bands of 2; 4020 wide, bands of 2 took 0.96 of bands of 4. In fp32,
    // 1520 wide, bands of 2 and 4 ran equally fast. Smaller bands hold less memory as well.
    // Kernels that compute their rows in steps (Winograd's tile rows) take bands of whole
    // steps; their products run the faster the more rows they get at a time, so the rule above
    // gives way for them.
    const int step = runAlignment();
    static const int ladder[] = {8, 4, 2, 1};
    for (int rows : ladder) {
        if (rows > height && rows != 1)
            continue;
        if (rows > 1 && (step == 1 || rows % step != 0) &&
            size_t(rows) * width * m_runtime->eltSize > kBandChannelBytes)
            continue;
        if (streamBytes(height, width, rows) <= bytes)
            return rows;
    }
    return 0;
}

void Executor::checkStreamed(int height, int width) const {
    const std::vector<Shape> shapes = m_graph->inferShapes(height, width);
    for (const Node &node : m_graph->nodes())
        kindOf(node).checkStreamed(*m_runtime, *m_graph, shapes, node);
}

void Executor::runStreamed(int height, int width, int bandRows, const RowReader &readRows,
                           const RowWriter &writeRows) {
    Runtime &runtime = *m_runtime;
    // Merged operands the kernels cannot take make the graph fall back to separate steps; find
    // that out before any row is read.
    withUnfusedFallback([&] { checkStreamed(height, width); });

    const Graph &graph = *m_graph;
    const std::vector<Shape> shapes = graph.inferShapes(height, width);
    Schedule sizing(graph, shapes, runtime);
    sizing.dryRun(bandRows);
    Schedule schedule(graph, shapes, runtime);
    schedule.setProfile(m_profile);
    schedule.sizeLike(sizing);
    RowRings rows;
    const size_t total = rows.place(schedule.blobs(), m_rowRings);
    verboseLine(m_verbose, "streaming %dx%d in bands of %d rows, %.0f MB of rows%s", width, height, bandRows,
                total / 1048576.0, rows.rings() ? " in rings" : "");

    StreamContext context(runtime, graph, schedule.blobs());
    auto step = [&](int k, int a, int b) {
        if (k < 0) {
            context.readInput(readRows, a, b);
            return;
        }
        const Node &node = graph.nodes()[k];
        kindOf(node).stream(context, k, node, a, b);
        if (m_observer) {
            runtime.strm.wait();
            const BlobRows &rows = schedule.blobs()[node.output];
            m_observer(node.output, a, b, rows.c, rows.w, reinterpret_cast<const float *>(rows.row(a)));
        }
    };
    auto emit = [&](int a, int b) {
        context.writeOutput(writeRows, a, b);
    };
    if (!m_profile) {
        onednn::checked("oneDNN failed", [&] {
            schedule.walk(bandRows, true, step, emit);
            runtime.strm.wait();
        });
        return;
    }

    // Each step timed on its own; making a kernel is counted apart, as it happens once per
    // shape, not per band.
    auto timed = [&](const std::string &kind, double flops, auto &&work) {
        const double creationBefore = context.creationSeconds();
        const auto started = std::chrono::steady_clock::now();
        work();
        runtime.strm.wait();
        const double created = context.creationSeconds() - creationBefore;
        m_profile->add(
            kind, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() - created,
            flops);
        if (created > 0)
            m_profile->add("kernel creation", created, 0);
    };
    const int inputHeight = schedule.blobs()[graph.inputBlob()].h;
    auto profiledStep = [&](int k, int a, int b) {
        if (k < 0)
            return timed("input conversion", 0, [&] { step(k, a, b); });
        const Node &node = graph.nodes()[k];
        const NodeKind &kind = kindOf(node);
        const BlobRows &out = schedule.blobs()[node.output];
        timed(kind.label(node, out.h > inputHeight), kind.flops(node, b - a, out.w), [&] { step(k, a, b); });
    };
    auto profiledEmit = [&](int a, int b) {
        timed("output conversion", 0, [&] { emit(a, b); });
    };
    onednn::checked("oneDNN failed", [&] {
        schedule.walk(bandRows, true, profiledStep, profiledEmit);
        runtime.strm.wait();
    });
}

} // namespace corvane::engine
