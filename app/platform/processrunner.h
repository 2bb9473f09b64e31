// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>

class Cancellation;

// What a finished program left behind.
struct ProcessOutcome {
    // For a crashed program: the signal that ended it on Unix, the exception code on Windows.
    int exitCode = 0;
    bool crashed = false;   // ended by a signal or an unhandled fault, not by exiting
    QString standardOutput; // decoded with the system's locale encoding
    QString standardError;
};

// What a caller follows of a running program. Both are optional.
struct ProcessWatch {
    // Each piece of standard error as it arrives (lines may be split between pieces); the
    // outcome still carries all of it.
    std::function<void(const QByteArray &)> standardErrorRead;
    // Once cancelled, the program is asked to terminate and killed if it has not ended after a
    // grace period; the run then fails with Stopped. Neither step blocks the caller's thread.
    QPointer<Cancellation> cancellation;
};

// Runs a program directly (no shell), each argument passed as one item, in the given working
// directory with this process's environment, and waits for it to end however long it takes.
// A program that cannot be started fails with a PlatformError carrying the system's reason.
// On Linux a program started here is sent SIGTERM when this process ends, however it ends
// (killed, crashed, its display lost), so none runs on without the app.
class ProcessRunner {
public:
    ProcessRunner() = delete;

    static QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments, QString workingDirectory,
                                           ProcessWatch watch = {});

    // Ends every program still running: asks each to terminate, gives it a moment to tidy up,
    // then kills it. For the app's exit, so no engine outlives the app; each waiting run then
    // ends as a crashed program would, when the event loop next turns (if it ever does).
    static void stopAll();
    // How many programs run now.
    static int runningCount();
};
