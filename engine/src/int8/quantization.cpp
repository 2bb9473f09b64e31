// SPDX-License-Identifier: GPL-3.0-or-later
#include "int8/quantization.h"

#include "errors.h"
#include "plan/dnnl.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace corvane::engine {

using dt = dnnl::memory::data_type;

namespace {

// Blobs that must share something (a scale, or a type), as disjoint sets.
class Sets {
public:
    explicit Sets(size_t count) : m_parent(count) { std::iota(m_parent.begin(), m_parent.end(), 0); }
    int find(int x) {
        while (m_parent[x] != x) {
            m_parent[x] = m_parent[m_parent[x]];
            x = m_parent[x];
        }
        return x;
    }
    void unite(int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b)
            m_parent[std::max(a, b)] = std::min(a, b);
    }
    void uniteNode(const Node &node) {
        for (int in : node.inputs)
            unite(in, node.output);
    }

private:
    std::vector<int> m_parent;
};

// True when a convolution's result cannot be negative, whatever its input.
bool nonNegativeResult(const Node &node, const std::vector<bool> &nonNegative) {
    bool result = false;
    for (const PostOp &op : node.post) {
        if (op.kind == PostOp::Kind::Relu)
            result = op.a == 0.f;
        else if (op.kind == PostOp::Kind::Clip)
            result = op.a >= 0.f;
        else if (op.kind == PostOp::Kind::Linear)
            result = result && op.a >= 0.f && op.b >= 0.f;
        else if (op.kind == PostOp::Kind::Add || op.kind == PostOp::Kind::Min || op.kind == PostOp::Kind::Mul)
            result = result && nonNegative[op.blob];
        else if (op.kind == PostOp::Kind::Max)
            result = result || nonNegative[op.blob];
        else
            result = false;
    }
    return result;
}

// A step's parameters in units of a result stored with this scale.
PostOp scaled(PostOp op, float scale) {
    constexpr float kFloatMax = std::numeric_limits<float>::max();
    auto bound = [&](float v) {
        return std::fabs(v) == kFloatMax ? v : v * scale;
    };
    if (op.kind == PostOp::Kind::Linear) {
        op.b *= scale;
    } else if (op.kind == PostOp::Kind::Clip) {
        op.a = bound(op.a);
        op.b = bound(op.b);
    }
    return op;
}

} // namespace

bool isInt8Type(dt type) {
    return type == dt::s8 || type == dt::u8;
}

