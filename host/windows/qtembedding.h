// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include "embedding.h"

// The toolkit on Windows builds with Qt: the engine is the Qt application with the app's QML
// engine, the view is the app's Qt Quick window, adopted as the host window's child. The app's
// window manager acts on the host's window through the window manager's native half.
class QtEmbedding : public ToolkitEmbedding {
public:
    Engine *CreateEngine(const EngineProject &project) override;
    ViewController *CreateViewController(int width, int height, Engine *engine) override;
    HWND ViewWindow(ViewController *controller) override;
    std::optional<LRESULT> HandleTopLevelWindowMessage(ViewController *controller, HWND window, UINT message,
                                                       WPARAM wparam, LPARAM lparam) override;
    void ForceRedraw(ViewController *controller) override;
    void ReloadSystemFonts(Engine *engine) override;
    void SetNextFrameCallback(Engine *engine, FrameCallback callback, void *userData) override;
    PluginRegistrar *GetPluginRegistrar(Engine *engine, const char *registrationName) override;
    void RequestAppShutdown(ViewController *controller) override;
    bool IsAppShutDown(ViewController *controller) override;
    void DestroyViewController(ViewController *controller) override;
    void DestroyEngine(Engine *engine) override;
    UINT GetDpiForMonitor(HMONITOR monitor) override;
    void ResyncOutputStreams() override;
};

#endif
