// corvane-upscale: the engine bridge from the command line, without a display.

#include "bridge/nativebridge.h"
#include "bridge/upscalecommand.h"

#include "platform/cancellation.h"
#include "platform/syncwait.h"

#include <QCoreApplication>
#include <QTextStream>

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
// Ctrl+C and a polite kill reach the event loop through a pipe: a signal handler may do no
// more than write a byte, and the engine it waits for must be ended and its files removed.
int interruptPipe[2] = {-1, -1};

void onInterrupt(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
}

void cancelOnInterrupt(Cancellation &interrupt) {
    if (::pipe(interruptPipe) != 0) {
        return;
    }
    for (const int end : interruptPipe) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    auto *notifier = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read, &interrupt);
    QObject::connect(notifier, &QSocketNotifier::activated, &interrupt, [&interrupt] {
        char bytes[16];
        while (::read(interruptPipe[0], bytes, sizeof bytes) > 0) {
        }
        interrupt.cancel();
    });
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}
#endif

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    // The same names as the app, so both share one installed engine.
    application.setApplicationName(QStringLiteral("CorvaneImageUpscaler"));
    application.setOrganizationName(QStringLiteral("Corvane"));

    Cancellation interrupt;
    bool terminal = false;
#ifndef Q_OS_WIN
    cancelOnInterrupt(interrupt);
    terminal = ::isatty(STDERR_FILENO) == 1;
#endif

    QTextStream out(stdout);
    QTextStream err(stderr);
    const int code =
        waitForTask(UpscaleCommand::run(application.arguments().mid(1), out, err, &interrupt, terminal));
    // Removals started in the background finish before the process ends.
    NativeBridge::shutDown();
    return code;
}
