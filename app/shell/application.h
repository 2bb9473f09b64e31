// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filereference.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>

class HostWindow;
class ShellWindow;
class QGuiApplication;
class QQuickWindow;
class QuickFileDialogService;
class TerminationWatch;
class UpscalerHomeScreenState;

// What must happen before the application object exists (the ad slot's web engine, in a build
// with an ad network).
void prepareCorvaneProcess();

// The program's id as the desktop knows it: the name of its .desktop entry and of its icon.
inline constexpr const char *corvaneDesktopId = "com.corvane.ImageUpscaler";

// The application's names, version and desktop file name, which everything after reads (the
// settings' paths, --version, the window's class). CorvaneApp sets them too.
void nameCorvaneApplication(QGuiApplication &application);

// The files named on the command line, as a file manager's "Open with" passes them: paths
// (made absolute) or file: URLs. The application object has already taken its own options
// (-platform and the like) out of `arguments`; --help and --version print and end the
// process, an unknown option ends it with a usage error, as in any Qt program.
QStringList commandLineFiles(const QStringList &arguments);

// The files among the arguments a host program hands the app (the Windows host: its command
// line after the program's path). The app reads no options there: every argument is a file's
// path or file: URL, whatever it looks like, so nothing ends the program and a file named like
// an option is a file. The queue then keeps the images among them, as with a drop.
QStringList hostedCommandLineFiles(const QStringList &arguments);

// The whole app inside an application object: its names, the platform services, the main
// window with the screens. The Linux program and the Windows host's Qt embedding both start the
// app through it, so that both treat their command lines alike.
class CorvaneApp {
public:
    explicit CorvaneApp(QGuiApplication &application);
    ~CorvaneApp();

    // Loads the main window (hidden) and starts the app in it; false, with the reason on
    // standard error, when the window or its view cannot be created. `windowUrl` is for tests;
    // empty means the app's own main window. With a host window (a host program shows the app's
    // window as its child) the window manager acts on the host's window.
    bool start(const QUrl &windowUrl = {}, std::shared_ptr<HostWindow> hostWindow = {});
    // Shows the window once the event loop runs, whatever became of the window manager, which
    // normally shows it as soon as it has set it up.
    void showWhenReady();

    // Queues the files as if they were dropped on the window: the same filter, one file
    // replaces the queue, several are appended. Waits for the home screen's state to be
    // attached; nothing happens without screens.
    void queueFilesFromArguments(const QStringList &paths);

    // Ends the app's work as closing its window and the exit do: a run is stopped, every engine
    // ended and the app's files removed. For a host program that runs the message loop itself,
    // where the application never quits (and never says it is about to). Once; later calls do
    // nothing.
    void shutDown();
    bool isShutDown() const { return m_shutDown; }

    QQuickWindow *window() const;
    // The home screen's state while the screens are shown, else null.
    UpscalerHomeScreenState *homeScreenState() const;

private:
    void queuePendingFiles();
    // Stops a run as the Stop button does.
    void stopRun();

    std::shared_ptr<QuickFileDialogService> m_fileDialogs;
    std::unique_ptr<TerminationWatch> m_termination;
    std::unique_ptr<ShellWindow> m_shellWindow;
    QList<FileReference> m_pendingFiles;
    bool m_shutDown = false;
};
