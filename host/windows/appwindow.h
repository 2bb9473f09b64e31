// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "embeddedview.h"
#include "nativeplugins.h"
#include "win32window.h"

#include <memory>
#include <span>

// The host's main window: shows the toolkit's view as its only child, lets the toolkit see its
// messages first, registers the native plug-ins, and becomes visible at the first frame.
class AppWindow : public Win32Window {
public:
    AppWindow(ToolkitEmbedding &embedding, EngineProject project,
              std::span<const NativePlugin> plugins = NativePlugins());
    ~AppWindow() override;

    // Null until the view exists and after the window was torn down.
    EmbeddedView *View() const { return m_view.get(); }

protected:
    LRESULT OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreate() override;
    void OnTeardown() override;

private:
    static void OnFirstFrame(void *self);
    void ReleaseView();

    EngineProject m_project;
    std::span<const NativePlugin> m_plugins;
    std::unique_ptr<EmbeddedView> m_view;
};
