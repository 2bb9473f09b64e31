// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "graph.h"
#include "int8/calibration.h"
#include "int8/quantization.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace corvane::engine {

enum class Precision { F32, BF16, INT8 };

const char *precisionName(Precision precision);
// True when oneDNN has fast bf16 convolutions on this CPU (AVX512-BF16 or AMX).
bool bf16Available();
// True when oneDNN has real (not reference) int8 convolutions on this CPU.
bool int8Available();

struct Plan;
class LayerProfile;
struct Runtime;

// Runs a model on planar RGB tiles with oneDNN. A plan (primitives and a memory layout) is built
// once per tile size and reused; all plans share one working buffer.
class Executor {
public:
    // conv: how the fp32 3x3 convolutions are computed (bf16 ones are always direct). INT8
    // quantises with the calibration (int8/calibration.h); it is not used otherwise.
    Executor(const Model &model, Precision precision, bool verbose = false,
             ConvAlgorithm conv = ConvAlgorithm::Auto, Int8Calibration calibration = {});
    ~Executor();
    Executor(const Executor &) = delete;
    Executor &operator=(const Executor &) = delete;

    const Graph &graph() const { return *m_graph; }
    Precision precision() const { return m_precision; }
    int scale() const { return m_graph->scale(); }
    // The rows and columns a run's input must start on, counted from where another run's
    // starts, for the two to compute the pixels they share alike: Winograd's tiles are anchored
    // to the run's first row and column.
    int runAlignment() const;
    // How the fp32 3x3 convolutions are computed from the next run on.
    ConvAlgorithm convAlgorithm() const;
    void setConvAlgorithm(ConvAlgorithm conv);

    // Bytes of working memory one tile of this size is expected to need.
    size_t estimateBytes(int height, int width) const;

    // input: [3][height][width] floats in 0..1; output: [3][scale*height][scale*width].
    void run(const float *input, int height, int width, float *output);

    // Working memory for each band of rows the enlarging tail of the model runs on; 0 runs
    // the whole model on the whole tile. Without it, bands also grow into the body's working
    // memory left free beside its result; with it, they keep to this budget.
    void setTailBandBytes(size_t bytes);

    // Streaming: the whole image through the model in full-width bands of rows, layer by layer,
    // each row of each layer computed once, with results identical to run(). readRows fills
    // input rows [y0, y1) as planar floats [3][y1-y0][width], asked for in order; writeRows
    // receives output rows [y0, y1) as planar floats [3][y1-y0][scale*width], in order.
    using RowReader = std::function<void(int y0, int y1, float *planar)>;
    using RowWriter = std::function<void(int y0, int y1, const float *planar)>;
    void runStreamed(int height, int width, int bandRows, const RowReader &readRows,
                     const RowWriter &writeRows);
    // Working memory of a streamed run with bands of bandRows input rows, from the graph.
    size_t streamBytes(int height, int width, int bandRows) const;
    // The tallest band (from a fixed ladder) whose streamed run fits in bytes; 0 if none does.
    int chooseStreamBand(int height, int width, size_t bytes) const;

    // Times every step into profile (none: not timed). The profile must outlive the runs.
    void setProfile(LayerProfile *profile) { m_profile = profile; }
    // Streamed rows live in rings mapped twice where the system allows it; off, they live in
    // plain buffers and the rows kept after each band move to the front (the fallback).
    void setRowRings(bool on) { m_rowRings = on; }

    // Folds each nearest 2x enlargement into the 3x3 convolution after it (fold.h; the default),
    // or runs them as the model describes them.
    void setFoldEnlargements(bool on);

    // Multiply-accumulate count of one run at this size (for speed figures).
    double macs(int height, int width) const;

    // INT8: which layers stay in higher precision (QuantizationOptions); VNNI is the CPU's.
    void setQuantizationOptions(const QuantizationOptions &options);
    const Quantization *quantization() const { return m_quantization.get(); }

    // Calibration: streamed fp32 runs hand each node's result rows to the observer as floats,
    // channels-last ([y1 - y0][width][channels]). The graph is rebuilt without merged tensor
    // operands first, so that every blob either graph computes is seen.
    using RowObserver =
        std::function<void(int blob, int y0, int y1, int channels, int width, const float *rows)>;
    void setObserver(RowObserver observer);

private:
    // The whole model in one plan, or its body and the tail that enlarges, run in row bands.
    enum class Piece { Whole, Body, Tail };
    struct Bands {
        int rows = 0;   // output rows (in input pixels) each window contributes
        int window = 0; // rows each window reads, the shared margins included
    };
    Part part(Piece piece) const;
    bool banded() const;
    // How the tail's windows sit: the rows of the body's result around a band that its result
    // depends on (the tail's reach, and for a kernel that computes rows in steps the rest of
    // their step), and the multiple of rows a window starts on so that those steps fall on the
    // same rows as in a whole run.
    struct TailGrid {
        int radius = 0;
        int align = 1;
    };
    TailGrid tailGrid() const;
    // room: working memory the tail may fill beyond its own budget, because it is free anyway.
    Bands bandsFor(int height, int width, size_t room = 0) const;
    size_t estimatePart(Piece piece, int height, int width) const;
    Plan &planFor(Piece piece, int height, int width);
    // Runs work; when it finds oneDNN without a real kernel for the operands merged into a
    // convolution (FusionUnsupported), rebuilds the graph without merging them and runs it again.
    void withUnfusedFallback(const std::function<void()> &work);
    // Throws FusionUnsupported when a streamed step cannot run what the graph merged into it.
    void checkStreamed(int height, int width) const;
    // Points the plan's memories into its working buffer, or at within when given.
    void bind(Plan &plan, char *within = nullptr);
    // Where in the body's working buffer the tail's fits beside the body's result; null if not.
    char *tailArena(const Plan &body, const Plan &tail);
    // The most working memory the tail's plan can take and still fit there.
    static size_t tailRoom(const Plan &body);
    void execute(Plan &plan);
    // Builds the graph (again) with these options, and its int8 quantisation.
    void buildGraph(GraphOptions options);

    const Model &m_model;
    Precision m_precision;
    bool m_verbose;
    GraphOptions m_graphOptions;
    std::unique_ptr<Graph> m_graph;
    std::unique_ptr<Runtime> m_runtime;
    Int8Calibration m_calibration;
    QuantizationOptions m_quantizationOptions;
    std::unique_ptr<Quantization> m_quantization;
    RowObserver m_observer;
    std::map<std::tuple<int, int, int>, std::unique_ptr<Plan>> m_plans;
    int m_generation = 0; // counts rebuilds of the graph
    size_t m_tailBandBytes = size_t(48) << 20;
    bool m_tailFillsRoom = true; // bands may grow into the body's free working memory
    LayerProfile *m_profile = nullptr;
    bool m_rowRings = true;
};

} // namespace corvane::engine
