// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a run's time goes: time and work per kind of layer (--profile). Each step is timed on
// its own, with the threads joined after it, so a profiled run is a little slower than a plain
// one; the shares are what matters.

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

} // namespace corvane::engine
