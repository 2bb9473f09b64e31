// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// UTF-16 to UTF-8. Null, and text that is not valid UTF-16 (a lone surrogate), give the empty
// string; input beyond 32767 code units, the longest command line Windows allows, is cut off.
std::string ToUtf8(const wchar_t *utf16);

// The process's command-line arguments after the program path, in UTF-8; empty when the system
// cannot split the command line.
std::vector<std::string> CommandLineArguments();

// The same rule applied to a given command line (the program path comes first in it).
std::vector<std::string> SplitCommandLine(const wchar_t *commandLine);
