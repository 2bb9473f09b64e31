// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which layers after a convolution can run inside it as oneDNN post-ops, and as which steps.
// Merging saves a pass over the convolution's result for each such layer.

#include "graph.h"

#include <vector>

namespace corvane::engine {

// What a layer reads, seen from the convolution whose result it takes.
struct Follower {
    const Layer *layer = nullptr;
    std::vector<int> inputs;   // Split outputs resolved
    int result = -1;           // the convolution's result among them
    int operand = -1;          // the other input of a two-input layer, or -1
    bool operandReady = false; // the operand is computed before the convolution runs
};

// The steps the follower becomes inside the convolution, in order; none when it cannot be
// merged. fuseBinary allows steps that read a second tensor.
std::vector<PostOp> mergedSteps(const Follower &follower, bool fuseBinary);

// Thrown when oneDNN has no real kernel for a convolution with merged tensor operands: the
// graph is then rebuilt without merging them.
struct FusionUnsupported {};

// True when adding these steps to the convolution's would give oneDNN two element-wise steps
// of one kind with different parameters.
bool clashes(const std::vector<PostOp> &existing, const std::vector<PostOp> &added);

} // namespace corvane::engine
