// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The UI toolkit's embedding interface as the host uses it. The host never talks to the toolkit
// directly: everything goes through this interface, so the window code runs the same over the
// real toolkit (qtembedding.cpp, Windows builds with Qt) and over the stand-in that the Wine
// tests use (testembedding.cpp).

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class PluginRegistrar;

// How the app is described to the toolkit's engine.
struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    // Empty: the app library's default entry.
    std::string entrypoint;
    std::vector<std::string> entrypointArguments;
};

// The project for an app laid out under `folder` (plain concatenation: relative paths stay
// relative, the engine resolves them).
EngineProject MakeEngineProject(const std::wstring &folder, std::vector<std::string> arguments);

class ToolkitEmbedding {
public:
    // Handles; each implementation derives its own objects from these.
    struct Engine {
        virtual ~Engine() = default;
    };
    struct ViewController {
        virtual ~ViewController() = default;
    };
    using FrameCallback = void (*)(void *userData);

    virtual ~ToolkitEmbedding() = default;

    // Null when the engine cannot be created.
    virtual Engine *CreateEngine(const EngineProject &project) = 0;
    // Width and height in physical pixels. On success the controller owns the engine and the
    // engine runs the app; on failure (null) the engine still belongs to the caller.
    virtual ViewController *CreateViewController(int width, int height, Engine *engine) = 0;
    // The view's native window, a child window that can be re-parented; null without a view.
    virtual HWND ViewWindow(ViewController *controller) = 0;
    // Offers a message of the top-level window; a value when the toolkit or one of its plug-ins
    // handled it, which is then the message's result.
    virtual std::optional<LRESULT> HandleTopLevelWindowMessage(ViewController *controller, HWND window,
                                                               UINT message, WPARAM wparam,
                                                               LPARAM lparam) = 0;
    virtual void ForceRedraw(ViewController *controller) = 0;
    virtual void ReloadSystemFonts(Engine *engine) = 0;
    // The callback runs once, after the next frame has been produced.
    virtual void SetNextFrameCallback(Engine *engine, FrameCallback callback, void *userData) = 0;
    // One registrar per engine (pluginregistrar.h), whatever the name.
    virtual PluginRegistrar *GetPluginRegistrar(Engine *engine, const char *registrationName) = 0;
    // Asks the app to end as closing its window ends it (a run stopped, its engine ended, the
    // app's files removed), before the host takes the view down. Returns at once; the app may
    // need the message loop to finish.
    virtual void RequestAppShutdown(ViewController *controller) = 0;
    // Whether the app has finished ending since the request.
    virtual bool IsAppShutDown(ViewController *controller) = 0;
    // Shuts down and frees the view, the controller and the engine it took over.
    virtual void DestroyViewController(ViewController *controller) = 0;
    // Only for an engine that no controller took over.
    virtual void DestroyEngine(Engine *engine) = 0;
    // 96 means 100 %.
    virtual UINT GetDpiForMonitor(HMONITOR monitor) = 0;
    // Makes the engine write to the process's standard output and error again after they were
    // redirected.
    virtual void ResyncOutputStreams() = 0;
};
