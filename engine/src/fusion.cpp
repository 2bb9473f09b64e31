// SPDX-License-Identifier: GPL-3.0-or-later
#include "fusion.h"

#include "layercodes.h"

namespace corvane::engine {

namespace {

// A blob of -1 marks a step without an operand; differentParameters and the folding of
// enlargements both test its sign.
PostOp linear(float scale, float offset) {
    return {PostOp::Kind::Linear, scale, offset, -1};
}

PostOp withOperand(PostOp::Kind kind, int operand) {
    return {kind, 0, 0, operand};
}

// BinaryOp with a scalar: the ones that are a scaling and an offset.
void scalarBinaryOp(const ParamDict &params, std::vector<PostOp> &steps) {
    const float scalar = params.getFloat(2, 0.f);
    switch (BinaryOperation(params.getInt(0, int(BinaryOperation::Add)))) {
    case BinaryOperation::Add:
        steps.push_back(linear(1.f, scalar));
        break;
    case BinaryOperation::Sub:
        steps.push_back(linear(1.f, -scalar));
        break;
    case BinaryOperation::Mul:
        steps.push_back(linear(scalar, 0.f));
        break;
    // scalar - x is -1 * x + scalar: with scalar 1, an x of 0.25 gives 0.75.
    case BinaryOperation::ReverseSub:
        steps.push_back(linear(-1.f, scalar));
        break;
    // Any other operation adds no step, which leaves the caller's list empty.
    default:
        break;
    }
}

void tensorBinaryOp(const Follower &follower, std::vector<PostOp> &steps) {
    const BinaryOperation operation =
        BinaryOperation(follower.layer->params.getInt(0, int(BinaryOperation::Add)));
    const int operand = follower.operand;
    switch (operation) {
    case BinaryOperation::Add:
        steps.push_back(withOperand(PostOp::Kind::Add, operand));
        break;
    case BinaryOperation::Mul:
        steps.push_back(withOperand(PostOp::Kind::Mul, operand));
        break;
    case BinaryOperation::Max:
        steps.push_back(withOperand(PostOp::Kind::Max, operand));
        break;
    case BinaryOperation::Min:
        steps.push_back(withOperand(PostOp::Kind::Min, operand));
        break;
    case BinaryOperation::Sub:
    case BinaryOperation::ReverseSub: {
        // result - operand, or operand - result
        const bool resultFirst = follower.inputs[0] == follower.result;
        // Sub with the result first and ReverseSub with the operand first both mean result -
        // operand. The other two cases mean operand - result.
        if (resultFirst == (operation == BinaryOperation::Sub)) {
            steps.push_back(withOperand(PostOp::Kind::Sub, operand));
        } else {
            // The sign must change before the operand is added, or the operand would be negated
            // too: result 3 and operand 10 give -3, then 7.
            steps.push_back(linear(-1.f, 0.f));
            steps.push_back(withOperand(PostOp::Kind::Add, operand));
        }
        break;
    }
    default:
        break;
    }
}

void eltwise(const Follower &follower, std::vector<PostOp> &steps) {
    const ParamDict &params = follower.layer->params;
    const int operation = params.getInt(0, int(EltwiseOperation::Sum));
    const std::vector<ParamValue> coefficients = params.getArray(1);
    const int operand = follower.operand;
    // Without coefficients both inputs count once; a list of any length other than two adds no
    // steps.
    if (operation == int(EltwiseOperation::Sum) && (coefficients.empty() || coefficients.size() == 2)) {
        const bool resultFirst = follower.inputs[0] == follower.result;
        // Coefficients follow the order of the layer's inputs, not the roles of result and
        // operand. With inputs (operand, result) and coefficients {0.5, 2}, ofResult is 2 and
        // ofOperand is 0.5.
        const float ofResult = coefficients.empty() ? 1.f : coefficients[resultFirst ? 0 : 1].f;
        const float ofOperand = coefficients.empty() ? 1.f : coefficients[resultFirst ? 1 : 0].f;
        // a*result + b*operand as steps on the result: scaled, added, scaled again when b
        // is not 1. With b = 0 the layer stays a node of its own.
        if (ofOperand == 1.f) {
            // A scaling by 1 is left out, as it would change nothing and yet count as a Linear
            // step in clashes.
            if (ofResult != 1.f)
                steps.push_back(linear(ofResult, 0.f));
            steps.push_back(withOperand(PostOp::Kind::Add, operand));
        } else if (ofOperand != 0.f) {
            // The operand can only be added unscaled, so the result is divided by b first and the
            // sum multiplied by b afterwards. For a = 2, b = 0.5, result 1 and operand 6: 1 * 4 +
            // 6 = 10, times 0.5 is 5, which equals 2 * 1 + 0.5 * 6.
            steps.push_back(linear(ofResult / ofOperand, 0.f));
            steps.push_back(withOperand(PostOp::Kind::Add, operand));
            steps.push_back(linear(ofOperand, 0.f));
        }
    } else if (operation == int(EltwiseOperation::Product)) {
        steps.push_back(withOperand(PostOp::Kind::Mul, operand));
    } else if (operation == int(EltwiseOperation::Max)) {
        steps.push_back(withOperand(PostOp::Kind::Max, operand));
    }
}

// Steps with an operand carry no scale or offset, so they never differ here, even when their blobs
// do. The comparison of floats is exact.
bool differentParameters(const PostOp &first, const PostOp &second) {
    return first.blob < 0 && first.kind == second.kind && (first.a != second.a || first.b != second.b);
}

} // namespace

// Returns the steps in the order they apply to the result. An empty list means the layer cannot be
// expressed as steps under these conditions. With fuseBinary off, only ReLU and scalar BinaryOp
// layers can yield any, since those need no second tensor.
std::vector<PostOp> mergedSteps(const Follower &follower, bool fuseBinary) {
    const Layer &layer = *follower.layer;
    const size_t inputCount = follower.inputs.size();
    // Eltwise keeps its coefficients under the same parameter number, so this flag is consulted
    // only together with the BinaryOp type.
    const bool scalarOperand = layer.params.getInt(1, 0) != 0; // BinaryOp only
    std::vector<PostOp> steps;
    if (layer.type == LayerType::ReLU && inputCount == 1) {
        steps.push_back({PostOp::Kind::Relu, layer.params.getFloat(0, 0.f), 0.f, -1});
    } else if (layer.type == LayerType::BinaryOp && inputCount == 1 && scalarOperand) {
        scalarBinaryOp(layer.params, steps);
    } else if (fuseBinary && layer.type == LayerType::BinaryOp && inputCount == 2 && !scalarOperand &&
               follower.operandReady) {
        tensorBinaryOp(follower, steps);
    } else if (fuseBinary && layer.type == LayerType::Eltwise && inputCount == 2 && follower.operandReady) {
        eltwise(follower, steps);
    }
    return steps;
}

bool clashes(const std::vector<PostOp> &existing, const std::vector<PostOp> &added) {
    // oneDNN 2.6 applies the parameters of the first element-wise step of a kind to every later
    // step of that kind (seen with two scalings): only repeats may be merged.
    bool clash = false;
    for (const PostOp &step : added)
        for (const PostOp &earlier : existing)
            clash = clash || differentParameters(step, earlier);
    // One layer can add two Linear steps, so the new steps are also compared among themselves. An
    // Eltwise sum with a = 2 and b = 0.5 scales by 4 and then 0.5, a clash; a = 4 and b = 2 scales
    // by 2 both times and passes.
    for (size_t i = 0; i < added.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            clash = clash || differentParameters(added[i], added[j]);
    return clash;
}

} // namespace corvane::engine
