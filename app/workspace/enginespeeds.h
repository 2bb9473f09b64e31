// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/modeltype.h"

#include <QObject>

#include <QCoroTask>

#include <map>
#include <optional>

// The engine's work for one image: the pixels its passes write (16 times each pass's input),
// the same measure for every scale, so a speed measured at one scale serves for another.
qint64 engineWorkPixels(int width, int height, int scale);

// How fast the engine runs on this machine, per model, in pixels of engine work a second, as
// the last finished job measured it. Kept in the preferences, so the estimate is right from
// the next start on; read and written off the UI thread.
class EngineSpeeds : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Jobs shorter than this measure mostly the engine's start and the file work, not its speed.
    static constexpr qint64 minimumMilliseconds = 1000;

    std::optional<double> pixelsPerSecond(ModelType model) const;
    // A finished engine step: remembers its speed and writes it out, not waited for. A step too
    // short or without work measures nothing.
    void record(ModelType model, qint64 workPixels, qint64 milliseconds);
    // Reads the stored speeds; a missing or unreadable entry leaves its model unmeasured.
    QCoro::Task<> load();

    static QString preferenceKey(ModelType model);

Q_SIGNALS:
    void changed();

private:
    void set(ModelType model, double speed);

    std::map<ModelType, double> m_speeds;
};
