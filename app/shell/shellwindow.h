// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/windowmanager.h"

#include <QQmlApplicationEngine>

#include <memory>

class QQuickWindow;
class UpscalerHomeScreenState;

// The app's main window as the app builds it: the Material style, an engine readied for the
// screens, the window of MainWindow.qml and the window manager, which the window buttons act on:
// over that window, or over the host's window when a host program shows it inside its own. The
// program, the Windows host, the screenshots and the CPU benchmark all start from it.
class ShellWindow {
public:
    ShellWindow();
    ~ShellWindow();

    // The app's main window, MainWindow.qml.
    static QUrl mainWindowUrl();

    // Loads the window (hidden); false when it did not load or is no window. With a host window,
    // the window manager acts on that one and leaves the app's window to the host.
    bool load(const QUrl &windowUrl = mainWindowUrl(), std::shared_ptr<HostWindow> hostWindow = {});
    // Shows the screens in the window, afresh each time.
    void showScreens();
    // Lets the screens go, leaving the empty window.
    void clearScreens();

    QQmlApplicationEngine &engine() { return m_engine; }
    QQuickWindow *window() const { return m_window; }
    WindowManager *windowManager() const { return m_windowManager.get(); }
    // The home screen's state while the screens are shown, else null.
    UpscalerHomeScreenState *homeScreenState() const;

private:
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_window = nullptr;
    std::unique_ptr<WindowManager> m_windowManager;
};
