// SPDX-License-Identifier: GPL-3.0-or-later
#include "testembedding.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Plays the toolkit for the host in tests: it records the host's calls, and options make chosen
// steps fail or misbehave. An engine must exist before its view controller, which ties it to a
// plain child window, and destroying the controller destroys both. With a view, a shutdown is
// posted to that window, as is a redraw unless frames are manual, so ViewProc finishes them at a
// later turn of the message loop. ViewProc finds its embedding through the window's user data.
constexpr const wchar_t *viewClassName = L"CorvaneTestView";
// Posted to the view after a redraw request: the frame is done.
constexpr UINT frameProduced = WM_APP + 1;
// Posted to the view when the app is asked to shut down: it has, at the next turn of the loop.
constexpr UINT appShutDown = WM_APP + 2;

// The first call only measures, and the length has no terminator because the byte count is passed.
// Invalid UTF-8 or an empty string measures 0 and comes back empty.
std::wstring Widen(const std::string &utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return wide;
}

void RegisterViewClass(WNDPROC procedure) {
    static bool registered = false;
    // Registering the same class name twice would fail, so success is remembered for the process;
    // after a failure the next call tries again.
    if (registered) {
        return;
    }
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = procedure;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    viewClass.lpszClassName = viewClassName;
    registered = RegisterClassW(&viewClass) != 0;
}

} // namespace

struct TestEmbedding::TestEngine : Engine {
    explicit TestEngine(ToolkitEmbedding &embedding) : registrar(embedding) {}
    // Its window control holds a reference to the embedding, which must therefore outlive the
    // engine.
    PluginRegistrar registrar;
    std::vector<std::string> arguments;
};

struct TestEmbedding::TestController : ViewController {
    TestEngine *engine = nullptr;
    HWND view = nullptr;
};

// The mode selects at most one behaviour, and an unknown one selects none. Without a mode the
// report path isn't read either.
TestEmbedding::Options TestEmbedding::OptionsFromEnvironment() {
    Options options;
    const char *mode = std::getenv("CORVANE_TEST_EMBEDDING");
    if (!mode) {
        return options;
    }
    options.failEngine = std::strcmp(mode, "fail-engine") == 0;
    options.failViewController = std::strcmp(mode, "fail-view") == 0;
    options.noView = std::strcmp(mode, "no-view") == 0;
    options.closeAfterFirstFrame = std::strcmp(mode, "close-after-first-frame") == 0;
    wchar_t report[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"CORVANE_TEST_QUEUE_REPORT", report, MAX_PATH);
    // When the buffer is too small the call returns the size it needs. MAX_PATH is 260: a path of
    // 259 characters returns 259 and is taken, one of 260 returns 261 and is ignored.
    if (length > 0 && length < MAX_PATH) {
        options.queueReport = report;
    }
    return options;
}

ToolkitEmbedding::Engine *TestEmbedding::CreateEngine(const EngineProject &project) {
    // Recorded before the failure exit, so a failed start still shows what the host passed.
    m_lastProject = project;
    if (m_options.failEngine) {
        return nullptr;
    }
    ++m_liveEngines;
    m_engine = new TestEngine(*this);
    m_engine->arguments = project.entrypointArguments;
    return m_engine;
}

