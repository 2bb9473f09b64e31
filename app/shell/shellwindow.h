// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/windowmanager.h"

#include <QQmlApplicationEngine>

#include <memory>

class QQuickWindow;
class UpscalerHomeScreenState;

// The app's main window as the app builds it: the Material style, an engine readied for the
// screens, the window of MainWindow.qml and the window manager over it, which the window
// buttons act on. The program, the screenshots and the CPU benchmark all start from it.
class ShellWindow {
public:
    ShellWindow();
    ~ShellWindow();

    // The app's main window, MainWindow.qml.
    static QUrl mainWindowUrl();

    // Loads the window (hidden); false when it did not load or is no window.
    bool load(const QUrl &windowUrl = mainWindowUrl());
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
    std::unique_ptr<QuickWindowManager> m_windowManager;
};
