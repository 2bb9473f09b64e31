// SPDX-License-Identifier: GPL-3.0-or-later
// The program's run over the stand-in toolkit: the exit codes, the project handed to the engine,
// and that a failed start shows nothing.

#include "check.h"
#include "hostentry.h"
#include "process.h"
#include "testembedding.h"
#include "textutils.h"
#include "win32window.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <string>

namespace {

// Main windows that were shown, seen by a hook on this thread's window messages.
int shownMainWindows = 0;

bool IsMainWindow(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return std::wstring(name) == Win32Window::ClassName();
}

LRESULT CALLBACK WatchShowing(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const auto *call = reinterpret_cast<const CWPSTRUCT *>(lparam);
        const bool shows = (call->message == WM_SHOWWINDOW && call->wParam) ||
                           (call->message == WM_WINDOWPOSCHANGING &&
                            (reinterpret_cast<const WINDOWPOS *>(call->lParam)->flags & SWP_SHOWWINDOW));
        if (shows && IsMainWindow(call->hwnd)) {
            ++shownMainWindows;
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

int RunWatched(TestEmbedding &embedding) {
    shownMainWindows = 0;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, WatchShowing, nullptr, GetCurrentThreadId());
    const int exitCode = RunHost(embedding);
    UnhookWindowsHookEx(hook);
    return exitCode;
}

} // namespace

TEST_CASE(FailedStartExitsWithOneShowingNothing) {
    const TestEmbedding::Options rows[] = {
        {.failEngine = true},
        {.failViewController = true},
        {.noView = true},
    };
    for (const TestEmbedding::Options &options : rows) {
        TestEmbedding embedding(options);
        CHECK_EQ(RunWatched(embedding), 1);
        CHECK_EQ(shownMainWindows, 0);
        CHECK_EQ(embedding.liveEngines(), 0);
    }
}

TEST_CASE(ClosingTheShownWindowExitsWithZero) {
    TestEmbedding embedding({.closeAfterFirstFrame = true});
    CHECK_EQ(RunWatched(embedding), 0);
    CHECK(shownMainWindows >= 1);
    CHECK_EQ(embedding.liveControllers(), 0);
    CHECK_EQ(embedding.liveEngines(), 0);
    CHECK_EQ(Win32Window::LiveWindowCount(), 0);
}

TEST_CASE(EngineGetsTheDataFolderAndTheArguments) {
    TestEmbedding embedding({.closeAfterFirstFrame = true});
    CHECK_EQ(RunHost(embedding), 0);
    const EngineProject &project = embedding.lastProject();
    CHECK(project.assetsPath == L"data\\assets");
    CHECK(project.icuDataPath == L"data\\icudtl.dat");
    CHECK(project.appLibraryPath == L"data\\app.so");
    CHECK(project.entrypoint.empty());
    CHECK_EQ(project.entrypointArguments, CommandLineArguments());
}

namespace {

// Runs in a child process, since it takes this process's output streams: without a console,
// OpenDebugConsole opens one, points standard output and error at it and has the engine resync.
int CheckDebugConsole() {
    FreeConsole();
    if (GetConsoleWindow() != nullptr) {
        return 10;
    }
    TestEmbedding embedding;
    OpenDebugConsole(embedding);
    if (GetConsoleWindow() == nullptr) {
        return 11;
    }
    if (embedding.outputResyncs() != 1) {
        return 12;
    }
    for (FILE *stream : {stdout, stderr}) {
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        // The console, a character device, where there was a pipe or nothing before.
        if (GetFileType(handle) != FILE_TYPE_CHAR) {
            return 13;
        }
        if (std::fputs("to the console\n", stream) < 0 || std::fflush(stream) != 0) {
            return 14;
        }
    }
    return 0;
}

int RunChild(const wchar_t *argument) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return RunAndWait(path, L"\"" + std::wstring(path) + L"\" " + argument);
}

} // namespace

TEST_CASE(DebugConsoleTakesTheOutputStreams) {
    CHECK_EQ(RunChild(L"--debug-console"), 0);
}

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == "--debug-console") {
        return CheckDebugConsole();
    }
    return check::RunAll();
}
