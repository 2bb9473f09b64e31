#include "platform/processrunner.h"

#include "platform/errors.h"

#include <QProcess>
#include <QTimer>

#include <coroutine>

namespace {

// Suspends until the process has ended, or has failed to start (which ends it without a
// finished signal, so waiting for that alone could wait forever). The coroutine resumes on a
// later turn of the event loop, after the process has finished emitting.
class ProcessEnd {
public:
    explicit ProcessEnd(QProcess &process) : m_process(process) {}

    bool await_ready() const { return m_process.state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> waiting) {
        const auto resume = [this, waiting] {
            QObject::disconnect(m_finished);
            QObject::disconnect(m_failed);
            QTimer::singleShot(0, [waiting] { waiting.resume(); });
        };
        m_finished = QObject::connect(&m_process, &QProcess::finished, resume);
        m_failed =
            QObject::connect(&m_process, &QProcess::errorOccurred, [resume](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart) {
                    resume();
                }
            });
    }

    void await_resume() const {}

private:
    QProcess &m_process;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_failed;
};

} // namespace

QCoro::Task<ProcessOutcome> ProcessRunner::run(QString program, QStringList arguments,
                                               QString workingDirectory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing is written to the program; an empty input keeps it from waiting for any.
    process.setStandardInputFile(QProcess::nullDevice());

    process.start(QIODevice::ReadOnly);
    ProcessEnd end(process);
    co_await end;
    if (process.error() == QProcess::FailedToStart) {
        throw PlatformError(process.errorString());
    }

    ProcessOutcome outcome;
    outcome.exitCode = process.exitCode();
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    outcome.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    co_return outcome;
}
