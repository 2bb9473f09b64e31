#include "graph.h"

#include "errors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::engine {

namespace {

constexpr int64_t kMaxSide = int64_t(1) << 24;
constexpr int64_t kMaxChannels = int64_t(1) << 16;

[[noreturn]] void unsupported(const Layer &layer, const std::string &what) {
    throw EngineError("layer " + layer.name + " (" + layer.typeName + "): " + what);
}

void padsFor(const Layer &layer, int kernel, int before, int after, int &outBefore, int &outAfter,
             bool sameUpper, bool sameLower) {
    if (sameUpper || sameLower) {
        int total = kernel - 1;
        outBefore = sameUpper ? total / 2 : total - total / 2;
        outAfter = total - outBefore;
        return;
    }
    if (before < 0 || after < 0 || before >= kernel || after >= kernel)
        unsupported(layer, "unsupported padding");
    outBefore = before;
    outAfter = after;
}

Node convNode(const Layer &layer) {
    const ParamDict &p = layer.params;
    Node n;
    n.kind = Node::Kind::Conv;
    n.outChannels = p.getInt(0, 0);
    n.kernelW = p.getInt(1, 0);
    n.kernelH = p.getInt(11, n.kernelW);
    const int64_t weightSize = p.getInt(6, 0);
    if (n.outChannels <= 0 || n.outChannels > kMaxChannels || n.kernelW <= 0 || n.kernelH <= 0 ||
        n.kernelW > 64 || n.kernelH > 64 || weightSize <= 0 ||
        weightSize % (int64_t(n.outChannels) * n.kernelW * n.kernelH) != 0)
        unsupported(layer, "inconsistent output count, kernel or weight size");
    const int64_t inChannels = weightSize / (int64_t(n.outChannels) * n.kernelW * n.kernelH);
    if (inChannels > kMaxChannels)
        unsupported(layer, "too many input channels");
    n.inChannels = int(inChannels);
    const int dilationW = p.getInt(2, 1), dilationH = p.getInt(12, dilationW);
    const int strideW = p.getInt(3, 1), strideH = p.getInt(13, strideW);
    if (dilationW != 1 || dilationH != 1)
        unsupported(layer, "dilation other than 1");
    if (strideW != 1 || strideH != 1)
        unsupported(layer, "stride other than 1");
    const int padLeft = p.getInt(4, 0);
    const int padRight = p.getInt(15, padLeft);
    const int padTop = p.getInt(14, padLeft);
    const int padBottom = p.getInt(16, padTop);
    const bool upper = padLeft == -233 || padRight == -233 || padTop == -233 || padBottom == -233;
    const bool lower = padLeft == -234 || padRight == -234 || padTop == -234 || padBottom == -234;
    padsFor(layer, n.kernelW, padLeft, padRight, n.padLeft, n.padRight, upper, lower);
    padsFor(layer, n.kernelH, padTop, padBottom, n.padTop, n.padBottom, upper, lower);
    if (p.getFloat(18, 0.f) != 0.f)
        unsupported(layer, "non-zero padding value");
    if (p.getInt(19, 0) != 0)
        unsupported(layer, "weights given as an input");
    if (p.getInt(8, 0) != 0)
        unsupported(layer, "int8 weights");
    if (!layer.weights.empty() && int64_t(layer.weights.size()) != weightSize)
        unsupported(layer, "weight count does not match the description");
    const std::vector<ParamValue> act = p.getArray(10);
    auto actParam = [&](size_t i, float fallback) {
        return i < act.size() ? act[i].f : fallback;
    };
    switch (p.getInt(9, 0)) {
    case 0:
        break;
    case 1:
        n.post.push_back({PostOp::Kind::Relu, 0.f, 0.f, -1});
        break;
    case 2:
        n.post.push_back({PostOp::Kind::Relu, actParam(0, 0.f), 0.f, -1});
        break;
    case 3:
        n.post.push_back({PostOp::Kind::Clip, actParam(0, -std::numeric_limits<float>::max()),
                          actParam(1, std::numeric_limits<float>::max()), -1});
        break;
    default:
        unsupported(layer, "activation type " + std::to_string(p.getInt(9, 0)));
    }
    return n;
}

int integralFactor(const Layer &layer, float value) {
    if (!(value >= 1.f && value <= 64.f) || value != std::floor(value))
        unsupported(layer, "only whole enlargement factors are supported");
    return int(value);
}

} // namespace

