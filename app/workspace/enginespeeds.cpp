// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/enginespeeds.h"

#include "platform/background.h"
#include "platform/preferencesstore.h"

#include <QPointer>

#include <cmath>
#include <memory>

// Turns finished engine steps into a speed per model, held in memory and in the preferences store.
// Work counts 16 pixels per source pixel, plus a second pass above scale 4: 1000x1000 is
// 16,000,000 at scale 4 and 272,000,000 at 8. Both load() and record() go through set(), which
// alone changes the map and emits changed().
qint64 engineWorkPixels(int width, int height, int scale) {
    const qint64 source = qint64(width) * qint64(height);
    const qint64 firstPass = source * 16;
    return scale > 4 ? firstPass + firstPass * 16 : firstPass;
}

std::optional<double> EngineSpeeds::pixelsPerSecond(ModelType model) const {
    const auto found = m_speeds.find(model);
    if (found == m_speeds.end()) {
        return std::nullopt;
    }
    return found->second;
}

QString EngineSpeeds::preferenceKey(ModelType model) {
    return QStringLiteral("engineSpeed/") + modelValueName(model);
}

void EngineSpeeds::set(ModelType model, double speed) {
    // An unmeasured model compares unequal to any number, so its first speed is always stored and
    // signalled.
    if (pixelsPerSecond(model) == speed) {
        return;
    }
    m_speeds[model] = speed;
    Q_EMIT changed();
}

void EngineSpeeds::record(ModelType model, qint64 workPixels, qint64 milliseconds) {
    if (workPixels <= 0 || milliseconds < minimumMilliseconds) {
        return;
    }
    // For example, 16,000,000 pixels in 8000 ms make 2,000,000 a second.
    const double speed = double(workPixels) * 1000.0 / double(milliseconds);
    set(model, speed);
    const std::shared_ptr<PreferencesStore> store = PreferencesStore::instance();
    auto write = [store, key = preferenceKey(model), text = QString::number(speed, 'g', 10)] {
        store->writeText(key, text);
    }; // not inside co_await: g++ 12 frees it twice
    // The work is a parameter, not a capture: the coroutine keeps its parameters, while this
    // lambda is gone once record() returns.
    auto writeOut = [](decltype(write) work) -> QCoro::Task<> {
        try {
            co_await runInBackground(std::move(work));
        } catch (...) {
            // A speed that is not kept is measured again by the next run.
        }
    };
    writeOut(std::move(write));
}

QCoro::Task<> EngineSpeeds::load() {
    // The object may be deleted during a read, so after each co_await it is reached only through
    // this pointer.
    QPointer<EngineSpeeds> self(this);
    const std::shared_ptr<PreferencesStore> store = PreferencesStore::instance();
    for (ModelType model : allModelTypes) {
        auto read = [store, key = preferenceKey(model)] {
            return store->readText(key);
        };
        std::optional<QString> text;
        try {
            text = co_await runInBackground(std::move(read));
        } catch (...) {
            continue;
        }
        if (!self || !text) {
            continue;
        }
        bool ok = false;
        const double speed = text->toDouble(&ok);
        // Measured this session wins over what an earlier one stored.
        if (ok && std::isfinite(speed) && speed > 0.0 && !self->pixelsPerSecond(model)) {
            self->set(model, speed);
        }
    }
}
