// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "embedding.h"
#include "pluginregistrar.h"
#include "win32window.h"

#include <string>
#include <vector>

// A stand-in for the toolkit, for running the host where the toolkit does not exist (the Wine
// tests): the view is a plain child window, and a frame is "produced" by a message to it after
// each redraw request, or when a test says so. Its app queues every argument it is given as a
// file (the hosted app reads no options), takes a turn of the message loop to shut down, and
// reaches the host window through the same native half of the window manager as Qt's app does,
// which tests drive through windowControl().
class TestEmbedding : public ToolkitEmbedding {
public:
    struct Options {
        bool failEngine = false;
        bool failViewController = false;
        // The controller exists but has no view.
        bool noView = false;
        // Frames come only from ProduceFrame, not after a redraw request.
        bool manualFrames = false;
        // Closes the top-level window once a frame has been reported (whole-program tests).
        bool closeAfterFirstFrame = false;
        UINT dpi = 96;
        // A top-level message the toolkit claims, and its result.
        UINT claimedMessage = 0;
        LRESULT claimedResult = 0;
        // The app never reports that it has shut down.
        bool appShutdownNeverEnds = false;
        // Where the program writes what its app received: the active code page, then each queued
        // file as UTF-8 with whether it names an existing file (CORVANE_TEST_QUEUE_REPORT).
        std::wstring queueReport{};
    };

    TestEmbedding() = default;
    explicit TestEmbedding(Options options) : m_options(options) {}
    // The options named by CORVANE_TEST_EMBEDDING: "fail-engine", "fail-view", "no-view",
    // "close-after-first-frame"; anything else is the default. And the queue report.
    static Options OptionsFromEnvironment();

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

    // Reports a frame: the pending next-frame callback runs, once.
    void ProduceFrame();

    // What the host did, for the tests.
    Options &options() { return m_options; }
    const EngineProject &lastProject() const { return m_lastProject; }
    const std::vector<std::string> &registrations() const { return m_registrations; }
    int liveEngines() const { return m_liveEngines; }
    int liveControllers() const { return m_liveControllers; }
    int fontReloads() const { return m_fontReloads; }
    int offeredMessages() const { return m_offeredMessages; }
    int redrawRequests() const { return m_redrawRequests; }
    int outputResyncs() const { return m_outputResyncs; }
    Size lastViewSize() const { return m_lastViewSize; }
    HWND viewWindow() const { return m_view; }
    // The window manager's native half of the live engine; null without one.
    HostWindowControl *windowControl();
    // In order: "request-app-shutdown", "app-shut-down", "destroy-view-controller".
    const std::vector<std::string> &calls() const { return m_calls; }
    // Whether the host window was visible when the app was asked to shut down.
    bool visibleAtShutdownRequest() const { return m_visibleAtShutdownRequest; }
    // The top-level messages the toolkit claimed, with their parameters.
    const std::vector<MSG> &claimedMessages() const { return m_claimedMessages; }

private:
    struct TestEngine;
    struct TestController;

    static LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void WriteQueueReport(const std::vector<std::string> &queuedFiles) const;

    Options m_options;
    EngineProject m_lastProject;
    std::vector<std::string> m_registrations;
    TestEngine *m_engine = nullptr;
    std::vector<std::string> m_calls;
    std::vector<MSG> m_claimedMessages;
    bool m_shutdownRequested = false;
    bool m_appShutDown = false;
    bool m_visibleAtShutdownRequest = false;
    FrameCallback m_frameCallback = nullptr;
    void *m_frameUserData = nullptr;
    HWND m_view = nullptr;
    int m_liveEngines = 0;
    int m_liveControllers = 0;
    int m_fontReloads = 0;
    int m_offeredMessages = 0;
    int m_redrawRequests = 0;
    int m_outputResyncs = 0;
    Size m_lastViewSize;
};
