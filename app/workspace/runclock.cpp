// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/runclock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// Supplies real time through Qt: a stopwatch over QElapsedTimer that can be frozen and restarted,
// and a repeating callback over QTimer. SystemRunClock hands out a new, independent object on each
// call and gives the caller ownership.
class ElapsedStopwatch : public Stopwatch {
public:
    void start() override {
        m_timer.start();
        // -1 marks "not stopped", because 0 is a valid reading for a step that ends within a
        // millisecond.
        m_stopped = -1;
    }
    void stop() override {
        // A second stop changes nothing: stopped at 1500 ms, the reading stays 1500 until the next
        // start.
        if (isRunning()) {
            m_stopped = m_timer.elapsed();
        }
    }
    bool isRunning() const override { return m_timer.isValid() && m_stopped < 0; }
    qint64 elapsedMilliseconds() const override {
        if (!m_timer.isValid()) {
            return 0;
        }
        return m_stopped >= 0 ? m_stopped : m_timer.elapsed();
    }

private:
    QElapsedTimer m_timer;
    qint64 m_stopped = -1;
};

class QtPeriodicTimer : public PeriodicTimer {
public:
    void start(int periodMilliseconds, std::function<void()> tick) override {
        // Drops the tick of an earlier start; otherwise both callbacks would run on every timeout.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start(periodMilliseconds);
    }
    void cancel() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<Stopwatch> SystemRunClock::createStopwatch() {
    return std::make_unique<ElapsedStopwatch>();
}

std::unique_ptr<PeriodicTimer> SystemRunClock::createTimer() {
    return std::make_unique<QtPeriodicTimer>();
}
