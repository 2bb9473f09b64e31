// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/upscalebridge.h"
#include "platform/errors.h"
#include "platform/filedialogservice.h"
#include "platform/shareservice.h"
#include "workspace/runclock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <QCoroSignal>
#include <QCoroTask>

#include <functional>
#include <set>

// Holds a fake operation until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    // Returns without suspending once the gate is open, so a test may open it before the operation
    // gets here. Otherwise the coroutine sleeps until opened() is emitted, and the gate has to
    // outlive that wait.
    QCoro::Task<> wait() {
        if (!m_open) {
            co_await qCoro(this, &Gate::opened);
        }
    }
    // The flag is set before the signal, so code woken by opened() already finds the gate open.
    // Nothing closes it again: a test that wants to hold a second run needs a new Gate.
    void open() {
        m_open = true;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// Lets queued coroutine resumptions run (they resume through the event loop).
inline void settle() {
    // One resumed coroutine may queue the next resumption, so a single pass could stop halfway
    // down a chain of awaits. processEvents() returns when nothing is pending, so an operation
    // held at a gate stays held and the loop still ends.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

// An engine that writes a small result file per image into a folder and saves nothing; each
// step can be made to fail or to wait for a gate.
class FakeBridge : public UpscaleBridge {
public:
    explicit FakeBridge(QString resultFolder) : m_resultFolder(std::move(resultFolder)) {}

    struct UpscaleCall {
        QString inputPath;
        ModelType model;
        int scale;
    };
    struct SaveCall {
        QString resultPath;
        ModelType model;
        QString sourcePath;
        std::optional<QString> outputFolder;
        int scale;
    };

    QList<ModelType> prepareCalls;
    QList<UpscaleCall> upscaleCalls;
    QList<SaveCall> saveCalls;
    // The control each upscale was given, in order.
    QList<std::shared_ptr<UpscaleControl>> controls;

    std::optional<QString> prepareFailure; // message of an Exception
    std::set<QString> failingEngine;       // source paths whose engine step fails
    std::set<QString> failingSave;         // source paths whose save fails
    // The gates belong to the test, which keeps them alive while an operation waits; null means no
    // wait.
    Gate *prepareGate = nullptr;
    std::map<QString, Gate *> engineGates; // source path -> gate its engine step waits for
    // Runs as the engine step of an image begins, e.g. to look at the queue.
    std::function<void(const QString &)> onEngineStep;

    QCoro::Task<QString> prepareModel(ModelType model) override {
        // Noted before the wait and the failure, so a preparation that fails is counted as well.
        prepareCalls << model;
        if (prepareGate) {
            co_await prepareGate->wait();
        }
        // Read after the gate, so a test can still choose the outcome while preparation is held.
        if (prepareFailure) {
            throw Exception(*prepareFailure);
        }
        co_return QStringLiteral("Offline engine ready");
    }

    QCoro::Task<UpscaleResult> upscaleImage(QString inputPath, ModelType model, int scale,
                                            std::shared_ptr<UpscaleControl> control) override {
        upscaleCalls << UpscaleCall{inputPath, model, scale};
        controls << control;
        if (onEngineStep) {
            onEngineStep(inputPath);
        }
        if (auto gate = engineGates.find(inputPath); gate != engineGates.end()) {
            // A stop ends the wait, as it ends a real engine.
            if (control) {
                QObject::connect(control.get(), &Cancellation::cancelled, gate->second, &Gate::open);
            }
            co_await gate->second->wait();
        }
        // Checked after the wait, because a stop opens the gate just as the test does and only
        // this tells the two apart. It comes before the failure and the file: a stopped image ends
        // as cancelled even if listed in failingEngine, and leaves no result.
        if (control) {
            control->throwIfCancelled();
        }
        if (failingEngine.contains(inputPath)) {
            throw Exception(QStringLiteral("Could not resize Windows output."));
        }
        // The number is the count of calls so far, this one included, so running an image again
        // gives a new file: one.png as the first call becomes one-1.png, and as the fourth
        // one-4.png. Tests rely on this to tell a new result from a kept one.
        const QString result = QDir(m_resultFolder)
                                   .filePath(QStringLiteral("%1-%2.png")
                                                 .arg(QFileInfo(inputPath).baseName())
                                                 .arg(upscaleCalls.size()));
        QFile file(result);
        file.open(QIODevice::WriteOnly);
        file.write("result");
        co_return UpscaleResult{result, QStringLiteral("Upscaled")};
    }

    QCoro::Task<QString> saveImage(QString resultPath, ModelType model, QString sourcePath,
                                   std::optional<QString> outputFolder, int scale,
                                   std::shared_ptr<UpscaleControl>) override {
        saveCalls << SaveCall{resultPath, model, sourcePath, outputFolder, scale};
        // Throws a PlatformError where the engine step throws an Exception, since the job's error
        // text differs: the tests expect the "Exception: " prefix for the engine's failure and the
        // bare message for this one. The result file is left on disk for the caller to deal with.
        if (failingSave.contains(sourcePath)) {
            throw PlatformError(QStringLiteral("No space left on device"));
        }
        co_return QStringLiteral("Saved to ") + resultPath;
    }

private:
    QString m_resultFolder;
};

// Time that moves only when the test says so.
class FakeClock : public RunClock {
public:
    qint64 now = 0;
    int stopwatchesCreated = 0;
    int timersCreated = 0;
    int stopwatchesLeftRunning = 0; // destroyed while still running
    int timersLeftActive = 0;       // destroyed while still active

    class FakeStopwatch : public Stopwatch {
    public:
        // The clock is held by plain pointer and written to on destruction, so it must outlive its
        // stopwatches and timers.
        explicit FakeStopwatch(FakeClock *clock) : m_clock(clock) {}
        ~FakeStopwatch() override {
            if (isRunning()) {
                ++m_clock->stopwatchesLeftRunning;
            }
        }
        // Starting again measures from zero; earlier time is not added up.
        void start() override {
            m_started = m_clock->now;
            m_stopped.reset();
        }
        void stop() override {
            // A second stop keeps the first stop's time.
            if (isRunning()) {
                m_stopped = m_clock->now;
            }
        }
        bool isRunning() const override { return m_started && !m_stopped; }
        // Zero before the first start, growing with the clock while running, frozen by a stop:
        // started at 1000 and stopped at 11000, it reads 10000 however far the clock moves on.
        qint64 elapsedMilliseconds() const override {
            return m_started ? m_stopped.value_or(m_clock->now) - *m_started : 0;
        }

    private:
        FakeClock *m_clock;
        std::optional<qint64> m_started;
        std::optional<qint64> m_stopped;
    };

    class FakeTimer : public PeriodicTimer {
    public:
        // Timers enter themselves in the clock's set and leave it on destruction, so advance()
        // finds the living ones without owning them.
        explicit FakeTimer(FakeClock *clock) : m_clock(clock) { clock->m_timers.insert(this); }
        ~FakeTimer() override {
            if (m_active) {
                ++m_clock->timersLeftActive;
            }
            m_clock->m_timers.erase(this);
        }
        // The first tick comes one whole period from now, not at once. Starting an active timer
        // replaces its period and callback. The period must be above zero, or advance() would find
        // the same tick due forever.
        void start(int period, std::function<void()> tick) override {
            m_period = period;
            m_next = m_clock->now + period;
            m_tick = std::move(tick);
            m_active = true;
        }
        void cancel() override { m_active = false; }
        bool isActive() const override { return m_active; }

        FakeClock *m_clock;
        int m_period = 0;
        qint64 m_next = 0;
        std::function<void()> m_tick;
        bool m_active = false;
    };

    std::unique_ptr<Stopwatch> createStopwatch() override {
        ++stopwatchesCreated;
        return std::make_unique<FakeStopwatch>(this);
    }
    std::unique_ptr<PeriodicTimer> createTimer() override {
        ++timersCreated;
        return std::make_unique<FakeTimer>(this);
    }

    // Moves time forward, firing every tick that falls due on the way, in order.
    void advance(qint64 milliseconds) {
        const qint64 target = now + milliseconds;
        // The timers are searched afresh for the earliest tick on each pass, because a callback
        // may start, cancel or destroy timers. A tick due exactly at the target still fires: with
        // a period of 250, advance(1000) from 0 ticks at 250, 500, 750 and 1000.
        for (;;) {
            FakeTimer *due = nullptr;
            for (FakeTimer *timer : m_timers) {
                if (timer->m_active && timer->m_next <= target && (!due || timer->m_next < due->m_next)) {
                    due = timer;
                }
            }
            if (!due) {
                break;
            }
            // The clock stands at the tick's own time while the callback runs, so a stopwatch read
            // there shows that moment and not the target. The next tick is set before the call, so
            // a callback that restarts its timer has the last word.
            now = due->m_next;
            due->m_next += due->m_period;
            due->m_tick();
        }
        // Covers the rest after the last tick: advance(300) with that period ticks at 250 and ends
        // at 300, the next tick staying at 500.
        now = target;
    }

    // Counts living timers; those destroyed while active show up in timersLeftActive instead.
    int activeTimers() const {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](FakeTimer *t) { return t->m_active; }));
    }