ToolkitEmbedding::ViewController *TestEmbedding::CreateViewController(int width, int height, Engine *engine) {
    m_lastViewSize = {width, height};
    // On this failure the engine stays alive, and destroying it is left to the caller.
    if (m_options.failViewController) {
        return nullptr;
    }
    auto *controller = new TestController;
    controller->engine = static_cast<TestEngine *>(engine);
    if (!m_options.noView) {
        RegisterViewClass(ViewProc);
        // Like a toolkit's view: a child window that lives under the message-only parent until
        // the host adopts it.
        controller->view = CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                           HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
        // Messages sent during CreateWindowExW reach ViewProc before this pointer is set; they go
        // on to DefWindowProcW, which doesn't need it.
        SetWindowLongPtrW(controller->view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    m_view = controller->view;
    controller->engine->registrar.WindowControl().SetView(controller->view);
    // The app reads no options: every argument is a file for the queue.
    WriteQueueReport(controller->engine->arguments);
    ++m_liveControllers;
    return controller;
}

// Writes the process's ANSI code page, then a line for each argument with its bytes unchanged. A
// directory counts as "none", and so does invalid UTF-8, which widens to an empty path.
void TestEmbedding::WriteQueueReport(const std::vector<std::string> &queuedFiles) const {
    if (m_options.queueReport.empty()) {
        return;
    }
    std::string report = "code page " + std::to_string(GetACP()) + "\n";
    for (const std::string &file : queuedFiles) {
        const DWORD attributes = GetFileAttributesW(Widen(file).c_str());
        const bool exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        report += file + (exists ? "\tfile\n" : "\tnone\n");
    }
    HANDLE out = CreateFileW(m_options.queueReport.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(out, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    CloseHandle(out);
}

HWND TestEmbedding::ViewWindow(ViewController *controller) {
    return static_cast<TestController *>(controller)->view;
}

std::optional<LRESULT> TestEmbedding::HandleTopLevelWindowMessage(ViewController *controller, HWND window,
                                                                  UINT message, WPARAM wparam,
                                                                  LPARAM lparam) {
    // Counts each offer, including messages a plug-in then handles; those never reach the claimed
    // list.
    ++m_offeredMessages;
    // The plug-ins first, as in a toolkit; then what the test has the toolkit claim.
    if (const auto handled = static_cast<TestController *>(controller)
                                 ->engine->registrar.OfferTopLevelMessage(window, message, wparam, lparam)) {
        return handled;
    }
    if (m_options.claimedMessage != 0 && message == m_options.claimedMessage) {
        m_claimedMessages.push_back({window, message, wparam, lparam, 0, {}});
        return m_options.claimedResult;
    }
    return std::nullopt;
}

void TestEmbedding::ForceRedraw(ViewController *controller) {
    ++m_redrawRequests;
    auto *test = static_cast<TestController *>(controller);
    // Posted, so the frame callback doesn't run inside the host's redraw call.
    if (!m_options.manualFrames && test->view) {
        PostMessageW(test->view, frameProduced, 0, 0);
    }
}

void TestEmbedding::ReloadSystemFonts(Engine *) {
    ++m_fontReloads;
}

void TestEmbedding::SetNextFrameCallback(Engine *, FrameCallback callback, void *userData) {
    // There is one slot: a new callback replaces one still waiting.
    m_frameCallback = callback;
    m_frameUserData = userData;
}

PluginRegistrar *TestEmbedding::GetPluginRegistrar(Engine *engine, const char *registrationName) {
    m_registrations.emplace_back(registrationName);
    return &static_cast<TestEngine *>(engine)->registrar;
}

HostWindowControl *TestEmbedding::windowControl() {
    // The pointer leads into the engine and is valid only until DestroyEngine.
    return m_engine ? &m_engine->registrar.WindowControl() : nullptr;
}

void TestEmbedding::RequestAppShutdown(ViewController *controller) {
    m_calls.emplace_back("request-app-shutdown");
    HWND view = static_cast<TestController *>(controller)->view;
    // Taken before the early return, so a repeated request overwrites it.
    m_visibleAtShutdownRequest = view && IsWindowVisible(GetAncestor(view, GA_ROOT));
    if (m_shutdownRequested || m_options.appShutdownNeverEnds) {
        return;
    }
    m_shutdownRequested = true;
    // With a view, the app counts as shut down only once the loop dispatches the message; without
    // one there is no window to post to, so it ends at once.
    if (view) {
        PostMessageW(view, appShutDown, 0, 0);
    } else {
        m_calls.emplace_back("app-shut-down");
        m_appShutDown = true;
    }
}

bool TestEmbedding::IsAppShutDown(ViewController *) {
    return m_appShutDown;
}

void TestEmbedding::DestroyViewController(ViewController *controller) {
    m_calls.emplace_back("destroy-view-controller");
    auto *test = static_cast<TestController *>(controller);
    if (test->view) {
        DestroyWindow(test->view);
    }
    if (m_view == test->view) {
        m_view = nullptr;
    }
    // A waiting callback is dropped with the view. The engine goes next, so the caller must not
    // pass it to DestroyEngine as well.
    m_frameCallback = nullptr;
    DestroyEngine(test->engine);
    delete test;
    --m_liveControllers;
}

void TestEmbedding::DestroyEngine(Engine *engine) {
    // Cleared so that windowControl returns null instead of a pointer into the deleted engine.
    if (engine == m_engine) {
        m_engine = nullptr;
    }
    delete static_cast<TestEngine *>(engine);
    --m_liveEngines;
}

UINT TestEmbedding::GetDpiForMonitor(HMONITOR) {
    return m_options.dpi;
}

void TestEmbedding::ResyncOutputStreams() {
    ++m_outputResyncs;
}

void TestEmbedding::ProduceFrame() {
    // Emptied before the call, so the callback runs once and can set another for the next frame. A
    // frame nobody waits for ends here and doesn't trigger the close option.
    FrameCallback callback = std::exchange(m_frameCallback, nullptr);
    if (!callback) {
        return;
    }
    callback(m_frameUserData);
    if (m_options.closeAfterFirstFrame && m_view) {
        // The view is only a child, so the close goes to its root window, and it is posted so that
        // this frame finishes first.
        PostMessageW(GetAncestor(m_view, GA_ROOT), WM_CLOSE, 0, 0);
    }
}

LRESULT CALLBACK TestEmbedding::ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *self = reinterpret_cast<TestEmbedding *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == frameProduced) {
        if (self) {
            self->ProduceFrame();
        }
        return 0;
    }
    if (message == appShutDown) {
        if (self) {
            // Logged at dispatch, so its place in the calls shows whether the loop still ran
            // between the request and the controller's destruction.
            self->m_calls.emplace_back("app-shut-down");
            self->m_appShutDown = true;
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
