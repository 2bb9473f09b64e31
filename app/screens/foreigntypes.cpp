// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/foreigntypes.h"

#include "screens/screensetup.h"

#include <QDebug>
#include <QQmlEngine>

NoticeService *ForeignNoticeService::create(QQmlEngine *, QJSEngine *) {
    NoticeService *notices = NoticeService::instance();
    // Shared by every engine; none of them owns it.
    QQmlEngine::setObjectOwnership(notices, QQmlEngine::CppOwnership);
    return notices;
}

// The manager is looked up by engine, so engines can have different ones. If none was set, the
// warning is logged and QML gets null for the singleton.
WindowManager *ForeignWindowManager::create(QQmlEngine *engine, QJSEngine *) {
    WindowManager *manager = screenWindowManager(*engine);
    if (!manager) {
        qWarning("The screens were loaded before their window manager was set.");
    }
    return manager;
}
