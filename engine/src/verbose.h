// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine's -v output: what it chose and how long things took, one line at a time, each
// starting with "engine: ", on standard error.

namespace corvane::engine {

// Prints the line (printf-style, without the newline) when on is set.
void verboseLine(bool on, const char *format, ...) __attribute__((format(printf, 2, 3)));

} // namespace corvane::engine
