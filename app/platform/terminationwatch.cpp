// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminationwatch.h"

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#endif

#ifndef Q_OS_WIN

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void handle(int signal) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

TerminationWatch::TerminationWatch(QObject *parent) : QObject(parent) {
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        ssize_t count = 0;
        while ((count = ::read(signalPipe[0], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                emit requested(int(static_cast<unsigned char>(bytes[i])));
            }
        }
    });
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        handle(signal);
    }
}

TerminationWatch::~TerminationWatch() {
    // Signals that arrive after the watch are the default kind again: they end the process.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(signal, SIG_DFL);
    }
}

void TerminationWatch::watchStandardOutput() {
    if (signalPipe[0] < 0) {
        return;
    }
    handle(SIGPIPE);
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        return;
    }
    // poll reports an error on the writing end once every reader has closed the pipe, whether
    // or not anything is being written. The thread only waits and ends with the process.
    std::thread([] {
        pollfd output{STDOUT_FILENO, 0, 0};
        while (::poll(&output, 1, -1) < 0 && errno == EINTR) {
        }
        if (output.revents & (POLLERR | POLLHUP)) {
            onSignal(SIGPIPE);
        }
    }).detach();
}

#else

TerminationWatch::TerminationWatch(QObject *parent) : QObject(parent) {}

TerminationWatch::~TerminationWatch() = default;

void TerminationWatch::watchStandardOutput() {}

#endif
