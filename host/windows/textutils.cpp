// SPDX-License-Identifier: GPL-3.0-or-later
#include "textutils.h"

#include <windows.h>

#include <shellapi.h>

namespace {
// Splits the Windows command line and hands its arguments on as UTF-8. The process's own line goes
// through the same splitter as a given one, and each argument passes through the converter, which
// measures first and then writes.
constexpr int maxUtf16Units = 32767;
}

std::string ToUtf8(const wchar_t *utf16) {
    if (!utf16) {
        return {};
    }
    int length = 0;
    while (length < maxUtf16Units && utf16[length] != L'\0') {
        ++length;
    }
    if (length == 0) {
        return {};
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, length, nullptr, 0, nullptr, nullptr);
    if (bytes == 0) {
        return {};
    }
    // With an explicit length the call writes no terminator, so the size is text alone.
    std::string utf8(static_cast<size_t>(bytes), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, length, utf8.data(), bytes,
                                            nullptr, nullptr);
    if (written == 0) {
        return {};
    }
    utf8.resize(static_cast<size_t>(written));
    return utf8;
}

std::vector<std::string> SplitCommandLine(const wchar_t *commandLine) {
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(commandLine, &count);
    if (!argv) {
        return {};
    }
    std::vector<std::string> arguments;
    // An argument that fails to convert stays in the list as an empty string, keeping later
    // positions.
    for (int i = 1; i < count; ++i) {
        arguments.push_back(ToUtf8(argv[i]));
    }
    // The pointers and their text are one block, freed once.
    LocalFree(argv);
    return arguments;
}

std::vector<std::string> CommandLineArguments() {
    return SplitCommandLine(GetCommandLineW());
}
