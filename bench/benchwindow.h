// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/standarddirectories.h"
#include "shell/shellwindow.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QEventLoop>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

// What the benchmarks of the app's window share.

// The CPU time of this process, in clock ticks (sysconf(_SC_CLK_TCK) a second).
struct CpuTicks {
    qint64 own = 0;      // utime + stime of this process
    qint64 children = 0; // cutime + cstime of the children waited for
};

inline CpuTicks readTicks() {
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray stat = file.readAll();
    // The command name may hold spaces; the fields counted here start after its ")".
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // fields[0] is field 3 (state): utime is field 14, stime 15, cutime 16, cstime 17.
    if (fields.size() < 15) {
        return {};
    }
    return {fields[11].toLongLong() + fields[12].toLongLong(),
            fields[13].toLongLong() + fields[14].toLongLong()};
}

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
