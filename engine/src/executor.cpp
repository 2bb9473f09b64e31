// SPDX-License-Identifier: GPL-3.0-or-later
#include "executor.h"

#include "errors.h"
#include "fusion.h"
#include "plan/dnnl.h"
#include "plan/layout.h"
#include "plan/nodekind.h"
#include "plan/planbuilder.h"
#include "plan/runtime.h"
#include "profile.h"
#include "verbose.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace corvane::engine {

using dnnl::memory;

// Runs an enlarging model through oneDNN, from planar floats to larger planar floats. buildGraph()
// derives the graph from the model and the options, planFor() keeps one plan per piece and size,
// and run() binds plans to the working buffers and executes them. A graph with a tail can run as a
// body over the whole image, then the tail over overlapping windows of rows. Plans belong to the
// graph and algorithm they were built for; changing either drops them and raises m_generation,
// which tells run() that its plan pointers are stale.
const char *precisionName(Precision precision) {
    switch (precision) {
    case Precision::BF16:
        return "bf16";
    case Precision::INT8:
        return "int8";
    default:
        return "fp32";
    }
}

bool bf16Available() {
    return onednn::bf16ConvolutionFast();
}

bool int8Available() {
    return onednn::int8ConvolutionFast();
}

Executor::Executor(const Model &model, Precision precision, bool verbose, ConvAlgorithm conv,
                   Int8Calibration calibration)
    : m_model(model), m_precision(precision), m_verbose(verbose), m_runtime(std::make_unique<Runtime>()),
      m_calibration(std::move(calibration)) {
    using dt = memory::data_type;
    m_runtime->act = precision == Precision::F32 ? dt::f32 : precision == Precision::BF16 ? dt::bf16 : dt::s8;
    m_runtime->eltSize = memory::data_type_size(m_runtime->act);
    m_runtime->conv = conv;
    m_runtime->chooseLayout();
    // The graph options depend on the chosen layout, so chooseLayout() has to come before
    // buildGraph().
    m_graphOptions.joinOntoEarlierJoins = m_runtime->slotBlock == 0;
    buildGraph(m_graphOptions);
    verboseLine(m_verbose, "%s, activation layout %d (block %d)", precisionName(precision),
                int(m_runtime->actTag), m_runtime->block);
    if (precision == Precision::F32) {
        int winograd = 0, convolutions = 0;
        for (const Node &node : m_graph->nodes())
            if (node.kind == Node::Kind::Conv) {
                ++convolutions;
                // A row step above 1 is what counts as Winograd here, since such a kernel computes
                // its rows in groups.
                winograd += kindOf(node).rowStep(*m_runtime, node) > 1;
            }
        verboseLine(m_verbose, "convolutions (%s): %d of %d by Winograd, the rest direct",
                    conv == ConvAlgorithm::Auto     ? "auto"
                    : conv == ConvAlgorithm::Direct ? "direct"
                                                    : "winograd",
                    winograd, convolutions);
    }
    if (m_quantization)
        verboseLine(m_verbose, "int8: %d convolutions in int8, %d in fp32",
                    m_quantization->int8Convolutions(), m_quantization->floatConvolutions());
}

// Replaces the graph and what hangs on it. References returned by planFor() are invalid
// afterwards. The options are stored as adjusted here, so a later rebuild starts from the adjusted
// ones.
void Executor::buildGraph(GraphOptions options) {
    // The int8 ranges are measured per blob of the graph as the model describes it, enlargements
    // included, so int8 runs and the runs that measure them keep every enlargement apart.
    if (m_precision == Precision::INT8 || m_observer)
        options.foldEnlargements = false;
    m_plans.clear();
    m_graph = std::make_unique<Graph>(m_model, options);
    m_graphOptions = options;
    ++m_generation;
    if (m_precision != Precision::INT8)
        return;
    QuantizationOptions quantization = m_quantizationOptions;
    quantization.vnni = onednn::int8HasVnni();
    // The runtime lets go of the old quantization before that is replaced and freed, and it holds
    // none if building the new one throws.
    m_runtime->setQuantization(nullptr);
    m_quantization = std::make_unique<Quantization>(*m_graph, m_calibration, quantization);
    m_runtime->setQuantization(m_quantization.get());
}

void Executor::setQuantizationOptions(const QuantizationOptions &options) {
    m_quantizationOptions = options;
    buildGraph(m_graphOptions);
}

