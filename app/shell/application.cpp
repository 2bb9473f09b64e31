#include "shell/application.h"

#include "bridge/nativebridge.h"
#include "platform/assetbundle.h"
#include "platform/clipboardshareservice.h"
#include "platform/noticeservice.h"
#include "platform/quickfiledialogservice.h"
#include "platform/standarddirectories.h"
#include "platform/windowmanager.h"
#include "screens/screensetup.h"
#include "shell/appentry.h"
#include "shell/theme.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <QCoroQml>

void registerCorvaneQmlTypes() {
    static Theme *theme = new Theme(qApp);
    qmlRegisterSingletonInstance("Corvane", 1, 0, "Theme", theme);
    qmlRegisterSingletonInstance("Corvane", 1, 0, "Notices", NoticeService::instance());
    QCoro::Qml::registerTypes();
    qmlRegisterType<UpscalerHomeScreenState>("Corvane", 1, 0, "UpscalerHomeScreenState");
    qmlRegisterUncreatableType<UpscaleJob>("Corvane", 1, 0, "UpscaleJob",
                                           QStringLiteral("Jobs come from the workspace's intake."));
    qmlRegisterUncreatableType<JobListModel>("Corvane", 1, 0, "JobListModel",
                                             QStringLiteral("The queue belongs to the workspace."));
    qmlRegisterUncreatableType<WindowManager>("Corvane", 1, 0, "WindowManager",
                                              QStringLiteral("The window manager comes from the app."));
    registerScreenTypes();
}

int runCorvaneApp(QGuiApplication &application) {
    application.setApplicationName(QStringLiteral("CorvaneImageUpscaler"));
    application.setOrganizationName(QStringLiteral("Corvane"));
    application.setApplicationDisplayName(QStringLiteral("Corvane Image Upscaler"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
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
    registerCorvaneQmlTypes();
    // What a crash left in the engine and results folders; in the background, never waited for.
    NativeBridge::startStaleCleanup();
    // Closing the app mid-run must not leave an engine running or its files behind; results
    // live only as long as the app that shows them.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { NativeBridge::shutDown(); });

    QQmlApplicationEngine engine;
    installScreenProviders(engine);
    engine.load(QUrl(QStringLiteral("qrc:/screens/MainWindow.qml")));
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        return 1;
    }

    fileDialogs->setWindow(&engine, window);

    QuickWindowManager windowManager(window);
    engine.rootContext()->setContextProperty(QStringLiteral("windowManager"), &windowManager);

    runAppEntry(&windowManager, [window] {
        window->setProperty("appSource", QUrl(QStringLiteral("qrc:/screens/UpscalerApp.qml")));
    });
    // Whatever became of the window manager, the window is shown once the event loop runs.
    QTimer::singleShot(0, window, [window] {
        if (!window->isVisible()) {
            window->show();
        }
    });
    return application.exec();
}
