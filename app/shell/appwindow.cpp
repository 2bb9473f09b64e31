/*
 * Loads the QML main window, puts a window manager over it and swaps the screens through its
 * appSource property; showScreens and clearScreens need a successful load first.
 */
#include "shell/appwindow.h"

#include "screens/screensetup.h"

#include <QQuickStyle>
#include <QQuickWindow>

AppWindow::AppWindow() {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    prepareScreenEngine(m_engine);
}

// The window manager goes first: the window it follows belongs to the engine.
AppWindow::~AppWindow() = default;

bool AppWindow::load() {
    m_engine.load(screenUrl(QStringLiteral("MainWindow.qml")));
    // Null both when nothing loaded and when the first root object is not a window.
    m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().value(0));
    if (!m_window) {
        return false;
    }
    m_windowManager = std::make_unique<QuickWindowManager>(m_window);
    setScreenWindowManager(m_engine, m_windowManager.get());
    return true;
}

void AppWindow::showScreens() {
    m_window->setProperty("appSource", screenUrl(QStringLiteral("UpscalerApp.qml")));
}

void AppWindow::clearScreens() {
    m_window->setProperty("appSource", QUrl());
}
