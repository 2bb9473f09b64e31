// SPDX-License-Identifier: GPL-3.0-or-later
#include "appwindow.h"

#include <optional>
#include <utility>

namespace {

// Posted by the close: the rest of it runs from the message loop, outside whatever sent the
// close (the app's own close button among them, whose code must not be taken down under it).
constexpr UINT finishClose = WM_APP + 1;

// Handles the thread's messages as the message loop does, until `done` or the time is up. A quit
// message met on the way is left for the message loop.
template <typename Done> void RunMessagesUntil(Done done, DWORD timeout) {
    const ULONGLONG deadline = GetTickCount64() + timeout;
    std::optional<WPARAM> quitCode;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            break;
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG message;
        while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quitCode = message.wParam;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (quitCode) {
        PostQuitMessage(static_cast<int>(*quitCode));
    }
}

} // namespace

// OnCreate builds the view, registers the plug-ins on its engine, adopts the view's window and
// only then asks for a frame, whose callback shows the host window. View creation reports failure
// through null handles, which OnCreate turns into false. OnTeardown and the destructor both
// release the view through ReleaseView, where a second call finds nothing left to do.
AppWindow::AppWindow(ToolkitEmbedding &embedding, EngineProject project,
                     std::span<const NativePlugin> plugins)
    : Win32Window(embedding), m_project(std::move(project)), m_plugins(plugins) {}

AppWindow::~AppWindow() {
    ShutDownApp();
    ReleaseView();
    m_project = {};
}

bool AppWindow::OnCreate() {
    if (!Win32Window::OnCreate()) {
        return false;
    }
    m_closing = false;
    m_appShutdownRequested = false;
    RECT client{};
    GetClientRect(GetHandle(), &client);
    m_view = std::make_unique<EmbeddedView>(Embedding(), client.right - client.left,
                                            client.bottom - client.top, m_project);
    if (!m_view->Engine() || !m_view->ViewWindow()) {
        return false;
    }
    for (const NativePlugin &plugin : m_plugins) {
        plugin.registerWithRegistrar(
            Embedding().GetPluginRegistrar(m_view->Engine(), plugin.registrationName));
    }
    AttachContent(m_view->ViewWindow());
    Embedding().SetNextFrameCallback(m_view->Engine(), OnFirstFrame, this);
    // The first frame may have come before the callback was set; this one will not.
    Embedding().ForceRedraw(m_view->Controller());
    return true;
}

// Static because the toolkit takes a plain function pointer; the window comes back through the
// user data.
void AppWindow::OnFirstFrame(void *self) {
    static_cast<AppWindow *>(self)->ShowNormal();
}

void AppWindow::OnTeardown() {
    // Destroyed without a close (the end of the program, say): the app still ends its work first.
    ShutDownApp();
    ReleaseView();
    Win32Window::OnTeardown();
}

void AppWindow::ShutDownApp() {
    if (!m_view || !m_view->Controller() || m_appShutdownRequested) {
        return;
    }
    m_appShutdownRequested = true;
    ToolkitEmbedding::ViewController *controller = m_view->Controller();
    Embedding().RequestAppShutdown(controller);
    RunMessagesUntil(
        [this, controller] {
            // The view may go meanwhile (the window destroyed from elsewhere).
            return !m_view || m_view->Controller() != controller || Embedding().IsAppShutDown(controller);
        },
        m_appShutdownTimeout);
}

void AppWindow::ReleaseView() {
    m_view.reset();
}

LRESULT AppWindow::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (m_view && m_view->Controller()) {
        if (const auto handled = Embedding().HandleTopLevelWindowMessage(m_view->Controller(), window,
                                                                         message, wparam, lparam)) {
            return *handled;
        }
    }
    switch (message) {
    case WM_FONTCHANGE:
        if (m_view && m_view->Engine()) {
            Embedding().ReloadSystemFonts(m_view->Engine());
        }
        break;
    case WM_CLOSE:
        if (!m_view) {
            break;
        }
        // Once: a second close while the app ends changes nothing.
        if (!m_closing) {
            m_closing = true;
            ShowWindow(window, SW_HIDE);
            PostMessageW(window, finishClose, 0, 0);
        }
        return 0;
    case WM_WINDOWPOSCHANGING:
        // A closing window stays hidden while the app ends, whatever would show it (its first
        // frame, the app's own set-up).
        if (m_closing) {
            reinterpret_cast<WINDOWPOS *>(lparam)->flags &= ~SWP_SHOWWINDOW;
        }
        break;
    case finishClose:
        ShutDownApp();
        DestroyWindow(window);
        return 0;
    case WM_ENDSESSION:
        // The session ends, and the process with it, once this returns.
        if (wparam) {
            ShutDownApp();
        }
        return 0;
    default:
        break;
    }
    return Win32Window::OnMessage(window, message, wparam, lparam);
}
