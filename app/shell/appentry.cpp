// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/appentry.h"

#include "platform/errors.h"
#include "platform/windowmanager.h"

#include <QDebug>

QStringList registerPlatformServices(const QList<ServiceRegistration> &services) {
    QStringList failed;
    for (const ServiceRegistration &service : services) {
        try {
            // The try sits inside the loop, so a throw costs only this entry: if the second of
            // three throws, the third still registers and the returned list holds one name. Only
            // exceptions derived from std::exception are caught; anything else leaves the
            // function.
            service.registerService();
        } catch (const std::exception &error) {
            failed << service.name;
            qDebug().noquote() << QStringLiteral(
                                      "The %1 failed to register (%2). The app may not work as expected "
                                      "until that plug-in is removed from the app's package manifest.")
                                      .arg(service.name, errorText(error));
        }
    }
    return failed;
}

QCoro::Task<> runAppEntry(WindowManager *windowManager, std::function<void()> startApp) {
    try {
        if (!windowManager) {
            // Thrown into the catch below, so a null manager takes the same path as a failed call
            // on it.
            throw PlatformError(QStringLiteral("No window manager service."));
        }
        co_await windowManager->ensureInitialized();
        // Named locals: g++ 12 mishandles temporaries written inside a co_await expression.
        const WindowOptions options;
        std::function<QCoro::Task<>()> showAndFocus = [windowManager]() -> QCoro::Task<> {
            co_await windowManager->show();
            co_await windowManager->focus();
        };
        co_await windowManager->waitUntilReadyToShow(options, std::move(showAndFocus));
    } catch (const std::exception &) {
        // Without the window manager the window keeps what the host gave it; the app still starts.
    }
    // Outside the try, so it runs after success and failure alike, and an exception from startApp
    // itself is not swallowed.
    startApp();
}
