// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;
class WindowManager;

// The address of one of the screens' QML files (the module "Corvane 1.0"), e.g. "MainWindow.qml".
QUrl screenUrl(const QString &file);

// Readies an engine to show the screens: QCoro's task type (QML .then()s on the workspace's
// operations) and the picture provider ("image://picture/..."). Every engine that shows the
// screens needs it; the window manager can be given here or later, before the window buttons
// are loaded.
void prepareScreenEngine(QQmlEngine &engine, WindowManager *windowManager = nullptr);

// The window manager the engine's WindowManager singleton stands for. It stays the caller's.
void setScreenWindowManager(QQmlEngine &engine, WindowManager *windowManager);
// The one set for the engine, or null.
WindowManager *screenWindowManager(QQmlEngine &engine);