Quantization::Quantization(const Graph &graph, const Int8Calibration &calibration,
                           const QuantizationOptions &options) {
    const Model &model = graph.model();
    const std::vector<Node> &nodes = graph.nodes();
    const size_t blobs = model.blobNames.size();
    const std::vector<Shape> shapes = graph.inferShapes(16, 16);
    const int input = graph.inputBlob(), output = graph.outputBlob();

    std::vector<bool> computed(blobs, false), operand(blobs, false);
    std::vector<std::vector<const Node *>> readers(blobs);
    computed[input] = true;
    for (const Node &node : nodes) {
        computed[node.output] = true;
        for (int in : node.inputs)
            readers[in].push_back(&node);
        for (const PostOp &op : node.post)
            if (op.blob >= 0)
                operand[op.blob] = true;
    }

    // Blobs whose stored values meet without conversion (an enlargement's input and result,
    // the blobs a sum adds) share their scales and how they are stored.
    Sets sameScale(blobs);
    std::vector<bool> fp32(blobs, false), residual(blobs, false), uniform(blobs, false);
    auto allInFloat = [&](const Node &node) {
        for (int in : node.inputs)
            fp32[in] = true;
        fp32[node.output] = true;
    };
    for (const Node &node : nodes) {
        switch (node.kind) {
        case Node::Kind::Conv: {
            // Clip bounds and offsets are one number for all channels: they need one scale.
            const bool scalarSteps = std::any_of(node.post.begin(), node.post.end(), [](const PostOp &op) {
                return op.kind == PostOp::Kind::Clip || (op.kind == PostOp::Kind::Linear && op.b != 0.f);
            });
            uniform[node.output] = uniform[node.output] || scalarSteps;
            for (const PostOp &op : node.post) {
                if (op.blob < 0)
                    continue;
                // A residual sum: kept in fp32, so that the error of each layer is not stored
                // again with every block the sum runs through. Products stay out of int8.
                if (op.kind == PostOp::Kind::Mul)
                    fp32[op.blob] = fp32[node.output] = true;
                else
                    residual[op.blob] = residual[node.output] = true;
                uniform[op.blob] = uniform[op.blob] || scalarSteps;
            }
            break;
        }
        case Node::Kind::Concat:
            break;
        case Node::Kind::Binary:
            if (node.binary == Node::BinaryKind::Mul || node.binary == Node::BinaryKind::Div)
                allInFloat(node);
            else
                sameScale.uniteNode(node);
            break;
        case Node::Kind::PixelShuffle:
            // Channels become pixels: one scale for all of them.
            uniform[node.output] = true;
            sameScale.uniteNode(node);
            break;
        case Node::Kind::Sum:
        case Node::Kind::Nearest:
            sameScale.uniteNode(node);
            break;
        default:
            // The element-wise layers of their own run in fp32.
            allInFloat(node);
            break;
        }
    }

    // A joined blob keeps its inputs' scales, channel by channel, when only convolutions (which
    // fold them into their weights) and further joins read it; otherwise it and its inputs
    // share one scale.
    std::vector<bool> joined(blobs, false);
    for (const Node &node : nodes) {
        if (node.kind != Node::Kind::Concat)
            continue;
        bool keeps = node.output != output && !operand[node.output];
        for (const Node *reader : readers[node.output])
            keeps = keeps && (reader->kind == Node::Kind::Conv || reader->kind == Node::Kind::Concat);
        if (keeps) {
            joined[node.output] = true;
        } else {
            uniform[node.output] = true;
            sameScale.uniteNode(node);
        }
    }
    for (bool changed = true; changed;) {
        // A joined blob that shares its scale with another (a join of joins that does) cannot.
        changed = false;
        std::vector<int> members(blobs, 0);
        for (size_t b = 0; b < blobs; ++b)
            if (computed[b])
                ++members[sameScale.find(int(b))];
        for (const Node &node : nodes)
            if (node.kind == Node::Kind::Concat && joined[node.output] &&
                members[sameScale.find(node.output)] > 1) {
                joined[node.output] = false;
                uniform[node.output] = true;
                sameScale.uniteNode(node);
                changed = true;
            }
    }

    // What is never quantised: the result, what the layers kept in higher precision read, and
    // the image wherever something other than a convolution reads it.
    fp32[output] = true;
    for (const Node *reader : readers[input])
        if (reader->kind != Node::Kind::Conv)
            fp32[input] = true;
    if (options.keepFirst)
        fp32[input] = true;
    if (options.keepLast) {
        for (const Node &node : nodes)
            if (node.output == output && node.kind == Node::Kind::Conv)
                fp32[node.inputs[0]] = true;
    }
    // Each set is stored as int8, or in fp32 and quantised where a convolution or a join reads
    // it (residual sums), or in fp32 only. A join with an input of the last kind is of that kind.
    enum class Kind { Int8, Residual, Float };
    std::vector<Kind> setKind(blobs, Kind::Int8);
    auto kindOfBlob = [&](int blob) {
        return setKind[sameScale.find(blob)];
    };
    for (bool changed = true; changed;) {
        std::fill(setKind.begin(), setKind.end(), Kind::Int8);
        for (size_t b = 0; b < blobs; ++b) {
            Kind &kind = setKind[sameScale.find(int(b))];
            if (fp32[b] || !computed[b])
                kind = Kind::Float;
            else if (residual[b] && kind == Kind::Int8)
                kind = Kind::Residual;
        }
        changed = false;
        for (const Node &node : nodes)
            if (node.kind == Node::Kind::Concat && !fp32[node.output] &&
                std::any_of(node.inputs.begin(), node.inputs.end(),
                            [&](int in) { return kindOfBlob(in) == Kind::Float; })) {
                fp32[node.output] = true;
                changed = true;
            }
    }

    // u8 where the values cannot be negative and no join (of one type for all its inputs)
    // reads them; s8 otherwise.
    std::vector<bool> nonNegative(blobs, false);
    nonNegative[input] = true;
    for (const Node &node : nodes) {
        bool result = false;
        if (node.kind == Node::Kind::Conv) {
            result = nonNegativeResult(node, nonNegative);
        } else if (node.kind == Node::Kind::Nearest || node.kind == Node::Kind::PixelShuffle) {
            result = nonNegative[node.inputs[0]];
        }
        nonNegative[node.output] = result;
    }
    std::vector<bool> signedSet(blobs, false);
    for (size_t b = 0; b < blobs; ++b) {
        const bool joins = std::any_of(readers[b].begin(), readers[b].end(),
                                       [](const Node *reader) { return reader->kind == Node::Kind::Concat; });
        if (computed[b] && (!nonNegative[b] || joins || joined[b]))
            signedSet[sameScale.find(int(b))] = true;
    }

    m_types.assign(blobs, dt::f32);
    m_readTypes.assign(blobs, dt::f32);
    for (size_t b = 0; b < blobs; ++b) {
        if (!computed[b] || kindOfBlob(int(b)) == Kind::Float)
            continue;
        m_readTypes[b] = signedSet[sameScale.find(int(b))] ? dt::s8 : dt::u8;
        if (kindOfBlob(int(b)) == Kind::Int8)
            m_types[b] = m_readTypes[b];
    }

    // Scales: each set of blobs sharing them takes the largest range among them, channel by
    // channel, or over all channels where the set needs one scale (or its blobs differ in
    // channels).
    auto rangesOf = [&](int blob) -> std::vector<float> {
        if (blob == input)
            return std::vector<float>(size_t(shapes[blob].c), 1.f); // the image, in 0..1
        auto it = calibration.ranges.find(model.blobNames[blob]);
        if (it == calibration.ranges.end() || it->second.size() != size_t(shapes[blob].c))
            throw EngineError("the int8 calibration has no ranges for blob " + model.blobNames[blob]);
        return it->second;
    };
    std::vector<std::vector<float>> setRanges(blobs);
    std::vector<bool> setUniform(blobs, false);
    for (size_t b = 0; b < blobs; ++b) {
        if (!isQuantized(int(b)) || joined[b])
            continue;
        const int root = sameScale.find(int(b));
        const std::vector<float> ranges = rangesOf(int(b));
        std::vector<float> &merged = setRanges[root];
        if (merged.empty())
            merged = ranges;
        else if (merged.size() != ranges.size())
            setUniform[root] = true;
        for (size_t c = 0; c < std::min(merged.size(), ranges.size()); ++c)
            merged[c] = std::max(merged[c], ranges[c]);
        if (ranges.size() > merged.size())
            merged.insert(merged.end(), ranges.begin() + long(merged.size()), ranges.end());
        setUniform[root] = setUniform[root] || uniform[b];
    }
    m_scales.resize(blobs);
    for (size_t b = 0; b < blobs; ++b) {
        if (!isQuantized(int(b)) || joined[b])
            continue;
        const int root = sameScale.find(int(b));
        const float limit = m_readTypes[b] == dt::u8 ? 255.f : 127.f;
        auto scaleFor = [&](float range) {
            return range > 1e-8f ? limit / range : 1.f;
        };
        const std::vector<float> &ranges = setRanges[root];
        if (setUniform[root]) {
            m_scales[b].assign(size_t(shapes[b].c),
                               scaleFor(*std::max_element(ranges.begin(), ranges.end())));
        } else {
            for (size_t c = 0; c < size_t(shapes[b].c); ++c)
                m_scales[b].push_back(scaleFor(ranges[c]));
        }
    }
    for (const Node &node : nodes) {
        if (node.kind != Node::Kind::Concat || !joined[node.output] || !isQuantized(node.output))
            continue;
        std::vector<float> &scales = m_scales[node.output];
        for (int in : node.inputs)
            scales.insert(scales.end(), m_scales[in].begin(), m_scales[in].end());
    }

    for (const Node &node : nodes)
        if (node.kind == Node::Kind::Conv)
            m_convolutions.emplace(node.layer, quantizeConvolution(model.layers[node.layer], node, options));
}

