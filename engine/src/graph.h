// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model.h"

#include <vector>

namespace corvane::engine {

struct Shape {
    int c = 0, h = 0, w = 0;
    bool operator==(const Shape &) const = default;
};

// What the convolution is followed by, applied in order before the result is stored.
struct PostOp {
    enum class Kind { Relu, Linear, Clip, Add, Mul, Sub, Max, Min };
    Kind kind = Kind::Relu;
    float a = 0.f; // relu slope, linear scale, clip low
    float b = 0.f; // linear offset, clip high
    int blob = -1; // the other operand of Add/Mul/Sub/Max/Min
};

// One step of computation after Split layers are folded away and simple element-wise layers
// are merged into the convolution before them.
struct Node {
    enum class Kind {
        Conv,
        Concat,
        Sum,
        Binary,
        Linear,
        Clip,
        Relu,
        PRelu,
        Nearest,
        PixelShuffle,
        PhaseConv
    };
    Kind kind = Kind::Conv;
    int layer = -1;
    std::vector<int> inputs; // blob indices (Split outputs resolved to their source)
    int output = -1;

    // Conv
    int inChannels = 0, outChannels = 0;
    int kernelW = 1, kernelH = 1, padLeft = 0, padRight = 0, padTop = 0, padBottom = 0;
    std::vector<PostOp> post;
    // Sum: one coefficient per input
    std::vector<float> coefficients;
    // Binary: both inputs of the same shape
    enum class BinaryKind { Add, Sub, Mul, Div, Max, Min } binary = BinaryKind::Add;
    // Linear: a*x + b; Clip: [a, b]; Relu: slope a
    float a = 0.f, b = 0.f;
    // Nearest: factors; PixelShuffle: factor and mode (0 channel-major, 1 depth-to-space)
    int factorH = 1, factorW = 1, mode = 0;
    // PhaseConv (fold.h): the weights [4 * outChannels][inChannels][2][2] and the bias the graph
    // derived from the convolution layer's own; the convolution's fields above are kept.
    std::vector<float> weights, bias;
};

// A stretch of nodes, [begin, end), run as one plan: it reads blob in and produces blob out.
struct Part {
    int begin = 0, end = 0;
    int in = -1, out = -1;
    bool operator==(const Part &) const = default;
};

// How the 3x3 convolutions are computed in fp32: Winograd where it is the faster (Auto), or
// every one of them directly or by Winograd. bf16 convolutions are always direct.
enum class ConvAlgorithm { Auto, Direct, Winograd };

struct GraphOptions {
    bool fuseBinary = true;       // merge tensor operands into the convolution before them
    bool foldEnlargements = true; // a nearest 2x enlargement and the 3x3 convolution after it as one node
    // a concatenation repeating an earlier one's inputs reads that one's result instead (for
    // concatenations that are copies: a layout that writes their inputs in place needs them
    // as they are)
    bool joinOntoEarlierJoins = true;
};

class Graph {
public:
    explicit Graph(const Model &model, GraphOptions options = {});

    const Model &model() const { return m_model; }
    int inputBlob() const { return m_input; }
    int outputBlob() const { return m_output; }
    const std::vector<Node> &nodes() const { return m_nodes; }

    // Shapes of every blob for a given input size; throws EngineError when the layers do not fit.
    std::vector<Shape> inferShapes(int height, int width) const;
    // The enlargement factor (output = factor * input in both directions), or an error.
    int scale() const { return m_scale; }
    // How far, in input pixels, an output pixel can see: the overlap that makes tiles exact.
    int receptiveRadius() const { return m_radius; }

    // Where the model starts enlarging: nodes from tailStart() on depend only on cutBlob() (at
    // the input's resolution) and on each other, and reach tailRadius() rows of it around an
    // output row. That part can then run on bands of rows instead of on the whole enlarged tile.
    // tailStart() is -1 when the model has no such point.
    int tailStart() const { return m_tailStart; }
    int cutBlob() const { return m_cut; }
    int tailRadius() const { return m_tailRadius; }
    Part whole() const { return {0, int(m_nodes.size()), m_input, m_output}; }
    Part body() const { return {0, m_tailStart, m_input, m_cut}; }
    Part tail() const { return {m_tailStart, int(m_nodes.size()), m_cut, m_output}; }

private:
    void buildNodes(const GraphOptions &options);
    // One node per layer that is needed, in the model's order.
    void emitNodes(const std::vector<bool> &needed);
    // Merges element-wise layers into the convolutions before them as post-ops.
    void mergeIntoConvolutions(const std::vector<bool> &needed, const std::vector<int> &producer,
                               const GraphOptions &options);
    // Makes each concatenation that repeats an earlier one's inputs first read that one's result.
    void joinOntoEarlierJoins();
    void findTail(const std::vector<Shape> &shapes, const std::vector<int> &radius);
    int resolve(int blob) const { return m_root[blob]; }

    const Model &m_model;
    int m_input = -1;
    int m_output = -1;
    std::vector<int> m_root; // Split outputs map to the blob they copy
    std::vector<Node> m_nodes;
    int m_scale = 0;
    int m_radius = 0;
    int m_tailStart = -1;
    int m_cut = -1;
    int m_tailRadius = 0;
};

} // namespace corvane::engine