void Executor::setObserver(RowObserver observer) {
    if (m_precision != Precision::F32)
        throw EngineError("only fp32 runs can be observed");
    m_observer = std::move(observer);
    // m_observer is set before the rebuild because buildGraph() reads it to keep the enlargements
    // apart. Clearing the observer does not rebuild, so the graph then stays unfused.
    if (m_observer) {
        GraphOptions options = m_graphOptions;
        options.fuseBinary = false;
        buildGraph(options);
    }
}

Executor::~Executor() = default;

ConvAlgorithm Executor::convAlgorithm() const {
    return m_runtime->conv;
}

void Executor::setConvAlgorithm(ConvAlgorithm conv) {
    if (m_runtime->conv == conv)
        return;
    // The graph does not depend on the algorithm, but the kernels inside the plans do, so the
    // plans go and the graph stays.
    m_runtime->conv = conv;
    m_plans.clear();
    ++m_generation;
}

// The least common multiple of the row steps, so a height that is a multiple of it fits whole
// groups of rows in each node: steps 1, 4 and 6 give 12.
int Executor::runAlignment() const {
    int align = 1;
    for (const Node &node : m_graph->nodes())
        align = std::lcm(align, kindOf(node).rowStep(*m_runtime, node));
    return align;
}

// A multiply-add counts as two operations in flops(), hence the halving.
double Executor::macs(int height, int width) const {
    std::vector<Shape> shapes = m_graph->inferShapes(height, width);
    double total = 0;
    for (const Node &node : m_graph->nodes())
        total += kindOf(node).flops(node, shapes[node.output].h, shapes[node.output].w) / 2;
    return total;
}

Part Executor::part(Piece piece) const {
    switch (piece) {
    case Piece::Body:
        return m_graph->body();
    case Piece::Tail:
        return m_graph->tail();
    default:
        return m_graph->whole();
    }
}

// Needs both a graph with a tail and a band budget; a budget of 0 runs the model in one piece.
bool Executor::banded() const {
    return m_graph->tailStart() >= 0 && m_tailBandBytes > 0;
}

void Executor::setFoldEnlargements(bool on) {
    if (m_graphOptions.foldEnlargements == on)
        return;
    GraphOptions options = m_graphOptions;
    options.foldEnlargements = on;
    buildGraph(options);
}

// An explicit budget also stops run() from stretching the windows to the room left in the body's
// buffer. Plans are keyed by size and stay valid.
void Executor::setTailBandBytes(size_t bytes) {
    m_tailBandBytes = bytes;
    m_tailFillsRoom = false;
}

// Works out the memory a plan would need without building its kernels: each storage gets the first
// and last step that use it, and assignOffsets() packs them by those lifetimes.
size_t Executor::estimatePart(Piece piece, int height, int width) const {
    const Part stretch = part(piece);
    Layout layout = planLayout(*m_graph, stretch, height, width, *m_runtime);
    const auto &nodes = m_graph->nodes();
    auto touch = [&](int blob, int step) {
        Storage &storage = layout.storages[layout.places[blob].storage];
        storage.first = std::min(storage.first, step);
        storage.last = std::max(storage.last, step);
    };
    touch(stretch.in, stretch.begin);
    size_t extra = 0;
    for (int k = stretch.begin; k < stretch.end; ++k) {
        const Node &node = nodes[k];
        for (int blob : node.inputs)
            touch(blob, k);
        for (const PostOp &op : node.post)
            if (op.blob >= 0)
                touch(op.blob, k);
        touch(node.output, k);
        // The maximum and not the sum, because the steps run one after the other and the largest
        // need covers the rest.
        extra = std::max({extra, kindOf(node).planExtraBytes(layout, node),
                          kindOf(node).kernelBytes(*m_runtime, node, layout.shapes[node.output])});
        // A temporary lives for step k alone, so its bytes can be shared with storages used at
        // other steps.
        if (const size_t temporary = kindOf(node).planTemporaryBytes(layout, node)) {
            Storage &storage = layout.storages[layout.newStorage(temporary)];
            storage.first = storage.last = k;
        }
    }
    // stretch.end is one past the last step, which keeps the result's storage from being reused
    // before the caller has read it.
    touch(stretch.out, stretch.end);
    if (stretch.out == m_graph->outputBlob()) {
        const Shape &result = layout.shapes[stretch.out];
        extra += size_t(result.c) * result.h * result.w * 4; // the result converted to planar floats
    }
    if (stretch.in == m_graph->inputBlob())
        extra += size_t(3) * height * width * 4;
    return assignOffsets(layout.storages) + extra;
}

