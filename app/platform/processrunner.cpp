#include "platform/processrunner.h"

#include "platform/errors.h"

#include <QProcess>

#include <QCoroProcess>

QCoro::Task<ProcessOutcome> ProcessRunner::run(QString program, QStringList arguments,
                                               QString workingDirectory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing is written to the program; closing its input keeps it from waiting for any.
    process.setStandardInputFile(QProcess::nullDevice());

    process.start(QIODevice::ReadOnly);
    // A start can fail at once or only after the attempt has been made; both end NotRunning.
    if (process.state() == QProcess::Starting) {
        co_await qCoro(process).waitForStarted(-1);
    }
    if (process.error() == QProcess::FailedToStart) {
        throw PlatformError(process.errorString());
    }
    if (process.state() != QProcess::NotRunning) {
        co_await qCoro(process).waitForFinished(-1);
    }

    ProcessOutcome outcome;
    outcome.exitCode = process.exitCode();
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    outcome.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    co_return outcome;
}
