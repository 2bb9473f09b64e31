// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/batchestimate.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

QString BatchEstimate::durationText(double seconds) {
    // An estimate is rough: a minute is its finest step, and "0 min" would read as done.
    const qint64 minutes = std::max<qint64>(
        1, std::llround(std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, 1e12) / 60.0));
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (hours == 0) {
        //: A duration in minutes, e.g. "35 min".
        return QCoreApplication::translate("BatchEstimate", "%1 min").arg(rest);
    }
    if (rest == 0) {
        //: A duration in whole hours, e.g. "3 h".
        return QCoreApplication::translate("BatchEstimate", "%1 h").arg(hours);
    }
    //: A duration in hours and minutes, e.g. "2 h 35 min".
    return QCoreApplication::translate("BatchEstimate", "%1 h %2 min").arg(hours).arg(rest);
}

QString BatchEstimate::remainingText(double seconds, int images) {
    if (seconds < 45.0) {
        //: The time a batch has left when it is under a minute.
        return QCoreApplication::translate("BatchEstimate", "less than a minute left for %n images", nullptr,
                                           images);
    }
    //: The time a batch has left, e.g. "about 2 h 35 min left for 300 images".
    return QCoreApplication::translate("BatchEstimate", "about %1 left for %n images", nullptr, images)
        .arg(durationText(seconds));
}
