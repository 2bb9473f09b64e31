// The program's run over the stand-in toolkit: the exit codes, the project handed to the engine,
// and that a failed start shows nothing.

#include "check.h"
#include "hostentry.h"
#include "testembedding.h"
#include "textutils.h"
#include "win32window.h"

#include <windows.h>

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

TEST_MAIN()