QuantizedConvolution Quantization::quantizeConvolution(const Layer &layer, const Node &node,
                                                       const QuantizationOptions &options) const {
    QuantizedConvolution q;
    q.int8 = isQuantized(node.inputs[0]);
    q.inputType = m_readTypes[node.inputs[0]];
    q.quantizesResult = !q.int8 && isInt8(node.output);
    q.resultScales = isInt8(node.output) ? m_scales[node.output] : std::vector<float>{1.f};
    if (!q.int8) {
        q.post = node.post;
        return q;
    }
    // The steps run in units of a scale per channel: the accumulator arrives in the first
    // operand's (or the result's), and is rescaled to each further operand's and finally to the
    // result's. Steps with one parameter for all channels come only with one scale for all.
    const int channels = node.outChannels;
    auto scalesOf = [&](int blob) {
        return isInt8(blob) ? m_scales[blob] : std::vector<float>(size_t(channels), 1.f);
    };
    const std::vector<float> result = scalesOf(node.output);
    auto first =
        std::find_if(node.post.begin(), node.post.end(), [](const PostOp &op) { return op.blob >= 0; });
    const std::vector<float> start = first != node.post.end() ? scalesOf(first->blob) : result;
    std::vector<float> unit = start;
    auto rescaleTo = [&](const std::vector<float> &to) {
        if (to == unit)
            return;
        std::vector<float> factors(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c)
            factors[c] = to[c] / unit[c];
        q.post.push_back({PostOp::Kind::Mul, float(q.factors.size()), 0.f, onednn::kFactorsOperand});
        q.factors.push_back(std::move(factors));
        unit = to;
    };
    for (const PostOp &op : node.post) {
        if (op.blob >= 0) {
            rescaleTo(scalesOf(op.blob));
            q.post.push_back(op);
        } else {
            q.post.push_back(scaled(op, unit[0]));
        }
    }
    rescaleTo(result);

    const std::vector<float> &inScales = m_scales[node.inputs[0]];
    const double limit = q.inputType == dt::u8 && !options.vnni ? 63.0 : 127.0;
    const size_t taps = size_t(node.kernelH) * node.kernelW, perOutput = size_t(node.inChannels) * taps;
    q.weights.resize(perOutput * channels);
    q.outputScales.resize(channels);
    if (!layer.bias.empty())
        q.bias.resize(channels);
    // The weights take the input's scales, channel by channel: w * x = (w / s) * (x * s).
    std::vector<double> folded(perOutput);
    for (int o = 0; o < channels; ++o) {
        double largest = 0;
        for (size_t i = 0; i < perOutput; ++i) {
            folded[i] = double(layer.weights[size_t(o) * perOutput + i]) / inScales[i / taps];
            largest = std::max(largest, std::fabs(folded[i]));
        }
        const double scale = largest > 0 ? limit / largest : 1.0;
        for (size_t i = 0; i < perOutput; ++i)
            q.weights[size_t(o) * perOutput + i] =
                int8_t(std::clamp<long>(std::lround(folded[i] * scale), -long(limit), long(limit)));
        if (!q.bias.empty())
            q.bias[o] = float(double(layer.bias[o]) * scale);
        q.outputScales[o] = float(double(start[o]) / scale);
    }
    return q;
}

std::vector<float> Quantization::conversionScales(int blob, dt from) const {
    std::vector<float> scales = m_scales[blob];
    if (isInt8Type(from))
        for (float &scale : scales)
            scale = 1.f / scale;
    return scales;
}

int Quantization::int8Convolutions() const {
    return int(std::count_if(m_convolutions.begin(), m_convolutions.end(),
                             [](const auto &entry) { return entry.second.int8; }));
}

int Quantization::floatConvolutions() const {
    return int(m_convolutions.size()) - int8Convolutions();
}

} // namespace corvane::engine
