// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph.h"

#include "errors.h"
#include "fold.h"
#include "fusion.h"
#include "nodes.h"
#include "plan/nodekind.h"

#include <algorithm>

namespace corvane::engine {

// Turns a loaded model into the list of nodes to run, then measures that list. Blobs are resolved
// through m_root first, because the nodes name only source blobs. buildNodes() then emits one node
// per needed layer and rewrites the list by merging, folding and joining. Only the finished list
// is probed for shapes, which give the scale, and walked backwards for the receptive radius and
// the tail. A model that breaks a rule on the way ends construction with an exception.
Graph::Graph(const Model &model, GraphOptions options) : m_model(model) {
    m_input = model.blobIndex("data");
    if (m_input < 0)
        throw EngineError("model has no input blob named data");
    const int outputBlob = model.blobIndex("output");
    if (outputBlob < 0)
        throw EngineError("model has no output blob named output");

    m_root.resize(model.blobNames.size());
    for (size_t blob = 0; blob < m_root.size(); ++blob)
        m_root[blob] = int(blob);
    for (const Layer &layer : model.layers) {
        if (layer.type == LayerType::Split) {
            if (layer.inputs.size() != 1)
                unsupported(layer, "a split needs exactly one input");
            // Going through m_root of the source also flattens a split of a split, provided the
            // first is listed earlier: if blob 5 copies 3 and 7 copies 5, m_root[7] becomes 3.
            for (int out : layer.outputs)
                m_root[out] = m_root[layer.inputs[0]];
        }
        if (layer.type == LayerType::Input) {
            if (!layer.inputs.empty() || layer.outputs.size() != 1)
                unsupported(layer, "an input layer has no inputs and one output");
        }
    }
    m_output = m_root[outputBlob];
    if (m_output == m_input)
        throw EngineError("model output is its input");

    buildNodes(options);

    // One square size could hide swapped axes or a fixed output size. A factor of 2 must give
    // 32x32 here and, for height 17 and width 19, 34 by 38.
    std::vector<Shape> square = inferShapes(16, 16);
    std::vector<Shape> oblong = inferShapes(17, 19);
    const Shape &squareOut = square[m_output], &oblongOut = oblong[m_output];
    if (squareOut.c != 3)
        throw EngineError("model output has " + std::to_string(squareOut.c) + " channels instead of 3");
    // The division rounds down, so the comparison below must multiply back: a width of 40 gives 2,
    // and 40 is not 32.
    m_scale = squareOut.w / 16;
    if (m_scale < 1 || squareOut.w != 16 * m_scale || squareOut.h != 16 * m_scale ||
        oblongOut.h != 17 * m_scale || oblongOut.w != 19 * m_scale)
        throw EngineError("model does not enlarge by a whole factor");

    // Walk back from the output: each layer widens what an output pixel depends on.
    std::vector<int> radius(m_root.size(), -1);
    // -1 marks blobs the output does not depend on. The shape probes have refused nodes that read
    // inputs not yet computed, so walking backwards meets a node's readers before the node itself,
    // and its reach is final when used.
    radius[m_output] = 0;
    for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
        const Node &node = *it;
        int reach = radius[node.output];
        if (reach < 0)
            continue;
        // Merged operands are read pixel for pixel.
        for (const PostOp &op : node.post)
            if (op.blob >= 0)
                radius[op.blob] = std::max(radius[op.blob], reach);
        const int inputReach = kindOf(node).inputReach(node, reach);
        for (int in : node.inputs)
            radius[in] = std::max(radius[in], inputReach);
    }
    m_radius = std::max(radius[m_input], 0);
    findTail(square, radius);
}

