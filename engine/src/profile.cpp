// SPDX-License-Identifier: GPL-3.0-or-later
#include "profile.h"

#include <algorithm>
#include <vector>

namespace corvane::engine {

// Sums calls, seconds and operations per layer kind in m_entries, a kind's first call starting
// from zeros, and prints the sums as a table sorted by time.
void LayerProfile::add(const std::string &kind, double seconds, double flops) {
    Entry &entry = m_entries[kind];
    ++entry.calls;
    entry.seconds += seconds;
    entry.flops += flops;
}

void LayerProfile::print(std::FILE *out) const {
    std::vector<std::pair<std::string, Entry>> rows(m_entries.begin(), m_entries.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto &x, const auto &y) { return x.second.seconds > y.second.seconds; });
    // Summed before any line is printed, since each share is a fraction of the total time.
    Entry total;
    for (const auto &[kind, entry] : rows) {
        total.calls += entry.calls;
        total.seconds += entry.seconds;
        total.flops += entry.flops;
    }
    std::fprintf(out, "profile: %-24s %8s %9s %6s %9s %8s\n", "layer kind", "calls", "seconds", "share",
                 "GFLOP", "GFLOP/s");
    // For example, 2e9 operations in 0.5 s of a 2 s total print as 25.0%, 2.0 GFLOP and 4 GFLOP/s.
    // Zero times print as 0 instead of dividing by zero.
    auto line = [&](const std::string &kind, const Entry &entry) {
        std::fprintf(out, "profile: %-24s %8ld %9.3f %5.1f%% %9.1f %8.0f\n", kind.c_str(), entry.calls,
                     entry.seconds, total.seconds > 0 ? 100 * entry.seconds / total.seconds : 0.0,
                     entry.flops / 1e9, entry.seconds > 0 ? entry.flops / 1e9 / entry.seconds : 0.0);
    };
    for (const auto &[kind, entry] : rows)
        line(kind, entry);
    line("total", total);
}

} // namespace corvane::engine
