// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// Measures how long a job's engine step has been running.
class Stopwatch {
public:
    virtual ~Stopwatch() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Whole milliseconds between start and stop (or now, while running).
    virtual qint64 elapsedMilliseconds() const = 0;
};

// Calls back every period until cancelled.
class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
    virtual void start(int periodMilliseconds, std::function<void()> tick) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Where the batch run gets its stopwatches and timers; tests drive time by hand.
class RunClock {
public:
    virtual ~RunClock() = default;
    virtual std::unique_ptr<Stopwatch> createStopwatch() = 0;
    virtual std::unique_ptr<PeriodicTimer> createTimer() = 0;
};

// Real time on the UI thread's event loop.
class SystemRunClock : public RunClock {
public:
    std::unique_ptr<Stopwatch> createStopwatch() override;
    std::unique_ptr<PeriodicTimer> createTimer() override;
};
