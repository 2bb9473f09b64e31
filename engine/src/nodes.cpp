// SPDX-License-Identifier: GPL-3.0-or-later
#include "nodes.h"

#include "errors.h"
#include "layercodes.h"

#include <cmath>
#include <limits>

namespace corvane::engine {

namespace {

// Turns one parsed layer into the Node that runs it, and refuses through unsupported whatever the
// engine does not do. nodeFor stores the inputs and the single output, then passes the node to a
// helper chosen by layer type, which checks the numbered parameters, sets the kind and fills the
// fields that kind uses. The helpers count node.inputs, so the inputs must be in place before they
// run. A parameter missing from the layer takes the fallback given at the lookup, which makes
// those fallbacks part of how a model is understood.
constexpr float kFloatMax = std::numeric_limits<float>::max();

// Sets the padding of one axis. In the two "same" modes before and after are ignored and kernel -
// 1 is shared out, so the output keeps the input's size at stride 1. A kernel of 4 has 3 to share:
// upper gives 1 before and 2 after, lower gives 2 and 1. Odd kernels split evenly, so both modes
// agree.
void padsFor(const Layer &layer, int kernel, int before, int after, int &outBefore, int &outAfter,
             bool sameUpper, bool sameLower) {
    if (sameUpper || sameLower) {
        int total = kernel - 1;
        outBefore = sameUpper ? total / 2 : total - total / 2;
        outAfter = total - outBefore;
        return;
    }
    // Explicit padding must be smaller than the kernel. The test for negative values also stops
    // any special code that is not one of the two "same" modes.
    if (before < 0 || after < 0 || before >= kernel || after >= kernel)
        unsupported(layer, "unsupported padding");
    outBefore = before;
    outAfter = after;
}

void needInputs(const Layer &layer, const Node &node, size_t count) {
    if (node.inputs.size() != count)
        unsupported(layer, "expected " + std::to_string(count) + " input(s)");
}

void convolution(const Layer &layer, Node &node) {
    needInputs(layer, node, 1);
    const ParamDict &p = layer.params;
    node.kind = Node::Kind::Conv;
    node.outChannels = p.getInt(0, 0);
    node.kernelW = p.getInt(1, 0);
    node.kernelH = p.getInt(11, node.kernelW);
    const int64_t weightSize = p.getInt(6, 0);
    if (node.outChannels <= 0 || node.outChannels > kMaxChannels || node.kernelW <= 0 || node.kernelH <= 0 ||
        node.kernelW > 64 || node.kernelH > 64 || weightSize <= 0 ||
        weightSize % (int64_t(node.outChannels) * node.kernelW * node.kernelH) != 0)
        unsupported(layer, "inconsistent output count, kernel or weight size");
    // The input channel count is not written in the layer, so it is derived from the weight count:
    // 36864 weights for 64 outputs and a 3x3 kernel give 36864 / 576 = 64. The remainder test
    // above makes the division exact.
    const int64_t inChannels = weightSize / (int64_t(node.outChannels) * node.kernelW * node.kernelH);
    if (inChannels > kMaxChannels)
        unsupported(layer, "too many input channels");
    node.inChannels = int(inChannels);
    const int dilationW = p.getInt(2, 1), dilationH = p.getInt(12, dilationW);
    const int strideW = p.getInt(3, 1), strideH = p.getInt(13, strideW);
    if (dilationW != 1 || dilationH != 1)
        unsupported(layer, "dilation other than 1");
    if (strideW != 1 || strideH != 1)
        unsupported(layer, "stride other than 1");
    // The fallbacks chain: right and top default to left, and bottom defaults to top. A lone "4=1"
    // therefore pads all four sides by 1.
    const int padLeft = p.getInt(4, 0);
    const int padRight = p.getInt(15, padLeft);
    const int padTop = p.getInt(14, padLeft);
    const int padBottom = p.getInt(16, padTop);
    // One side holding a "same" code switches both axes to that mode. If both codes appear,
    // padsFor lets upper win.
    const bool upper = padLeft == kPadSameUpper || padRight == kPadSameUpper || padTop == kPadSameUpper ||
                       padBottom == kPadSameUpper;
    const bool lower = padLeft == kPadSameLower || padRight == kPadSameLower || padTop == kPadSameLower ||
                       padBottom == kPadSameLower;
    padsFor(layer, node.kernelW, padLeft, padRight, node.padLeft, node.padRight, upper, lower);
    padsFor(layer, node.kernelH, padTop, padBottom, node.padTop, node.padBottom, upper, lower);
    if (p.getFloat(18, 0.f) != 0.f)
        unsupported(layer, "non-zero padding value");
    if (p.getInt(19, 0) != 0)
        unsupported(layer, "weights given as an input");
    if (p.getInt(8, 0) != 0)
        unsupported(layer, "int8 weights");
    // Empty weights pass, so a node can also be built from a description whose weights have not
    // been loaded.
    if (!layer.weights.empty() && int64_t(layer.weights.size()) != weightSize)
        unsupported(layer, "weight count does not match the description");
    const std::vector<ParamValue> activationParams = p.getArray(10);
    // Activation numbers the array does not hold take the fallback, so a short or absent array is
    // not an error.
    auto activationParam = [&](size_t i, float fallback) {
        return i < activationParams.size() ? activationParams[i].f : fallback;
    };
    const int activation = p.getInt(9, 0);
    switch (ConvolutionActivation(activation)) {
    case ConvolutionActivation::None:
        break;
    case ConvolutionActivation::Relu:
        // Plain ReLU is the leaky form with a negative slope of 0, so both share one kind.
        node.post.push_back({PostOp::Kind::Relu, 0.f, 0.f, -1});
        break;
    case ConvolutionActivation::LeakyRelu:
        node.post.push_back({PostOp::Kind::Relu, activationParam(0, 0.f), 0.f, -1});
        break;
    case ConvolutionActivation::Clip:
        // A missing bound becomes the largest finite float of its sign, which leaves that side
        // open for finite values.
        node.post.push_back(
            {PostOp::Kind::Clip, activationParam(0, -kFloatMax), activationParam(1, kFloatMax), -1});
        break;
    default:
        unsupported(layer, "activation type " + std::to_string(activation));
    }
}

void concat(const Layer &layer, Node &node) {
    if (node.inputs.empty())
        unsupported(layer, "no inputs");
    const int axis = layer.params.getInt(0, 0);
    // Tensors have three axes with channels first, so 0 and -3, counted from the end, name the
    // same axis.
    if (axis != 0 && axis != -3)
        unsupported(layer, "only concatenation along channels is supported");
    node.kind = Node::Kind::Concat;
}

// A sum takes two or more inputs and becomes a node of its own kind, while product and maximum
// take exactly two and reuse the binary node.
void eltwise(const Layer &layer, Node &node) {
    if (node.inputs.size() < 2)
        unsupported(layer, "needs at least two inputs");
    const int operation = layer.params.getInt(0, int(EltwiseOperation::Sum));
    const std::vector<ParamValue> coefficients = layer.params.getArray(1);
    switch (EltwiseOperation(operation)) {
    case EltwiseOperation::Sum:
        if (!coefficients.empty() && coefficients.size() != node.inputs.size())
            unsupported(layer, "coefficient count differs from input count");
        node.kind = Node::Kind::Sum;
        // Stores one coefficient per input, in input order, with 1 for a plain sum, so whoever
        // reads the node needs no special case for a missing array.
        for (size_t i = 0; i < node.inputs.size(); ++i)
            node.coefficients.push_back(coefficients.empty() ? 1.f : coefficients[i].f);
        break;
    case EltwiseOperation::Product:
    case EltwiseOperation::Max:
        needInputs(layer, node, 2);
        node.kind = Node::Kind::Binary;
        node.binary = EltwiseOperation(operation) == EltwiseOperation::Product ? Node::BinaryKind::Mul
                                                                               : Node::BinaryKind::Max;
        break;
    default:
        unsupported(layer, "operation " + std::to_string(operation));
    }
}

// With a scalar operand the operation becomes an element-wise step of its own.
void binaryOpWithScalar(const Layer &layer, Node &node, int operation) {
    needInputs(layer, node, 1);
    const float scalar = layer.params.getFloat(2, 0.f);
    switch (BinaryOperation(operation)) {
    case BinaryOperation::Add:
        // Add, Sub, Mul, Div and ReverseSub all reduce to a * x + b. Subtracting 0.5 gives a = 1
        // and b = -0.5.
        node.kind = Node::Kind::Linear;
        node.a = 1.f;
        node.b = scalar;
        break;
    case BinaryOperation::Sub:
        node.kind = Node::Kind::Linear;
        node.a = 1.f;
        node.b = -scalar;
        break;
    case BinaryOperation::Mul:
        node.kind = Node::Kind::Linear;
        node.a = scalar;
        node.b = 0.f;
        break;
    case BinaryOperation::Div:
        // The scalar defaults to 0, so a division whose scalar was left out is refused here as
        // well.
        if (scalar == 0.f)
            unsupported(layer, "division by zero");
        node.kind = Node::Kind::Linear;
        // Division becomes multiplication by the reciprocal: dividing by 4 sets a = 0.25.
        node.a = 1.f / scalar;
        node.b = 0.f;
        break;
    case BinaryOperation::Max:
        // max(x, s) is x clipped to the range from s upwards, so the scalar is the lower bound.
        // For Min below it is the upper one.
        node.kind = Node::Kind::Clip;
        node.a = scalar;
        node.b = kFloatMax;
        break;
    case BinaryOperation::Min:
        node.kind = Node::Kind::Clip;
        node.a = -kFloatMax;
        node.b = scalar;
        break;
    case BinaryOperation::ReverseSub:
        node.kind = Node::Kind::Linear;
        // The reversed form is s - x, which is -1 * x + s.
        node.a = -1.f;
        node.b = scalar;
        break;
    default:
        unsupported(layer, "operation " + std::to_string(operation) + " with a scalar");
    }
}

void binaryOpWithTensor(const Layer &layer, Node &node, int operation) {
    needInputs(layer, node, 2);
    node.kind = Node::Kind::Binary;
    switch (BinaryOperation(operation)) {
    case BinaryOperation::Add:
        node.binary = Node::BinaryKind::Add;
        break;
    case BinaryOperation::Sub:
        node.binary = Node::BinaryKind::Sub;
        break;
    case BinaryOperation::Mul:
        node.binary = Node::BinaryKind::Mul;
        break;
    case BinaryOperation::Div:
        node.binary = Node::BinaryKind::Div;
        break;
    case BinaryOperation::Max:
        node.binary = Node::BinaryKind::Max;
        break;
    case BinaryOperation::Min:
        node.binary = Node::BinaryKind::Min;
        break;
    case BinaryOperation::ReverseSub:
        node.binary = Node::BinaryKind::Sub;
        // With inputs x and y the result is y - x, so swapping them lets the ordinary subtraction
        // serve. Only the node's own list changes, not the layer's.
        std::swap(node.inputs[0], node.inputs[1]);
        break;
    default:
        unsupported(layer, "operation " + std::to_string(operation));
    }
}

void binaryOp(const Layer &layer, Node &node) {
    const int operation = layer.params.getInt(0, int(BinaryOperation::Add));
    // Parameter 1 tells whether the second operand is a scalar from the layer line or another
    // blob, and with it how many inputs are expected.
    if (layer.params.getInt(1, 0))
        binaryOpWithScalar(layer, node, operation);
    else
        binaryOpWithTensor(layer, node, operation);
}

int integralFactor(const Layer &layer, float value) {
    // The range test is written negated so that NaN, for which every comparison is false, is
    // refused too. It also keeps the cast below within int's range. 2.0 passes as 2, while 1.5
    // fails the floor test.
    if (!(value >= 1.f && value <= 64.f) || value != std::floor(value))
        unsupported(layer, "only whole enlargement factors are supported");
    return int(value);
}

void interp(const Layer &layer, Node &node) {
    needInputs(layer, node, 1);
    const ParamDict &p = layer.params;
    if (p.getInt(0, 0) != int(ResizeType::Nearest))
        unsupported(layer, "only nearest-neighbour resizing is supported");
    if (p.getInt(3, 0) != 0 || p.getInt(4, 0) != 0)
        unsupported(layer, "fixed output sizes are not supported");
    node.kind = Node::Kind::Nearest;
    // Parameter 1 is the height factor and 2 the width factor. Either one left out means no
    // enlargement along that side.
    node.factorH = integralFactor(layer, p.getFloat(1, 1.f));
    node.factorW = integralFactor(layer, p.getFloat(2, 1.f));
}

void pixelShuffle(const Layer &layer, Node &node) {
    needInputs(layer, node, 1);
    node.kind = Node::Kind::PixelShuffle;
    // One number serves both directions, so checking factorH alone below covers factorW.
    node.factorH = node.factorW = layer.params.getInt(0, 1);
    node.mode = layer.params.getInt(1, 0);
    if (node.factorH < 1 || node.factorH > 16)
        unsupported(layer, "bad factor");
    if (node.mode != 0 && node.mode != 1)
        unsupported(layer, "mode " + std::to_string(node.mode));
}

} // namespace

void unsupported(const Layer &layer, const std::string &what) {
    throw EngineError("layer " + layer.name + " (" + layer.typeName + "): " + what);
}

Node nodeFor(const Layer &layer, std::vector<int> inputs) {
    Node node;
    node.inputs = std::move(inputs);
    // A node writes a single blob, so this must hold before outputs[0] is read.
    if (layer.outputs.size() != 1)
        unsupported(layer, "expected exactly one output");
    node.output = layer.outputs[0];
    switch (layer.type) {
    case LayerType::Convolution:
        convolution(layer, node);
        break;
    case LayerType::Concat:
        concat(layer, node);
        break;
    case LayerType::Eltwise:
        eltwise(layer, node);
        break;
    case LayerType::BinaryOp:
        binaryOp(layer, node);
        break;
    case LayerType::ReLU:
        needInputs(layer, node, 1);
        node.kind = Node::Kind::Relu;
        node.a = layer.params.getFloat(0, 0.f);
        break;
    case LayerType::PReLU:
        needInputs(layer, node, 1);
        // The slopes are not copied into the node; they remain in layer.weights.
        node.kind = Node::Kind::PRelu;
        break;
    case LayerType::Interp:
        interp(layer, node);
        break;
    case LayerType::PixelShuffle:
        pixelShuffle(layer, node);
        break;
    // Listed by name instead of under a default, so that a compiler checking enum switches can
    // point out a new layer type without a case.
    case LayerType::Input:
    case LayerType::Split:
        unsupported(layer, "has no node of its own");
    }
    return node;
}

} // namespace corvane::engine