private:
    std::set<FakeTimer *> m_timers;
};

// Dialogs that answer what the test prepared, and record what they were asked.
class FakeDialogs : public FileDialogService {
public:
    struct Call {
        QString kind; // "file", "files", "folder"
        QList<FileTypeGroup> types;
        std::optional<QString> initialDirectory;
        std::optional<QString> confirmButtonText;
    };
    QList<Call> calls;
    std::optional<FileReference> file;
    QList<FileReference> files;
    std::optional<QString> folder;
    bool fail = false;

    QCoro::Task<std::optional<FileReference>> openFile(QList<FileTypeGroup> types,
                                                       std::optional<QString> initial,
                                                       std::optional<QString> confirm) override {
        // Recorded before the failure, so a dialog that could not be shown still counts as asked
        // for.
        calls << Call{"file", types, initial, confirm};
        failIfAsked();
        co_return file;
    }
    QCoro::Task<QList<FileReference>> openFiles(QList<FileTypeGroup> types, std::optional<QString> initial,
                                                std::optional<QString> confirm) override {
        calls << Call{"files", types, initial, confirm};
        failIfAsked();
        co_return files;
    }
    QCoro::Task<std::optional<QString>> getDirectoryPath(std::optional<QString> initial,
                                                         std::optional<QString> confirm) override {
        calls << Call{"folder", {}, initial, confirm};
        failIfAsked();
        co_return folder;
    }

private:
    // Called inside the coroutines, so the error is kept in the returned task and reaches whoever
    // awaits it, not the line that made the call.
    void failIfAsked() {
        if (fail) {
            throw PlatformError(QStringLiteral("The dialog could not be shown."));
        }
    }
};

