// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/shellwindow.h"

#include "screens/screensetup.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QQuickStyle>
#include <QQuickWindow>

// Builds the main window in dependent steps: the style and engine are readied first, then load()
// creates the window and its manager, and only then can screens be shown. Screens come and go
// through the window's appSource property. Nothing of them is cached here.
ShellWindow::ShellWindow() {
    // Once per process: the style cannot change after the first window loaded the controls.
    if (QQuickStyle::name() != QLatin1String("Material")) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }
    prepareScreenEngine(m_engine);
}

// The window manager goes first: the window it follows belongs to the engine.
ShellWindow::~ShellWindow() = default;

QUrl ShellWindow::mainWindowUrl() {
    return screenUrl(QStringLiteral("MainWindow.qml"));
}

bool ShellWindow::load(const QUrl &windowUrl, std::shared_ptr<HostWindow> hostWindow) {
    m_engine.load(windowUrl);
    // An empty root list gives null and the cast rejects a root that is no window, so both
    // failures end in false.
    m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().value(0));
    if (!m_window) {
        return false;
    }
    if (hostWindow) {
        m_windowManager = std::make_unique<HostedWindowManager>(std::move(hostWindow));
    } else {
        m_windowManager = std::make_unique<QuickWindowManager>(m_window);
    }
    setScreenWindowManager(m_engine, m_windowManager.get());
    return true;
}

void ShellWindow::showScreens() {
    // Needs a successful load(): m_window is used unchecked.
    m_window->setProperty("appSource", screenUrl(QStringLiteral("UpscalerApp.qml")));
}

void ShellWindow::clearScreens() {
    m_window->setProperty("appSource", QUrl());
}

UpscalerHomeScreenState *ShellWindow::homeScreenState() const {
    QObject *home = m_window ? m_window->findChild<QObject *>(QStringLiteral("homeScreen")) : nullptr;
    // Found by QML object name; a missing or differently typed "workspace" property also yields
    // null.
    return home ? qvariant_cast<UpscalerHomeScreenState *>(home->property("workspace")) : nullptr;
}
