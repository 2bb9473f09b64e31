// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/standarddirectories.h"
#include "shell/shellwindow.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

// What the benchmarks of the app's window share.

// Runs the event loop, asleep between events: a loop that polls would be measured as the app's.
inline void waitInEventLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window as the app builds it, 1400 x 900, with the system's folders; its home screen's
// state once the screens have had `settleMilliseconds` to appear. Null when either did not load.
inline UpscalerHomeScreenState *showHomeScreen(ShellWindow &shellWindow, int settleMilliseconds) {
    StandardDirectories::setInstance(std::make_shared<SystemDirectories>());
    if (!shellWindow.load()) {
        return nullptr;
    }
    QQuickWindow *window = shellWindow.window();
    window->resize(1400, 900);
    window->show();
    shellWindow.showScreens();
    waitInEventLoop(settleMilliseconds);
    auto *home = window->findChild<QQuickItem *>(QStringLiteral("homeScreen"));
    return home ? qvariant_cast<UpscalerHomeScreenState *>(home->property("workspace")) : nullptr;
}
