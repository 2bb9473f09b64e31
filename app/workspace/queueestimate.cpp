// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/queueestimate.h"

#include "workspace/enginespeeds.h"

#include <algorithm>

std::optional<QueueRemaining> queueRemaining(const QList<UpscaleJob *> &jobs, const UpscaleJob *current,
                                             double elapsedSeconds, int scale,
                                             std::optional<double> pixelsPerSecond) {
    const qsizetype at = jobs.indexOf(current);
    if (at < 0 || !pixelsPerSecond || *pixelsPerSecond <= 0.0) {
        return std::nullopt;
    }
    const auto secondsOf = [&](const UpscaleJob *job) {
        return double(engineWorkPixels(job->width(), job->height(), scale)) / *pixelsPerSecond;
    };
    QueueRemaining remaining{std::max(0.0, secondsOf(current) - elapsedSeconds), 1};
    for (qsizetype i = at + 1; i < jobs.size(); ++i) {
        // Every job after the current one but a kept result is still to do: a job that failed
        // (its source gone, say) is tried again.
        if (jobs.at(i)->state() != UpscaleJob::Done) {
            remaining.seconds += secondsOf(jobs.at(i));
            ++remaining.images;
        }
    }
    return remaining;
}
