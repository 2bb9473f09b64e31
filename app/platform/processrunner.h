#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

// What a finished program left behind.
struct ProcessOutcome {
    int exitCode = 0;
    bool crashed = false;   // ended by a signal or an unhandled fault, not by exiting
    QString standardOutput; // decoded with the system's locale encoding
    QString standardError;
};

// Runs a program directly (no shell), each argument passed as one item, in the given working
// directory with this process's environment, and waits for it to end however long it takes.
// A program that cannot be started fails with a PlatformError carrying the system's reason.
class ProcessRunner {
public:
    ProcessRunner() = delete;

    static QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments, QString workingDirectory);

    // Ends every program still running: asks each to terminate, gives it a moment to tidy up,
    // then kills it. For the app's exit, so no engine outlives the app; each waiting run then
    // ends as a crashed program would, when the event loop next turns (if it ever does).
    static void stopAll();
    // How many programs run now.
    static int runningCount();
};
