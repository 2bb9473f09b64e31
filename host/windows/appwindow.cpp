// SPDX-License-Identifier: GPL-3.0-or-later
#include "appwindow.h"

#include <utility>

// OnCreate builds the view, registers the plug-ins on its engine, adopts the view's window and
// only then asks for a frame, whose callback shows the host window. View creation reports failure
// through null handles, which OnCreate turns into false. OnTeardown and the destructor both
// release the view through ReleaseView, where a second call finds nothing left to do.
AppWindow::AppWindow(ToolkitEmbedding &embedding, EngineProject project,
                     std::span<const NativePlugin> plugins)
    : Win32Window(embedding), m_project(std::move(project)), m_plugins(plugins) {}

AppWindow::~AppWindow() {
    ReleaseView();
    m_project = {};
}

bool AppWindow::OnCreate() {
    if (!Win32Window::OnCreate()) {
        return false;
    }
    RECT client{};
    GetClientRect(GetHandle(), &client);
    m_view = std::make_unique<EmbeddedView>(Embedding(), client.right - client.left,
                                            client.bottom - client.top, m_project);
    if (!m_view->Engine() || !m_view->ViewWindow()) {
        return false;
    }
    // Registrars come from the engine, so this has to follow the check above.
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
    ReleaseView();
    Win32Window::OnTeardown();
}

void AppWindow::ReleaseView() {
    m_view.reset();
}

LRESULT AppWindow::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages also arrive before OnCreate has made the view and after teardown, when there is no
    // controller to offer them to.
    if (m_view && m_view->Controller()) {
        if (const auto handled = Embedding().HandleTopLevelWindowMessage(m_view->Controller(), window,
                                                                         message, wparam, lparam)) {
            return *handled;
        }
    }
    if (message == WM_FONTCHANGE && m_view && m_view->Engine()) {
        Embedding().ReloadSystemFonts(m_view->Engine());
    }
    return Win32Window::OnMessage(window, message, wparam, lparam);
}
