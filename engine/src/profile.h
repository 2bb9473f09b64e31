#pragma once

// Where a run's time goes: time and work per kind of layer (--profile). Each step is timed on
// its own, with the threads joined after it, so a profiled run is a little slower than a plain
// one; the shares are what matters.

#include "graph.h"

#include <cstdio>
#include <map>
#include <string>

namespace corvane::engine {

class LayerProfile {
public:
    void add(const std::string &kind, double seconds, double flops);
    // One line per kind, the most time first, and the total.
    void print(std::FILE *out) const;

private:
    struct Entry {
        long calls = 0;
        double seconds = 0, flops = 0;
    };
    std::map<std::string, Entry> m_entries;
};

// The kind a node is counted under. enlarged: the node's output is larger than the model's
// input (the enlarging tail), where a convolution costs many times more per input pixel.
std::string layerKind(const Node &node, bool enlarged);
// Floating-point operations of a node producing rows x cols output pixels (convolutions only;
// the rest move memory and count 0).
double layerFlops(const Node &node, int rows, int cols);

} // namespace corvane::engine