Graph::Graph(const Model &model, GraphOptions options) : m_model(model) {
    m_input = model.blobIndex("data");
    if (m_input < 0)
        throw EngineError("model has no input blob named data");
    const int outputBlob = model.blobIndex("output");
    if (outputBlob < 0)
        throw EngineError("model has no output blob named output");

    m_root.resize(model.blobNames.size());
    for (size_t b = 0; b < m_root.size(); ++b)
        m_root[b] = int(b);
    for (const Layer &layer : model.layers) {
        if (layer.type == LayerType::Split) {
            if (layer.inputs.size() != 1)
                unsupported(layer, "a split needs exactly one input");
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

    std::vector<Shape> a = inferShapes(16, 16);
    std::vector<Shape> b = inferShapes(17, 19);
    const Shape &oa = a[m_output], &ob = b[m_output];
    if (oa.c != 3)
        throw EngineError("model output has " + std::to_string(oa.c) + " channels instead of 3");
    m_scale = oa.w / 16;
    if (m_scale < 1 || oa.w != 16 * m_scale || oa.h != 16 * m_scale || ob.h != 17 * m_scale ||
        ob.w != 19 * m_scale)
        throw EngineError("model does not enlarge by a whole factor");

    // Walk back from the output: each layer widens what an output pixel depends on.
    std::vector<int> radius(m_root.size(), -1);
    radius[m_output] = 0;
    for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
        const Node &n = *it;
        int r = radius[n.output];
        if (r < 0)
            continue;
        int rin = r;
        switch (n.kind) {
        case Node::Kind::Conv:
            rin = r + std::max({n.padLeft, n.padRight, n.padTop, n.padBottom, n.kernelW - 1 - n.padLeft,
                                n.kernelH - 1 - n.padTop});
            for (const PostOp &op : n.post)
                if (op.blob >= 0)
                    radius[op.blob] = std::max(radius[op.blob], r);
            break;
        case Node::Kind::Nearest:
            rin = (r + std::min(n.factorH, n.factorW) - 1) / std::min(n.factorH, n.factorW);
            break;
        case Node::Kind::PixelShuffle:
            rin = (r + n.factorH - 1) / n.factorH;
            break;
        default:
            break;
        }
        for (int in : n.inputs)
            radius[in] = std::max(radius[in], rin);
    }
    m_radius = std::max(radius[m_input], 0);
    findTail(a, radius);
}

void Graph::findTail(const std::vector<Shape> &shapes, const std::vector<int> &radius) {
    const Shape &in = shapes[m_input];
    int first = -1;
    for (size_t k = 0; k < m_nodes.size() && first < 0; ++k) {
        const Shape &s = shapes[m_nodes[k].output];
        if (s.h > in.h || s.w > in.w)
            first = int(k);
    }
    if (first < 0 || m_nodes[first].inputs.size() != 1)
        return;
    const int cut = m_nodes[first].inputs[0];
    if (cut == m_input || shapes[cut].h != in.h || shapes[cut].w != in.w)
        return;
    // Nothing after the cut may reach back past it.
    std::vector<bool> available(m_root.size(), false);
    available[cut] = true;
    for (size_t k = first; k < m_nodes.size(); ++k) {
        const Node &n = m_nodes[k];
        for (int i : n.inputs)
            if (!available[i])
                return;
        for (const PostOp &op : n.post)
            if (op.blob >= 0 && !available[op.blob])
                return;
        available[n.output] = true;
    }
    m_tailStart = first;
    m_cut = cut;
    m_tailRadius = std::max(radius[cut], 0);
}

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
    std::vector<bool> seen(blobCount, false);
    while (!stack.empty()) {
        int blob = stack.back();
        stack.pop_back();
        if (seen[blob])
            continue;
        seen[blob] = true;
        int l = producer[blob];
        if (l < 0)
            continue;
        needed[l] = true;
        for (int in : layers[l].inputs)
            stack.push_back(in);
        for (int out : layers[l].outputs)
            stack.push_back(out); // the producing split's source is reached through its input
    }

    std::vector<std::vector<int>> consumers(blobCount);
    for (size_t l = 0; l < layers.size(); ++l) {
        if (!needed[l] || layers[l].type == LayerType::Split)
            continue;
        for (int in : layers[l].inputs)
            consumers[m_root[in]].push_back(int(l));
    }
    auto rootProducer = [&](int blob) {
        return producer[m_root[blob]];
    };

    std::vector<bool> absorbed(layers.size(), false);
    for (size_t l = 0; l < layers.size(); ++l) {
        if (!needed[l] || absorbed[l])
            continue;
        const Layer &layer = layers[l];
        Node n;
        n.layer = int(l);
        for (int in : layer.inputs)
            n.inputs.push_back(m_root[in]);
        if (layer.type != LayerType::Split && layer.type != LayerType::Input) {
            if (layer.outputs.size() != 1)
                unsupported(layer, "expected exactly one output");
            n.output = layer.outputs[0];
        }
        auto needInputs = [&](size_t count) {
            if (n.inputs.size() != count)
                unsupported(layer, "expected " + std::to_string(count) + " input(s)");
        };
        const ParamDict &p = layer.params;
        switch (layer.type) {
        case LayerType::Input:
        case LayerType::Split:
            continue;
        case LayerType::Convolution: {
            needInputs(1);
            Node conv = convNode(layer);
            conv.layer = n.layer;
            conv.inputs = n.inputs;
            int cur = n.output;
            // Merge the element-wise layers that only consume this result.
            while (cur != m_output && consumers[cur].size() == 1 && conv.post.size() < 16) {
                const int c = consumers[cur][0];
                const Layer &next = layers[c];
                std::vector<int> ins;
                for (int in : next.inputs)
                    ins.push_back(m_root[in]);
                const int other = ins.size() == 2 ? (ins[0] == cur ? ins[1] : ins[0]) : -1;
                const bool otherReady = other >= 0 && other != cur && rootProducer(other) < int(l);
                const bool curFirst = !ins.empty() && ins[0] == cur;
                std::vector<PostOp> add;
                const ParamDict &q = next.params;
                if (next.type == LayerType::ReLU && ins.size() == 1) {
                    add.push_back({PostOp::Kind::Relu, q.getFloat(0, 0.f), 0.f, -1});
                } else if (next.type == LayerType::BinaryOp && ins.size() == 1 && q.getInt(1, 0)) {
                    const float s = q.getFloat(2, 0.f);
                    switch (q.getInt(0, 0)) {
                    case 0:
                        add.push_back({PostOp::Kind::Linear, 1.f, s, -1});
                        break;
                    case 1:
                        add.push_back({PostOp::Kind::Linear, 1.f, -s, -1});
                        break;
                    case 2:
                        add.push_back({PostOp::Kind::Linear, s, 0.f, -1});
                        break;
                    case 7:
                        add.push_back({PostOp::Kind::Linear, -1.f, s, -1});
                        break;
                    default:
                        break;
                    }
                } else if (options.fuseBinary && next.type == LayerType::BinaryOp && ins.size() == 2 &&
                           !q.getInt(1, 0) && otherReady) {
                    switch (q.getInt(0, 0)) {
                    case 0:
                        add.push_back({PostOp::Kind::Add, 0, 0, other});
                        break;
                    case 2:
                        add.push_back({PostOp::Kind::Mul, 0, 0, other});
                        break;
                    case 4:
                        add.push_back({PostOp::Kind::Max, 0, 0, other});
                        break;
                    case 5:
                        add.push_back({PostOp::Kind::Min, 0, 0, other});
                        break;
                    case 1:
                    case 7:
                        // cur - other, or other - cur
                        if (curFirst == (q.getInt(0, 0) == 1)) {
                            add.push_back({PostOp::Kind::Sub, 0, 0, other});
                        } else {
                            add.push_back({PostOp::Kind::Linear, -1.f, 0.f, -1});
                            add.push_back({PostOp::Kind::Add, 0, 0, other});
                        }
                        break;
                    default:
                        break;
                    }
                } else if (options.fuseBinary && next.type == LayerType::Eltwise && ins.size() == 2 &&
                           otherReady) {
                    const int op = q.getInt(0, 1);
                    std::vector<ParamValue> coeffs = q.getArray(1);
                    if (op == 1 && (coeffs.empty() || coeffs.size() == 2)) {
                        const float cc = coeffs.empty() ? 1.f : coeffs[curFirst ? 0 : 1].f;
                        const float co = coeffs.empty() ? 1.f : coeffs[curFirst ? 1 : 0].f;
                        if (co == 1.f) {
                            if (cc != 1.f)
                                add.push_back({PostOp::Kind::Linear, cc, 0.f, -1});
                            add.push_back({PostOp::Kind::Add, 0, 0, other});
                        } else if (co != 0.f) {
                            add.push_back({PostOp::Kind::Linear, cc / co, 0.f, -1});
                            add.push_back({PostOp::Kind::Add, 0, 0, other});
                            add.push_back({PostOp::Kind::Linear, co, 0.f, -1});
                        }
                    } else if (op == 0) {
                        add.push_back({PostOp::Kind::Mul, 0, 0, other});
                    } else if (op == 2) {
                        add.push_back({PostOp::Kind::Max, 0, 0, other});
                    }
                }
                // oneDNN 2.6 applies the parameters of the first element-wise step of a kind to
                // every later step of that kind (seen with two scalings): merge only repeats.
                bool clash = false;
                for (const PostOp &a : add)
                    for (const PostOp &b : conv.post)
                        clash = clash || (a.blob < 0 && a.kind == b.kind && (a.a != b.a || a.b != b.b));
                for (size_t i = 0; i < add.size(); ++i)
                    for (size_t j = 0; j < i; ++j)
                        clash = clash || (add[i].blob < 0 && add[i].kind == add[j].kind &&
                                          (add[i].a != add[j].a || add[i].b != add[j].b));
                if (add.empty() || clash || next.outputs.size() != 1)
                    break;
                conv.post.insert(conv.post.end(), add.begin(), add.end());
                absorbed[c] = true;
                cur = m_root[next.outputs[0]];
            }
            conv.output = cur;
            m_nodes.push_back(conv);
            continue;
        }
        case LayerType::Concat: {
            if (n.inputs.empty())
                unsupported(layer, "no inputs");
            const int axis = p.getInt(0, 0);
            if (axis != 0 && axis != -3)
                unsupported(layer, "only concatenation along channels is supported");
            n.kind = Node::Kind::Concat;
            break;
        }
        case LayerType::Eltwise: {
            if (n.inputs.size() < 2)
                unsupported(layer, "needs at least two inputs");
            const int op = p.getInt(0, 1);
            std::vector<ParamValue> coeffs = p.getArray(1);
            if (op == 1) {
                if (!coeffs.empty() && coeffs.size() != n.inputs.size())
                    unsupported(layer, "coefficient count differs from input count");
                n.kind = Node::Kind::Sum;
                for (size_t i = 0; i < n.inputs.size(); ++i)
                    n.coefficients.push_back(coeffs.empty() ? 1.f : coeffs[i].f);
            } else if (op == 0 || op == 2) {
                needInputs(2);
                n.kind = Node::Kind::Binary;
                n.binary = op == 0 ? Node::BinaryKind::Mul : Node::BinaryKind::Max;
            } else {
                unsupported(layer, "operation " + std::to_string(op));
            }
            break;
        }
        case LayerType::BinaryOp: {
            const int op = p.getInt(0, 0);
            if (p.getInt(1, 0)) {
                needInputs(1);
                const float s = p.getFloat(2, 0.f);
                switch (op) {
                case 0:
                    n.kind = Node::Kind::Linear;
                    n.a = 1.f;
                    n.b = s;
                    break;
                case 1:
                    n.kind = Node::Kind::Linear;
                    n.a = 1.f;
                    n.b = -s;
                    break;
                case 2:
                    n.kind = Node::Kind::Linear;
                    n.a = s;
                    n.b = 0.f;
                    break;
                case 3:
                    if (s == 0.f)
                        unsupported(layer, "division by zero");
                    n.kind = Node::Kind::Linear;
                    n.a = 1.f / s;
                    n.b = 0.f;
                    break;
                case 4:
                    n.kind = Node::Kind::Clip;
                    n.a = s;
                    n.b = std::numeric_limits<float>::max();
                    break;
                case 5:
                    n.kind = Node::Kind::Clip;
                    n.a = -std::numeric_limits<float>::max();
                    n.b = s;
                    break;
                case 7:
                    n.kind = Node::Kind::Linear;
                    n.a = -1.f;
                    n.b = s;
                    break;
                default:
                    unsupported(layer, "operation " + std::to_string(op) + " with a scalar");
                }
            } else {
                needInputs(2);
                n.kind = Node::Kind::Binary;
                switch (op) {
                case 0:
                    n.binary = Node::BinaryKind::Add;
                    break;
                case 1:
                    n.binary = Node::BinaryKind::Sub;
                    break;
                case 2:
                    n.binary = Node::BinaryKind::Mul;
                    break;
                case 3:
                    n.binary = Node::BinaryKind::Div;
                    break;
                case 4:
                    n.binary = Node::BinaryKind::Max;
                    break;
                case 5:
                    n.binary = Node::BinaryKind::Min;
                    break;
                case 7:
                    n.binary = Node::BinaryKind::Sub;
                    std::swap(n.inputs[0], n.inputs[1]);
                    break;
                default:
                    unsupported(layer, "operation " + std::to_string(op));
                }
            }
            break;
        }
        case LayerType::ReLU:
            needInputs(1);
            n.kind = Node::Kind::Relu;
            n.a = p.getFloat(0, 0.f);
            break;
        case LayerType::PReLU:
            needInputs(1);
            n.kind = Node::Kind::PRelu;
            break;
        case LayerType::Interp: {
            needInputs(1);
            if (p.getInt(0, 0) != 1)
                unsupported(layer, "only nearest-neighbour resizing is supported");
            if (p.getInt(3, 0) != 0 || p.getInt(4, 0) != 0)
                unsupported(layer, "fixed output sizes are not supported");
            n.kind = Node::Kind::Nearest;
            n.factorH = integralFactor(layer, p.getFloat(1, 1.f));
            n.factorW = integralFactor(layer, p.getFloat(2, 1.f));
            break;
        }
        case LayerType::PixelShuffle: {
            needInputs(1);
            n.kind = Node::Kind::PixelShuffle;
            n.factorH = n.factorW = p.getInt(0, 1);
            n.mode = p.getInt(1, 0);
            if (n.factorH < 1 || n.factorH > 16)
                unsupported(layer, "bad factor");
            if (n.mode != 0 && n.mode != 1)
                unsupported(layer, "mode " + std::to_string(n.mode));
            break;
        }
        }
        m_nodes.push_back(n);
    }
}

