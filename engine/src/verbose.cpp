// SPDX-License-Identifier: GPL-3.0-or-later
#include "verbose.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace corvane::engine {

void verboseLine(bool on, const char *format, ...) {
    if (!on)
        return;
    std::va_list args, again;
    va_start(args, format);
    // The measuring pass uses up args, so the second pass formats from a copy taken before it.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One write for the whole line, so that lines never mix.
    std::string line = "engine: ";
    if (length > 0) {
        const size_t prefix = line.size();
        // The extra byte holds the terminating null vsnprintf writes; the resize below drops it.
        // An empty or failed format leaves just the prefix.
        line.resize(prefix + size_t(length) + 1);
        std::vsnprintf(line.data() + prefix, size_t(length) + 1, format, again);
        line.resize(prefix + size_t(length));
    }
    va_end(again);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace corvane::engine
