#include "shell/application.h"

#include "bridge/nativebridge.h"
#include "platform/assetbundle.h"
#include "platform/clipboardshareservice.h"
#include "platform/quickfiledialogservice.h"
#include "platform/standarddirectories.h"
#include "shell/appentry.h"
#include "shell/appwindow.h"

#include <QGuiApplication>
#ifdef CORVANE_WITH_ADS
#include <QtWebEngineQuick>
#endif
#include <QIcon>
#include <QQuickWindow>
#include <QTimer>

void prepareCorvaneProcess() {
#ifdef CORVANE_WITH_ADS
    // Its web views share the window's graphics context, which Qt sets up with the application.
    QtWebEngineQuick::initialize();
#endif
}

int runCorvaneApp(QGuiApplication &application) {
    application.setApplicationName(QStringLiteral("CorvaneImageUpscaler"));
    application.setOrganizationName(QStringLiteral("Corvane"));
    application.setApplicationDisplayName(QStringLiteral("Corvane Image Upscaler"));
    application.setWindowIcon(QIcon(AssetBundle::baseDir() + QStringLiteral("/assets/branding/cv_logo.png")));

    // The dialogs open over the window, which exists once the screens are loaded below.
    const auto fileDialogs = std::make_shared<QuickFileDialogService>();
    registerPlatformServices({
        {QStringLiteral("file dialog service"),
         [fileDialogs] {
             FileDialogService::setInstance(fileDialogs);
         }},
        {QStringLiteral("image picker service"),
         [] {
         }},
        {QStringLiteral("standard-directories service"),
         [] {
             StandardDirectories::setInstance(std::make_shared<SystemDirectories>());
         }},
        {QStringLiteral("share service"),
         [] {
             ShareService::setInstance(std::make_shared<ClipboardShareService>());
         }},
        {QStringLiteral("preferences store"),
         [] {
         }},
        {QStringLiteral("URL launcher service"),
         [] {
         }},
    });
    // What a crash left in the engine and results folders; in the background, never waited for.
    NativeBridge::startStaleCleanup();
    // Closing the app mid-run must not leave an engine running or its files behind; results
    // live only as long as the app that shows them.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { NativeBridge::shutDown(); });

    AppWindow appWindow;
    if (!appWindow.load()) {
        return 1;
    }
    QQuickWindow *window = appWindow.window();
    fileDialogs->setWindow(&appWindow.engine(), window);

    runAppEntry(appWindow.windowManager(), [&appWindow] { appWindow.showScreens(); });
    // Whatever became of the window manager, the window is shown once the event loop runs.
    QTimer::singleShot(0, window, [window] {
        if (!window->isVisible()) {
            window->show();
        }
    });
    return application.exec();
}
