// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "embeddedview.h"
#include "nativeplugins.h"
#include "win32window.h"

#include <memory>
#include <span>

// The host's main window: shows the toolkit's view as its only child, lets the toolkit see its
// messages first, registers the native plug-ins, and becomes visible at the first frame. Closing
// it ends the app as closing the app's window does elsewhere: the window leaves the screen at
// once, the app stops its run and removes its files, and then the window and the view go.
class AppWindow : public Win32Window {
public:
    // How long the host waits for the app to end its work before it takes the view down anyway.
    static constexpr DWORD defaultAppShutdownTimeout = 10000;

    AppWindow(ToolkitEmbedding &embedding, EngineProject project,
              std::span<const NativePlugin> plugins = NativePlugins());
    ~AppWindow() override;

    // Null until the view exists and after the window was torn down.
    EmbeddedView *View() const { return m_view.get(); }
    void SetAppShutdownTimeout(DWORD milliseconds) { m_appShutdownTimeout = milliseconds; }

protected:
    LRESULT OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreate() override;
    void OnTeardown() override;

private:
    static void OnFirstFrame(void *self);
    // Asks the app to end its work and runs the message loop until it has, within the timeout.
    // Once per view.
    void ShutDownApp();
    void ReleaseView();

    EngineProject m_project;
    std::span<const NativePlugin> m_plugins;
    std::unique_ptr<EmbeddedView> m_view;
    bool m_closing = false;
    bool m_appShutdownRequested = false;
    DWORD m_appShutdownTimeout = defaultAppShutdownTimeout;
};
