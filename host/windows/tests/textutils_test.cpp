// SPDX-License-Identifier: GPL-3.0-or-later
// ToUtf8 and the command-line split. The program is run as: host_textutils_test a "b c"

#include "check.h"
#include "textutils.h"

#include <windows.h>

// Runs tables of inputs through ToUtf8 and SplitCommandLine, where text that is not valid UTF-16
// must come out as an empty string, then compares CommandLineArguments with the arguments this
// process was started with.
TEST_CASE(ToUtf8Conversions) {
    struct Row {
        const char *what;
        std::wstring input;
        std::string expected;
    };
    // The limit is 32767 UTF-16 units. In the last row 32766 units and a pair make 32768, so the
    // cut keeps the high surrogate without its partner and the whole result is empty.
    const Row rows[] = {
        {"empty", L"", ""},
        {"ascii", L"photo.png", "photo.png"},
        {"two and three byte forms", L"caf\u00e9 \u4e2d", "caf\xc3\xa9 \xe4\xb8\xad"},
        {"surrogate pair", L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
        {"lone high surrogate", std::wstring(L"a\xd800z"), ""},
        {"lone low surrogate", std::wstring(L"\xdc00"), ""},
        {"exactly the limit", std::wstring(32767, L'x'), std::string(32767, 'x')},
        {"over the limit is cut there", std::wstring(40000, L'x'), std::string(32767, 'x')},
        {"a pair cut at the limit leaves a lone surrogate", std::wstring(32766, L'x') + L"\xd83d\xde00", ""},
    };
    for (const Row &row : rows) {
        const std::string actual = ToUtf8(row.input.c_str());
        if (actual != row.expected) {
            // Reports sizes instead of the texts, which run to 32767 characters in some rows.
            check::Fail(__FILE__, __LINE__,
                        std::string(row.what) + ": got " + std::to_string(actual.size()) +
                            " bytes, expected " + std::to_string(row.expected.size()));
        }
    }
    CHECK_EQ(ToUtf8(nullptr), std::string());
}

TEST_CASE(CommandLineSplitting) {
    using Args = std::vector<std::string>;
    struct Row {
        const wchar_t *commandLine;
        Args expected;
    };
    // The program path is dropped even when quoted with a space inside, while a quoted empty
    // argument still counts as one.
    const Row rows[] = {
        {L"prog a \"b c\"", {"a", "b c"}},
        {L"prog", {}},
        {L"\"C:\\Program Files\\Corvane\\CorvaneImageUpscaler.exe\" x", {"x"}},
        {L"prog \"\" z", {"", "z"}},
        {L"prog caf\u00e9", {"caf\xc3\xa9"}},
        // An argument that is not valid UTF-16 is empty in its place; its neighbours stay.
        {L"prog a \xd800 c", {"a", "", "c"}},
    };
    for (const Row &row : rows) {
        CHECK_EQ(SplitCommandLine(row.commandLine), row.expected);
    }
}

TEST_CASE(ProcessArgumentsSkipTheProgramPath) {
    // Fails unless the program is started with exactly these two arguments.
    CHECK_EQ(CommandLineArguments(), (std::vector<std::string>{"a", "b c"}));
}

TEST_MAIN()
