// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "workspace/upscalejob.h"

#include <QList>

#include <optional>

// What the rest of a run is expected to take: the job in progress (its expected time less
// what it has taken so far, never below nothing) and every job after it still to do (all but
// those done and kept), each at the engine speed measured on this machine.
struct QueueRemaining {
    double seconds = 0.0;
    int images = 0;
};

// None outside a run (no current job among the jobs) and until the engine's speed (pixels of
// engine work a second, see engineWorkPixels) is known.
std::optional<QueueRemaining> queueRemaining(const QList<UpscaleJob *> &jobs, const UpscaleJob *current,
                                             double elapsedSeconds, int scale,
                                             std::optional<double> pixelsPerSecond);