// Walks the tail backwards from the output and records how many rows beyond its own an output row
// draws on in each blob. The 16x16 shapes serve only for the ratio between a node's rows and the
// cut's rows.
Executor::TailGrid Executor::tailGrid() const {
    const Graph &graph = *m_graph;
    const auto &nodes = graph.nodes();
    const std::vector<Shape> shapes = graph.inferShapes(16, 16);
    const int cutRows = shapes[graph.cutBlob()].h;
    std::vector<int> reach(shapes.size(), -1);
    reach[graph.outputBlob()] = 0;
    TailGrid grid;
    for (int k = int(nodes.size()) - 1; k >= graph.tailStart(); --k) {
        const Node &node = nodes[k];
        const int rows = reach[node.output];
        // Still -1: nothing later in the tail reads this node's output, so it adds no margin.
        if (rows < 0)
            continue;
        const int step = kindOf(node).rowStep(*m_runtime, node);
        if (step > 1) {
            // A window's row 0 is this node's row factor * windowStart.
            const int factor = shapes[node.output].h / cutRows;
            // The smallest window start that puts this node's first row on a group edge: with step
            // 4 and factor 2 it is 4 / 2 = 2, since window row 2 is row 4 here.
            grid.align = std::max(grid.align, step / std::gcd(step, factor));
        }
        for (const PostOp &op : node.post)
            if (op.blob >= 0)
                reach[op.blob] = std::max(reach[op.blob], rows);
        // A row may sit at either end of its group, so up to step - 1 further rows are computed
        // with it and their inputs count as well.
        const int inputRows = kindOf(node).inputReach(node, rows + step - 1);
        for (int in : node.inputs)
            reach[in] = std::max(reach[in], inputRows);
    }
    grid.radius = std::max(graph.tailRadius(), reach[graph.cutBlob()]);
    return grid;
}

Executor::Bands Executor::bandsFor(int height, int width, size_t room) const {
    // Bands of the tail are sized to stay small next to the body's working memory and cache
    // friendly; the rows they share with their neighbours are computed twice, so they are kept
    // at least four times as high as that margin.
    const TailGrid grid = tailGrid();
    const int radius = grid.radius;
    const int probe = 16 + 2 * radius;
    // Estimated on a small window and kept at 1 or more, because the budget is divided by it.
    const size_t perRow = std::max<size_t>(estimatePart(Piece::Tail, probe, width) / probe, 1);
    // Winograd's tiles widen the margin; the bands grow with it, so that the share computed
    // twice stays what it is with direct convolution.
    size_t budget = m_tailBandBytes;
    if (radius > m_graph->tailRadius()) {
        const size_t grow = size_t(radius) / std::max(m_graph->tailRadius(), 1);
        budget = budget > SIZE_MAX / grow ? SIZE_MAX : budget * grow;
    }
    budget = std::max(budget, room);
    // The cap at the full height plus both margins leads to a single band when the budget is
    // ample, and keeps the value within int below.
    const size_t fit = std::min(budget / perRow, size_t(height) + 2 * radius);
    const int rows = std::max({int(fit) - 2 * radius, 4 * radius, 8});
    // Equal bands: a short last one would cost a whole window.
    const int count = (height + rows - 1) / rows;
    // For example, height 1000, radius 10 and fit 200 give rows = 180, so count = 6 and bands of
    // 167 rows. With align 4 the window is 167 + 20 + 3 = 190.
    Bands bands;
    bands.rows = (height + count - 1) / count;
    // Windows start on a multiple of grid.align rows, the last one too.
    bands.window = std::min(height, bands.rows + 2 * radius + grid.align - 1);
    // Makes height - window, the last possible start, a multiple of align: (1000 - 190) % 4 = 2
    // raises the window to 192, and 808 is a multiple of 4. The remainder is at most height -
    // window, so the window cannot outgrow the image.
    if (bands.window < height)
        bands.window += (height - bands.window) % grid.align;
    return bands;
}

size_t Executor::estimateBytes(int height, int width) const {
    // oneDNN's own scratch space comes on top.
    constexpr size_t kScratch = size_t(32) << 20;
    if (!banded())
        return estimatePart(Piece::Whole, height, width) + kScratch;
    const Bands bands = bandsFor(height, width);
    // Body and tail are added up as if each had its own buffer, although run() may place the tail
    // inside the body's.
    return estimatePart(Piece::Body, height, width) + estimatePart(Piece::Tail, bands.window, width) +
           kScratch;
}

