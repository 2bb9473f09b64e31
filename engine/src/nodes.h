// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// From one ncnn layer to the node that runs it, checking that the engine supports what the
// layer asks for.

#include "graph.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::engine {

// Bounds on what a model may ask for, far below where sizes in bytes could overflow.
constexpr int64_t kMaxSide = int64_t(1) << 24;
constexpr int64_t kMaxChannels = int64_t(1) << 16;

// Throws EngineError naming the layer.
[[noreturn]] void unsupported(const Layer &layer, const std::string &what);

// The node for a layer other than Input and Split, reading the given blobs (Split outputs
// already resolved). A convolution's own activation is its first post-op; merging the layers
// after it is left to the graph.
Node nodeFor(const Layer &layer, std::vector<int> inputs);

} // namespace corvane::engine