// Takes the first node whose result is larger than the input and makes its single input the cut.
// Each early return leaves m_tailStart at -1, meaning no tail.
void Graph::findTail(const std::vector<Shape> &shapes, const std::vector<int> &radius) {
    const Shape &in = shapes[m_input];
    int first = -1;
    for (size_t k = 0; k < m_nodes.size() && first < 0; ++k) {
        const Shape &shape = shapes[m_nodes[k].output];
        if (shape.h > in.h || shape.w > in.w)
            first = int(k);
    }
    if (first < 0 || m_nodes[first].inputs.size() != 1)
        return;
    const int cut = m_nodes[first].inputs[0];
    // With the model input as the cut, the body would begin and end on the same blob.
    if (cut == m_input || shapes[cut].h != in.h || shapes[cut].w != in.w)
        return;
    // Nothing after the cut may reach back past it.
    std::vector<bool> available(m_root.size(), false);
    // A later node that reads, say, a skip connection from before the cut rules the tail out,
    // since a tail is given the cut blob alone.
    available[cut] = true;
    for (size_t k = first; k < m_nodes.size(); ++k) {
        const Node &node = m_nodes[k];
        for (int blob : node.inputs)
            if (!available[blob])
                return;
        for (const PostOp &op : node.post)
            if (op.blob >= 0 && !available[op.blob])
                return;
        available[node.output] = true;
    }
    m_tailStart = first;
    m_cut = cut;
    m_tailRadius = std::max(radius[cut], 0);
}

// Finds the needed layers by walking back from the output, then builds and rewrites m_nodes.
// Merging comes right after emission because it looks up the node of each layer it merges.
void Graph::buildNodes(const GraphOptions &options) {
    const auto &layers = m_model.layers;
    const int blobCount = int(m_root.size());

    std::vector<int> producer(blobCount, -1);
    for (size_t l = 0; l < layers.size(); ++l)
        for (int out : layers[l].outputs)
            producer[out] = int(l);
    if (producer[m_input] < 0 || layers[producer[m_input]].type != LayerType::Input)
        throw EngineError("model input blob data does not come from an Input layer");

    // Only the layers the output depends on are run.
    std::vector<bool> needed(layers.size(), false);
    std::vector<int> stack = {m_output};
    // A blob can be reached along several paths; marking it keeps shared branches from being
    // walked again.
    std::vector<bool> seen(blobCount, false);
    while (!stack.empty()) {
        int blob = stack.back();
        stack.pop_back();
        if (seen[blob])
            continue;
        seen[blob] = true;
        int layer = producer[blob];
        if (layer < 0)
            continue;
        needed[layer] = true;
        for (int in : layers[layer].inputs)
            stack.push_back(in);
        for (int out : layers[layer].outputs)
            stack.push_back(out); // the producing split's source is reached through its input
    }

    // Emission first, merging second: each step reads on its own, and the merging rules sit
    // apart from what each layer means.
    emitNodes(needed);
    mergeIntoConvolutions(needed, producer, options);
    if (options.foldEnlargements)
        foldEnlargements(m_model, m_output, m_nodes);
    if (options.joinOntoEarlierJoins)
        joinOntoEarlierJoins();
}

void Graph::joinOntoEarlierJoins() {
    // Dense blocks join their input with each new layer's result again and again: [x, a],
    // [x, a, b], [x, a, b, c]. Each join starts from the one before it, which the previous layer
    // has just read, instead of gathering every part again: the same values, from fewer places.
    std::vector<std::vector<int>> parts(m_nodes.size()); // each join's inputs as the model gives them
    for (size_t k = 0; k < m_nodes.size(); ++k) {
        Node &join = m_nodes[k];
        if (join.kind != Node::Kind::Concat)
            continue;
        // The original inputs are kept because join.inputs is rewritten below, and later joins
        // must still be compared with the full lists.
        parts[k] = join.inputs;
        int longest = -1;
        // Only a strictly shorter list counts as a prefix, so at least one input is left to
        // append. The longest one saves the most reads.
        for (size_t j = 0; j < k; ++j)
            if (m_nodes[j].kind == Node::Kind::Concat && parts[j].size() < parts[k].size() &&
                std::equal(parts[j].begin(), parts[j].end(), parts[k].begin()) &&
                (longest < 0 || parts[j].size() > parts[longest].size()))
                longest = int(j);
        if (longest < 0)
            continue;
        std::vector<int> inputs = {m_nodes[longest].output};
        // With [x, a, b] as the longest match for [x, a, b, c], the new inputs are that join's
        // output and c.
        inputs.insert(inputs.end(), parts[k].begin() + parts[longest].size(), parts[k].end());
        join.inputs = std::move(inputs);
    }
}

void Graph::emitNodes(const std::vector<bool> &needed) {
    const auto &layers = m_model.layers;
    for (size_t l = 0; l < layers.size(); ++l) {
        const Layer &layer = layers[l];
        if (!needed[l] || layer.type == LayerType::Input || layer.type == LayerType::Split)
            continue;
        std::vector<int> inputs;
        for (int in : layer.inputs)
            inputs.push_back(m_root[in]);
        Node node = nodeFor(layer, std::move(inputs));
        // Merging finds nodes by this index, and inferShapes() uses it to name the layer in
        // errors.
        node.layer = int(l);
        m_nodes.push_back(std::move(node));
    }
}

