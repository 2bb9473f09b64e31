// SPDX-License-Identifier: GPL-3.0-or-later
// corvane-upscale: the engine bridge from the command line, without a display.

#include "bridge/nativebridge.h"
#include "bridge/upscalecommand.h"

#include "platform/cancellation.h"
#include "platform/syncwait.h"
#include "platform/terminationwatch.h"
#include "translations/translations.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    // The same names as the app, so both share one installed engine.
    application.setApplicationName(QStringLiteral("CorvaneImageUpscaler"));
    application.setOrganizationName(QStringLiteral("Corvane"));
    // The command speaks English, with its plural forms ("1 image", "2 images").
    Translations::install(application, QLocale(QLocale::English));

    // Ctrl+C, a polite kill, a closed terminal and a reader of standard output that has gone
    // all stop the file in progress: its engine is ended and its files are removed.
    Cancellation interrupt;
    int received = 0;
    TerminationWatch termination;
    termination.watchStandardOutput();
    QObject::connect(&termination, &TerminationWatch::requested, &interrupt,
                     [&interrupt, &received](int signal) {
                         if (received == 0) {
                             received = signal;
                         }
                         interrupt.cancel();
                     });
    bool terminal = false;
#ifndef Q_OS_WIN
    terminal = ::isatty(STDERR_FILENO) == 1;
#endif
    // What instances killed before their end left behind.
    NativeBridge::startStaleCleanup();

    QTextStream out(stdout);
    QTextStream err(stderr);
    int code =
        waitForTask(UpscaleCommand::run(application.arguments().mid(1), out, err, &interrupt, terminal));
#ifndef Q_OS_WIN
    if (code == UpscaleCommand::interrupted && received == SIGPIPE) {
        code = UpscaleCommand::outputClosed;
    }
#endif
    // Removals started in the background finish before the process ends.
    NativeBridge::shutDown();
    return code;
}
