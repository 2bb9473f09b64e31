// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace corvane::engine {

// The engine program: parses the arguments, upscales one image and returns the exit code.
// Exit code 0 only when a complete PNG of the enlarged size was written.
int runCommandLine(int argc, char **argv);

} // namespace corvane::engine
