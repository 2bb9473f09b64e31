// SPDX-License-Identifier: GPL-3.0-or-later
#include "fold.h"

#include <algorithm>

namespace corvane::engine {

namespace {

// The 3x3 taps that phase `phase` sums into its 2x2 tap `tap`, along one axis: [first, last].
struct Taps {
    int first, last;
};
// Along one axis, weights {1, 2, 3} become {1, 5} for phase 0 and {3, 3} for phase 1. The two
// ranges of a phase cover taps 0 to 2 exactly once, so no weight is lost or counted twice.
constexpr Taps kTaps[2][2] = {{{0, 0}, {1, 2}}, {{0, 1}, {2, 2}}};

// Merged steps without an operand act on one value at a time and carry over to the phases; one
// with an operand needs a blob shaped like the enlarged result, so it rules folding out.
bool foldable(const Node &nearest, const Node &conv) {
    return nearest.factorH == 2 && nearest.factorW == 2 && conv.kernelH == 3 && conv.kernelW == 3 &&
           conv.padTop == 1 && conv.padBottom == 1 && conv.padLeft == 1 && conv.padRight == 1 &&
           std::none_of(conv.post.begin(), conv.post.end(), [](const PostOp &op) { return op.blob >= 0; });
}

} // namespace

std::vector<float> phaseWeights(const std::vector<float> &weights, int outChannels, int inChannels) {
    std::vector<float> phases(size_t(4) * outChannels * inChannels * 4);
    for (int py = 0; py < 2; ++py)
        for (int px = 0; px < 2; ++px)
            for (int o = 0; o < outChannels; ++o)
                for (int i = 0; i < inChannels; ++i)
                    for (int ty = 0; ty < 2; ++ty)
                        for (int tx = 0; tx < 2; ++tx) {
                            double sum = 0;
                            for (int ky = kTaps[py][ty].first; ky <= kTaps[py][ty].last; ++ky)
                                for (int kx = kTaps[px][tx].first; kx <= kTaps[px][tx].last; ++kx)
                                    sum += weights[((size_t(o) * inChannels + i) * 3 + ky) * 3 + kx];
                            // With 64 output channels, channel 5 of phase (1, 0) is output 2 * 64
                            // + 5 = 133; the bias in foldEnlargements repeats in the same order.
                            const size_t out = size_t((py * 2 + px) * outChannels + o) * inChannels + i;
                            phases[(out * 2 + ty) * 2 + tx] = float(sum);
                        }
    return phases;
}

void foldEnlargements(const Model &model, int outputBlob, std::vector<Node> &nodes) {
    std::vector<int> readers(model.blobNames.size(), 0);
    for (const Node &node : nodes) {
        for (int blob : node.inputs)
            ++readers[blob];
        for (const PostOp &op : node.post)
            if (op.blob >= 0)
                ++readers[op.blob];
    }
    // Folded nodes are only marked here, because erasing them inside the loop would shift the
    // indices and invalidate the references into nodes.
    std::vector<bool> gone(nodes.size(), false);
    for (size_t k = 0; k + 1 < nodes.size(); ++k) {
        const Node &nearest = nodes[k];
        if (nearest.kind != Node::Kind::Nearest || nearest.output == outputBlob ||
            readers[nearest.output] != 1)
            continue;
        // The reader comes later in the model's order; the first convolution that reads it.
        auto reader = std::find_if(nodes.begin() + k + 1, nodes.end(), [&](const Node &node) {
            return std::find(node.inputs.begin(), node.inputs.end(), nearest.output) != node.inputs.end();
        });
        // The single reader may use the blob only as a merged operand; the search looks at inputs
        // alone and then finds nothing.
        if (reader == nodes.end() || reader->kind != Node::Kind::Conv || !foldable(nearest, *reader))
            continue;
        const Layer &layer = model.layers[reader->layer];
        // phaseWeights indexes a full 3x3 kernel for every pair of channels, so a layer with any
        // other weight count stays unfolded.
        if (layer.weights.size() != size_t(reader->outChannels) * reader->inChannels * 9)
            continue;
        Node &conv = *reader;
        conv.kind = Node::Kind::PhaseConv;
        // The convolution takes over the enlargement's reading of the small blob, so the reader
        // counts stay right without a recount.
        conv.inputs = nearest.inputs;
        conv.weights = phaseWeights(layer.weights, conv.outChannels, conv.inChannels);
        for (int phase = 0; phase < 4; ++phase)
            conv.bias.insert(conv.bias.end(), layer.bias.begin(), layer.bias.end());
        gone[k] = true;
    }
    std::vector<Node> kept;
    for (size_t k = 0; k < nodes.size(); ++k)
        if (!gone[k])
            kept.push_back(std::move(nodes[k]));
    nodes = std::move(kept);
}

} // namespace corvane::engine