// The returned reference lasts until the plans are cleared, which this call itself can cause when
// it falls back to an unfused graph. Callers holding an earlier plan must compare m_generation.
Plan &Executor::planFor(Piece piece, int height, int width) {
    auto key = std::make_tuple(int(piece), height, width);
    auto it = m_plans.find(key);
    if (it != m_plans.end())
        return *it->second;

    // Kernels are named for the first plan only: later ones repeat them.
    auto build = [&]() {
        // The tail gets slot 1, so its own buffer, when it needs one, does not overwrite the
        // body's result in slot 0.
        return PlanBuilder(*m_runtime, *m_graph, part(piece), height, width, piece == Piece::Tail ? 1 : 0,
                           m_verbose && m_plans.empty())
            .build();
    };
    std::unique_ptr<Plan> plan;
    const auto started = std::chrono::steady_clock::now();
    onednn::checked("oneDNN cannot run this model", [&] { withUnfusedFallback([&] { plan = build(); }); });
    verboseLine(
        m_verbose, "%s plan for %dx%d built in %.3f s, %.0f MB working memory (estimated %.0f MB)",
        piece == Piece::Whole  ? "model"
        : piece == Piece::Body ? "body"
                               : "tail",
        width, height, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
        (plan->arenaBytes + plan->scratchBytes) / 1048576.0, estimatePart(piece, height, width) / 1048576.0);
    return *m_plans.emplace(key, std::move(plan)).first->second;
}

// work may run twice, the second time on a new graph, so it must look up m_graph afresh and keep
// no reference into the old one. Sums stay unfused for later plans too, and a second failure
// reaches the caller.
void Executor::withUnfusedFallback(const std::function<void()> &work) {
    try {
        work();
    } catch (const FusionUnsupported &) {
        verboseLine(m_verbose, "fused sums unsupported here, running them separately");
        GraphOptions options = m_graphOptions;
        options.fuseBinary = false;
        buildGraph(options);
        work();
    }
}

namespace {

// Where the body's result ends in its working buffer, rounded up to the buffer's huge pages.
size_t resultEnd(const Plan &body) {
    constexpr size_t kAlign = size_t(2) << 20;
    const Storage &result = body.storages[body.output.storage];
    return (result.offset + result.bytes + kAlign - 1) / kAlign * kAlign;
}

} // namespace

char *Executor::tailArena(const Plan &body, const Plan &tail) {
    // The tail reads nothing of the body's working memory but the body's result, so it runs in
    // the rest of it where it fits there: one buffer's pages first touched once instead of two
    // buffers' (a fresh page costs its zeroing and, in a virtual machine, often the host's fault).
    char *base = static_cast<char *>(m_runtime->arena[body.slot]);
    // First choice is the space in front of the result, then the space behind it. With nullptr,
    // bind() uses the tail's own slot.
    if (tail.arenaBytes <= body.storages[body.output.storage].offset)
        return base;
    if (resultEnd(body) + tail.arenaBytes <= m_runtime->arenaBytes[body.slot])
        return base + resultEnd(body);
    return nullptr;
}

// The larger of the two gaps around the result, not their sum, because the tail needs one
// contiguous piece. It goes by the plan's size since run() asks before the body is bound.
size_t Executor::tailRoom(const Plan &body) {
    const size_t end = resultEnd(body);
    return std::max(body.storages[body.output.storage].offset,
                    body.arenaBytes > end ? body.arenaBytes - end : 0);
}

void Executor::bind(Plan &plan, char *within) {
    Runtime &runtime = *m_runtime;
    const int slot = plan.slot;
    // Buffers only grow and are shared by the plans of a slot. The old one is freed before the new
    // one is allocated, so both are not held at once and the contents are lost.
    if (!within && runtime.arenaBytes[slot] < plan.arenaBytes) {
        std::free(runtime.arena[slot]);
        runtime.arena[slot] = nullptr;
        runtime.arena[slot] = allocAligned(plan.arenaBytes);
        runtime.arenaBytes[slot] = plan.arenaBytes;
    }
    if (runtime.scratchBytes < plan.scratchBytes) {
        std::free(runtime.scratch);
        runtime.scratch = nullptr;
        runtime.scratch = allocAligned(plan.scratchBytes);
        runtime.scratchBytes = plan.scratchBytes;
    }
    char *base = within ? within : static_cast<char *>(runtime.arena[slot]);
    // Another plan may have moved the buffer since this one last ran, so the handles are set again
    // whenever the base differs.
    if (plan.boundArena != base) {
        for (auto &bound : plan.bound)
            bound.mem.set_data_handle(base + plan.storages[bound.storage].offset + bound.offset);
        plan.boundArena = base;
    }
    if (plan.boundScratch != runtime.scratch) {
        for (auto &user : plan.scratchUsers)
            user.set_data_handle(runtime.scratch);
        plan.boundScratch = runtime.scratch;
    }
}

