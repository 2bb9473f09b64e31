// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class WindowManager;

// One platform layer the app installs before its entry runs.
struct ServiceRegistration {
    QString name;
    std::function<void()> registerService; // throws when the layer cannot be set up
};

// Installs the layers in the given order. A failing one prints a debug line and start-up goes
// on with the next, so one broken system service never keeps the app from opening.
// Returns the names of the layers that failed.
QStringList registerPlatformServices(const QList<ServiceRegistration> &services);

// The app's start-up: ask the window manager to set the window up and show it once ready,
// then start the application whatever happened with the window manager (it may be missing).
QCoro::Task<> runAppEntry(WindowManager *windowManager, std::function<void()> startApp);