std::vector<Shape> Graph::inferShapes(int height, int width) const {
    std::vector<Shape> shapes(m_root.size());
    std::vector<bool> known(m_root.size(), false);
    shapes[m_input] = {3, height, width};
    known[m_input] = true;
    for (const Node &n : m_nodes) {
        const Layer &layer = m_model.layers[n.layer];
        for (int in : n.inputs)
            if (!known[in])
                unsupported(layer, "input is not computed before this layer");
        const Shape in = shapes[n.inputs[0]];
        Shape out = in;
        auto sameAsFirst = [&](int blob) {
            if (!known[blob] || !(shapes[blob] == in))
                unsupported(layer, "operands have different shapes");
        };
        switch (n.kind) {
        case Node::Kind::Conv:
            if (in.c != n.inChannels)
                unsupported(layer, "expects " + std::to_string(n.inChannels) + " input channels but gets " +
                                       std::to_string(in.c));
            out = {n.outChannels, in.h + n.padTop + n.padBottom - n.kernelH + 1,
                   in.w + n.padLeft + n.padRight - n.kernelW + 1};
            if (out.h < 1 || out.w < 1)
                unsupported(layer, "input too small for the kernel");
            for (const PostOp &op : n.post)
                if (op.blob >= 0 && (!known[op.blob] || !(shapes[op.blob] == out)))
                    unsupported(m_model.layers[n.layer], "merged operand has another shape");
            break;
        case Node::Kind::Concat: {
            int64_t channels = 0;
            for (int b : n.inputs) {
                if (shapes[b].h != in.h || shapes[b].w != in.w)
                    unsupported(layer, "inputs have different sizes");
                channels += shapes[b].c;
            }
            if (channels > kMaxChannels)
                unsupported(layer, "too many channels");
            out.c = int(channels);
            break;
        }
        case Node::Kind::Sum:
        case Node::Kind::Binary:
            for (int b : n.inputs)
                sameAsFirst(b);
            break;
        case Node::Kind::PRelu: {
            const size_t slopes = layer.weights.size();
            if (slopes != 1 && slopes != size_t(in.c))
                unsupported(layer, "slope count does not match the channels");
            break;
        }
        case Node::Kind::Nearest:
            if (int64_t(in.h) * n.factorH > kMaxSide || int64_t(in.w) * n.factorW > kMaxSide)
                unsupported(layer, "result too large");
            out.h = in.h * n.factorH;
            out.w = in.w * n.factorW;
            break;
        case Node::Kind::PixelShuffle: {
            const int r2 = n.factorH * n.factorH;
            if (in.c % r2 != 0)
                unsupported(layer, "channel count is not a multiple of the squared factor");
            if (int64_t(in.h) * n.factorH > kMaxSide || int64_t(in.w) * n.factorW > kMaxSide)
                unsupported(layer, "result too large");
            out = {in.c / r2, in.h * n.factorH, in.w * n.factorW};
            break;
        }
        default:
            break;
        }
        shapes[n.output] = out;
        known[n.output] = true;
    }
    if (!known[m_output])
        throw EngineError("model output is not computed");
    return shapes;
}

} // namespace corvane::engine