void Graph::mergeIntoConvolutions(const std::vector<bool> &needed, const std::vector<int> &producer,
                                  const GraphOptions &options) {
    const auto &layers = m_model.layers;
    // Readers are filed under the resolved blob, so those behind a split count for its source. A
    // layer that reads a blob twice is entered twice, which keeps x + x from being merged.
    std::vector<std::vector<int>> consumers(m_root.size());
    for (size_t l = 0; l < layers.size(); ++l) {
        if (!needed[l] || layers[l].type == LayerType::Split)
            continue;
        for (int in : layers[l].inputs)
            consumers[m_root[in]].push_back(int(l));
    }
    std::vector<int> nodeOfLayer(layers.size(), -1);
    for (size_t k = 0; k < m_nodes.size(); ++k)
        nodeOfLayer[m_nodes[k].layer] = int(k);

    // A follower merges when it is the only reader of the result so far; its node goes away
    // and the convolution produces the follower's output instead.
    std::vector<bool> merged(m_nodes.size(), false);
    for (Node &conv : m_nodes) {
        if (conv.kind != Node::Kind::Conv)
            continue;
        int result = conv.output;
        // Each merge moves result on to the follower's output, so a chain such as convolution,
        // relu, add collapses one layer at a time. A second reader ends it, because that reader
        // needs the intermediate result stored.
        while (result != m_output && consumers[result].size() == 1 && conv.post.size() < 16) {
            const int next = consumers[result][0];
            // A reader listed before the convolution makes the model fail on its order; it is
            // left as it is so that it does.
            if (next < conv.layer)
                break;
            Follower follower;
            follower.layer = &layers[next];
            for (int in : follower.layer->inputs)
                follower.inputs.push_back(m_root[in]);
            follower.result = result;
            if (follower.inputs.size() == 2)
                follower.operand = follower.inputs[0] == result ? follower.inputs[1] : follower.inputs[0];
            // The convolution keeps its place in the order, so its operand must come from an
            // earlier layer. If layers 3 and 5 are convolutions and layer 6 adds them, the operand
            // is not ready for 3 but is ready for 5.
            follower.operandReady = follower.operand >= 0 && follower.operand != result &&
                                    producer[m_root[follower.operand]] < conv.layer;
            const std::vector<PostOp> steps = mergedSteps(follower, options.fuseBinary);
            // A follower is merged with all its steps or not at all; on a break it stays a node of
            // its own and reads what the convolution produces so far.
            if (steps.empty() || clashes(conv.post, steps) || follower.layer->outputs.size() != 1)
                break;
            conv.post.insert(conv.post.end(), steps.begin(), steps.end());
            merged[nodeOfLayer[next]] = true;
            result = m_root[follower.layer->outputs[0]];
        }
        // The convolution now writes the last merged blob; the blobs in between are no longer
        // produced.
        conv.output = result;
    }
    // Merged nodes are dropped only now, since nodeOfLayer holds positions in the full list.
    std::vector<Node> kept;
    for (size_t k = 0; k < m_nodes.size(); ++k)
        if (!merged[k])
            kept.push_back(std::move(m_nodes[k]));
    m_nodes = std::move(kept);
}

// Follows the nodes in running order, computing each output shape from shapes already known.
// Starting from a 3-channel input, it also serves as the check that the order can be run.
std::vector<Shape> Graph::inferShapes(int height, int width) const {
    std::vector<Shape> shapes(m_root.size());
    std::vector<bool> known(m_root.size(), false);
    shapes[m_input] = {3, height, width};
    known[m_input] = true;
    for (const Node &node : m_nodes) {
        const Layer &layer = m_model.layers[node.layer];
        for (int in : node.inputs)
            if (!known[in])
                unsupported(layer, "input is not computed before this layer");
        shapes[node.output] = kindOf(node).shape(node, ShapeInputs(layer, shapes, known));
        known[node.output] = true;
    }
    if (!known[m_output])
        throw EngineError("model output is not computed");
    return shapes;
}

} // namespace corvane::engine
