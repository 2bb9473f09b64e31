// SPDX-License-Identifier: GPL-3.0-or-later
#include "testembedding.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Acts as a toolkit that draws nothing: the view is a plain black child window, and calls from the
// host leave counts and copies of their arguments behind. A redraw request posts a message to the
// view, ViewProc receives it, and ProduceFrame runs the callback the host has set, so frames
// arrive through the host's own message loop. The options select failures, a missing view, a
// claimed message or manual frames.
constexpr const wchar_t *viewClassName = L"CorvaneTestView";
// Posted to the view after a redraw request: the frame is done.
constexpr UINT frameProduced = WM_APP + 1;

// A window class name can be registered only once per module, hence the static flag. It stays
// false after a failure, so the next view tries again.
void RegisterViewClass(WNDPROC procedure) {
    static bool registered = false;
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

struct TestEmbedding::TestEngine : Engine {};

// Keeps the engine it took over, so that destroying the controller can free both. The view stays
// null under the noView option.
struct TestEmbedding::TestController : ViewController {
    TestEngine *engine = nullptr;
    HWND view = nullptr;
};

TestEmbedding::Options TestEmbedding::OptionsFromEnvironment() {
    Options options;
    const char *mode = std::getenv("CORVANE_TEST_EMBEDDING");
    if (!mode) {
        return options;
    }
    // The whole string must match, so at most one of these options is set; an unknown mode sets
    // none.
    options.failEngine = std::strcmp(mode, "fail-engine") == 0;
    options.failViewController = std::strcmp(mode, "fail-view") == 0;
    options.noView = std::strcmp(mode, "no-view") == 0;
    options.closeAfterFirstFrame = std::strcmp(mode, "close-after-first-frame") == 0;
    return options;
}

ToolkitEmbedding::Engine *TestEmbedding::CreateEngine(const EngineProject &project) {
    // Recorded before the failure check, so the project can be inspected even when creation fails.
    m_lastProject = project;
    if (m_options.failEngine) {
        return nullptr;
    }
    ++m_liveEngines;
    return new TestEngine;
}

ToolkitEmbedding::ViewController *TestEmbedding::CreateViewController(int width, int height, Engine *engine) {
    m_lastViewSize = {width, height};
    if (m_options.failViewController) {
        // The engine stays with the caller and still counts as live until DestroyEngine.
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
        // Lets ViewProc find this object; messages sent during CreateWindowExW come before it is
        // set.
        SetWindowLongPtrW(controller->view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    m_view = controller->view;
    ++m_liveControllers;
    return controller;
}

HWND TestEmbedding::ViewWindow(ViewController *controller) {
    return static_cast<TestController *>(controller)->view;
}

std::optional<LRESULT> TestEmbedding::HandleTopLevelWindowMessage(ViewController *, HWND, UINT message,
                                                                  WPARAM, LPARAM) {
    ++m_offeredMessages;
    // A claimedMessage of 0 means that none is claimed, so WM_NULL cannot be.
    if (m_options.claimedMessage != 0 && message == m_options.claimedMessage) {
        return m_options.claimedResult;
    }
    return std::nullopt;
}

void TestEmbedding::ForceRedraw(ViewController *controller) {
    ++m_redrawRequests;
    auto *test = static_cast<TestController *>(controller);
    if (!m_options.manualFrames && test->view) {
        // Posted rather than called directly, so the callback runs only once messages are
        // dispatched again, after the host's current call. With manualFrames only the request is
        // counted.
        PostMessageW(test->view, frameProduced, 0, 0);
    }
}

void TestEmbedding::ReloadSystemFonts(Engine *) {
    ++m_fontReloads;
}

void TestEmbedding::SetNextFrameCallback(Engine *, FrameCallback callback, void *userData) {
    m_frameCallback = callback;
    m_frameUserData = userData;
}

ToolkitEmbedding::PluginRegistrar *TestEmbedding::GetPluginRegistrar(Engine *, const char *registrationName) {
    m_registrations.emplace_back(registrationName);
    return &m_registrar;
}

void TestEmbedding::DestroyViewController(ViewController *controller) {
    auto *test = static_cast<TestController *>(controller);
    if (test->view) {
        DestroyWindow(test->view);
    }
    // Another controller may have replaced m_view since; only this controller's own view is
    // cleared.
    if (m_view == test->view) {
        m_view = nullptr;
    }
    // The user data may point to a window that is going away, so a pending callback must not run
    // any more.
    m_frameCallback = nullptr;
    DestroyEngine(test->engine);
    delete test;
    --m_liveControllers;
}

void TestEmbedding::DestroyEngine(Engine *engine) {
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
    // Emptied before the call, so each callback runs once and may set a new one while it runs.
    FrameCallback callback = std::exchange(m_frameCallback, nullptr);
    if (!callback) {
        return;
    }
    callback(m_frameUserData);
    // m_view is read after the callback, which may have destroyed the view. Once the host has
    // adopted the view, its root is the host's top-level window, and that receives the close.
    if (m_options.closeAfterFirstFrame && m_view) {
        PostMessageW(GetAncestor(m_view, GA_ROOT), WM_CLOSE, 0, 0);
    }
}

LRESULT CALLBACK TestEmbedding::ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == frameProduced) {
        if (auto *self = reinterpret_cast<TestEmbedding *>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            self->ProduceFrame();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
