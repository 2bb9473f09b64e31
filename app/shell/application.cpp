// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/application.h"

#include "bridge/nativebridge.h"
#include "platform/assetbundle.h"
#include "platform/clipboardshareservice.h"
#include "platform/quickfiledialogservice.h"
#include "platform/standarddirectories.h"
#include "platform/terminationwatch.h"
#include "shell/appentry.h"
#include "shell/shellwindow.h"
#include "translations/translations.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QCommandLineParser>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#ifdef CORVANE_WITH_ADS
#include <QtWebEngineQuick>
#endif
#include <QIcon>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

void prepareCorvaneProcess() {
#ifdef CORVANE_WITH_ADS
    // Its web views share the window's graphics context, which Qt sets up with the application.
    QtWebEngineQuick::initialize();
#endif
}

namespace {

// Absolute paths of the files the arguments name: desktop launchers pass paths (%F), some file
// managers URLs.
QStringList filesNamedBy(const QStringList &arguments) {
    QStringList files;
    for (const QString &argument : arguments) {
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        if (!path.isEmpty()) {
            files << QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
        }
    }
    return files;
}

} // namespace

QStringList commandLineFiles(const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Enlarges PNG, JPEG and WebP images."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Images to put in the queue."),
                                 QStringLiteral("[files...]"));
    parser.process(arguments);
    return filesNamedBy(parser.positionalArguments());
}

QStringList hostedCommandLineFiles(const QStringList &arguments) {
    return filesNamedBy(arguments);
}

void nameCorvaneApplication(QGuiApplication &application) {
    application.setApplicationName(QStringLiteral("CorvaneImageUpscaler"));
    application.setOrganizationName(QStringLiteral("Corvane"));
    application.setApplicationDisplayName(QStringLiteral("Corvane Image Upscaler"));
    application.setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    // Ties the window to the installed .desktop entry (its icon and name in docks and task
    // switchers; on Wayland it is the window's app id).
    QGuiApplication::setDesktopFileName(QString::fromLatin1(corvaneDesktopId));
}

CorvaneApp::CorvaneApp(QGuiApplication &application)
    : m_fileDialogs(std::make_shared<QuickFileDialogService>()) {
    nameCorvaneApplication(application);
    // Before any text is made: the screens, notices and job texts all read the translation.
    Translations::install(application);
    application.setWindowIcon(QIcon(AssetBundle::baseDir() + QStringLiteral("/assets/branding/cv_logo.png")));

    // The dialogs open over the window, which exists once the screens are loaded.
    const auto fileDialogs = m_fileDialogs;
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
    // What instances that were killed or crashed left behind; in the background, never waited for.
    NativeBridge::startStaleCleanup();
    // Closing the app mid-run must not leave an engine running or its files behind; results
    // live only as long as the app that shows them.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { NativeBridge::shutDown(); });
    // Asked to end by a signal (a kill, Ctrl+C in its terminal, the end of the session), the app
    // ends as when its window is closed: the run stops, then the exit removes its files.
    m_termination = std::make_unique<TerminationWatch>();
    QObject::connect(m_termination.get(), &TerminationWatch::requested, m_termination.get(), [this] {
        stopRun();
        QCoreApplication::quit();
    });
}

CorvaneApp::~CorvaneApp() = default;

bool CorvaneApp::start(const QUrl &windowUrl, std::shared_ptr<HostWindow> hostWindow) {
    auto shellWindow = std::make_unique<ShellWindow>();
    if (!shellWindow->load(windowUrl.isEmpty() ? ShellWindow::mainWindowUrl() : windowUrl,
                           std::move(hostWindow))) {
        // On standard error, after the QML errors the engine printed.
        qCritical().noquote() << QStringLiteral(
            "CorvaneImageUpscaler: the main window could not be created.");
        return false;
    }
    m_shellWindow = std::move(shellWindow);
    m_fileDialogs->setWindow(&m_shellWindow->engine(), m_shellWindow->window());
    // Closing the window stops a run as Stop does; the app's exit then ends the engine and
    // removes the files without waiting for the event loop again (see NativeBridge::shutDown).
    QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, m_shellWindow->window(),
                     [this] { stopRun(); });

    runAppEntry(m_shellWindow->windowManager(), [this] {
        m_shellWindow->showScreens();
        queuePendingFiles();
    });
    return true;
}

void CorvaneApp::showWhenReady() {
    QQuickWindow *window = this->window();
    if (!window) {
        return;
    }
    QTimer::singleShot(0, window, [window] {
        if (!window->isVisible()) {
            window->show();
        }
    });
}

void CorvaneApp::shutDown() {
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    // What the window's close and then the exit do (lastWindowClosed, aboutToQuit).
    stopRun();
    NativeBridge::shutDown();
}

void CorvaneApp::stopRun() {
    if (UpscalerHomeScreenState *state = homeScreenState()) {
        state->stop();
    }
}

void CorvaneApp::queueFilesFromArguments(const QStringList &paths) {
    for (const QString &path : paths) {
        m_pendingFiles << FileReference::fromPath(path);
    }
    // Without screens yet they wait; showing the screens queues them.
    queuePendingFiles();
}

void CorvaneApp::queuePendingFiles() {
    if (m_pendingFiles.isEmpty()) {
        return;
    }
    const QPointer<UpscalerHomeScreenState> state = homeScreenState();
    if (!state) {
        return;
    }
    const QList<FileReference> files = std::exchange(m_pendingFiles, {});
    // The state attaches itself once its screen is complete; before that it changes nothing.
    const auto queue = [state, files] {
        if (state && state->isAttached()) {
            state->addDroppedFiles(files);
        }
    };
    if (state->isAttached()) {
        queue();
    } else {
        QObject::connect(state.data(), &UpscalerHomeScreenState::attachedChanged, state.data(), queue,
                         Qt::SingleShotConnection);
    }
}

QQuickWindow *CorvaneApp::window() const {
    return m_shellWindow ? m_shellWindow->window() : nullptr;
}

UpscalerHomeScreenState *CorvaneApp::homeScreenState() const {
    return m_shellWindow ? m_shellWindow->homeScreenState() : nullptr;
}