void Executor::execute(Plan &plan) {
    Runtime &runtime = *m_runtime;
    onednn::checked("oneDNN failed", [&] {
        if (!m_profile) {
            for (auto &step : plan.steps)
                step.execute(runtime.strm);
        } else {
            // Waiting after each step makes the measured time cover that step's finished work.
            for (auto &step : plan.steps) {
                const auto started = std::chrono::steady_clock::now();
                step.execute(runtime.strm);
                runtime.strm.wait();
                m_profile->add(
                    step.kind,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                    step.flops);
            }
        }
        runtime.strm.wait();
    });
}

// input holds three planes of height * width floats; output must have room for three planes of
// height * factor by width * factor.
void Executor::run(const float *input, int height, int width, float *output) {
    Runtime &runtime = *m_runtime;
    const int factor = scale();
    // All plans first: building one may fall back to an unfused graph and drop the others.
    Plan *body = nullptr, *tail = nullptr;
    Bands bands;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // If the generation changes while plans are built, the pointers may refer to dropped ones.
        // The second attempt then starts on the graph that is already unfused.
        const int generation = m_generation;
        if (!banded()) {
            body = &planFor(Piece::Whole, height, width);
        } else {
            body = &planFor(Piece::Body, height, width);
            // Windows as high as the body's working buffer holds beside its result compute
            // fewer rows twice, in pages touched already.
            const size_t room = m_tailFillsRoom ? tailRoom(*body) : 0;
            bands = bandsFor(height, width, room);
            tail = &planFor(Piece::Tail, bands.window, width);
            // A rebuilt graph dropped the body's plan: start again.
            if (generation != m_generation)
                continue;
            // The bands were sized from an estimate; when the built plan exceeds the room, they
            // are sized again from the budget alone.
            if (room > 0 && tail->arenaBytes > room) {
                bands = bandsFor(height, width);
                tail = &planFor(Piece::Tail, bands.window, width);
            }
        }
        if (generation == m_generation)
            break;
    }

    // Comes before the data handles are read, because binding can replace the buffer they point
    // into.
    bind(*body);
    std::memcpy(body->inputMem.get_data_handle(), input, size_t(3) * height * width * sizeof(float));
    execute(*body);
    if (!tail) {
        std::memcpy(output, body->outputMem.get_data_handle(),
                    size_t(3) * body->outH * body->outW * sizeof(float));
        return;
    }

    // The tail runs on windows of the body's result, bands.window rows high, each giving the
    // output rows of its middle band; windows keep one height so one plan serves them all.
    const TailGrid grid = tailGrid();
    const memory::desc cutMd = body->outputMem.get_desc();
    // Describes a window with the strides of the full result, so moving the data handle by whole
    // rows selects another window without copying.
    const memory::desc windowMd = onednn::firstRows(cutMd, bands.window);
    const size_t rowBytes = onednn::rowStride(cutMd) * memory::data_type_size(cutMd.data_type());
    char *cut = static_cast<char *>(body->outputMem.get_data_handle());
    memory from(windowMd, runtime.eng, cut);
    bind(*tail, tailArena(*body, *tail));
    dnnl::reorder feed = onednn::reorder(from, tail->inputMem);
    const size_t outPlane = size_t(height) * factor * width * factor;
    const size_t tailPlane = size_t(tail->outH) * tail->outW;
    // Each window overwrites this buffer, so its band is copied out before the next one runs.
    const auto *result = static_cast<const float *>(tail->outputMem.get_data_handle());
    for (int firstRow = 0; firstRow < height; firstRow += bands.rows) {
        const int endRow = std::min(height, firstRow + bands.rows);
        // Clamping needs window <= height, which bandsFor() ensures. With height 1000, bands of
        // 167, window 192, radius 10 and align 4, the second band starts its window at 157,
        // rounded down to 156, and the last at 825, clamped to 808.
        int windowStart = std::clamp(firstRow - grid.radius, 0, height - bands.window);
        windowStart -= windowStart % grid.align;
        from.set_data_handle(cut + size_t(windowStart) * rowBytes);
        onednn::checked("oneDNN failed", [&] { feed.execute(runtime.strm, from, tail->inputMem); });
        execute(*tail);
        const size_t rowFloats = size_t(width) * factor;
        // Skips the margin above the band in each plane: a band at row 167 in a window from row
        // 156 begins 11 * factor rows down, 44 for a factor of 4.
        for (int channel = 0; channel < 3; ++channel)
            std::memcpy(output + channel * outPlane + size_t(firstRow) * factor * rowFloats,
                        result + channel * tailPlane + size_t(firstRow - windowStart) * factor * rowFloats,
                        size_t(endRow - firstRow) * factor * rowFloats * sizeof(float));
    }
}

} // namespace corvane::engine
