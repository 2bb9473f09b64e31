// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/processrunner.h"

#include "platform/cancellation.h"
#include "platform/errors.h"

#include <QProcess>
#include <QSet>
#include <QTimer>

#include <coroutine>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

// The programs started and not yet ended. Runs start and end on the UI thread only.
QSet<QProcess *> &runningProcesses() {
    static QSet<QProcess *> processes;
    return processes;
}

// Keeps a process in the running set for as long as its run waits for it.
class RunningEntry {
public:
    explicit RunningEntry(QProcess *process) : m_process(process) { runningProcesses().insert(process); }
    ~RunningEntry() { runningProcesses().remove(m_process); }
    RunningEntry(const RunningEntry &) = delete;
    RunningEntry &operator=(const RunningEntry &) = delete;

private:
    QProcess *m_process;
};

// Time for a program to remove its partial output after the request to terminate.
constexpr int terminateGraceMilliseconds = 2000;
constexpr int killWaitMilliseconds = 1000;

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

#ifdef Q_OS_LINUX
// Runs in the child between fork and exec, so only async-signal-safe calls. The child has the
// parent's handlers until exec: the app's own would report a signal to the app through its
// pipe, so they are reset first, and the mask is cleared so the engine receives the signal.
// The death signal follows the thread that started the child: programs are started on the
// UI thread, which lives as long as the process.
void endWithParent(pid_t parent) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before the call above: then the child belongs to another.
    if (::getppid() != parent) {
        ::raise(SIGTERM);
    }
}
#endif

} // namespace

QCoro::Task<ProcessOutcome> ProcessRunner::run(QString program, QStringList arguments,
                                               QString workingDirectory, ProcessWatch watch) {
    if (watch.cancellation) {
        watch.cancellation->throwIfCancelled();
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing is written to the program; an empty input keeps it from waiting for any.
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] { endWithParent(parent); });
#endif

    QByteArray standardError;
    if (watch.standardErrorRead) {
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                         [&process, &standardError, &watch] {
                             const QByteArray piece = process.readAllStandardError();
                             standardError += piece;
                             watch.standardErrorRead(piece);
                         });
    }
    if (watch.cancellation) {
        // Terminating first lets the program remove its partial output; the kill is the
        // fallback for one that does not end. The run resumes when the process has ended.
        QObject::connect(watch.cancellation.data(), &Cancellation::cancelled, &process, [&process] {
            if (process.state() == QProcess::NotRunning) {
                return;
            }
            process.terminate();
            QTimer::singleShot(terminateGraceMilliseconds, &process, [&process] {
                if (process.state() != QProcess::NotRunning) {
                    process.kill();
                }
            });
        });
    }

    const RunningEntry running(&process);
    process.start(QIODevice::ReadOnly);
    ProcessEnd end(process);
    co_await end;
    if (process.error() == QProcess::FailedToStart) {
        throw PlatformError(process.errorString());
    }
    if (watch.cancellation && watch.cancellation->isCancelled()) {
        throw Stopped();
    }

    ProcessOutcome outcome;
    outcome.exitCode = process.exitCode();
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    outcome.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.standardError = QString::fromLocal8Bit(standardError + process.readAllStandardError());
    co_return outcome;
}

void ProcessRunner::stopAll() {
    const QSet<QProcess *> processes = runningProcesses();
    for (QProcess *process : processes) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
        }
    }
    for (QProcess *process : processes) {
        if (process->state() != QProcess::NotRunning &&
            !process->waitForFinished(terminateGraceMilliseconds)) {
            process->kill();
            process->waitForFinished(killWaitMilliseconds);
        }
    }
}

int ProcessRunner::runningCount() {
    return int(runningProcesses().size());
}