// For as long as it lives, folder dialogs that answer with the folder "out" in dir, made here:
// a batch's output folder.
class ScopedOutputFolder {
public:
    explicit ScopedOutputFolder(const QDir &dir) : m_path(dir.filePath("out")) {
        dir.mkpath("out");
        m_dialogs->folder = m_path;
        FileDialogService::setInstance(m_dialogs);
    }
    // Clears the instance without putting back an earlier one, so these scopes must not be nested.
    ~ScopedOutputFolder() { FileDialogService::setInstance(nullptr); }
    ScopedOutputFolder(const ScopedOutputFolder &) = delete;
    ScopedOutputFolder &operator=(const ScopedOutputFolder &) = delete;

    QString path() const { return m_path; }

private:
    QString m_path;
    std::shared_ptr<FakeDialogs> m_dialogs = std::make_shared<FakeDialogs>();
};

class FakeShare : public ShareService {
public:
    struct Call {
        QStringList paths;
        QString text;
    };
    QList<Call> calls;
    bool fail = false;

    QCoro::Task<> shareFiles(QStringList paths, QString text) override {
        calls << Call{paths, text};
        if (fail) {
            throw PlatformError(QStringLiteral("Sharing is not available."));
        }
        // Makes this function a coroutine, which is what puts the error above into the task
        // instead of throwing it straight at the caller.
        co_return;
    }
};
