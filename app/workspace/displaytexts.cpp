// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/displaytexts.h"

#include "workspace/enginespeeds.h"

#include <algorithm>
#include <cmath>

QString DisplayTexts::topBarSubtitle(bool wide, int jobCount, int completedCount) const {
    if (wide) {
        return QStringLiteral("Private, on-device AI upscaling");
    }
    if (jobCount == 0) {
        return QStringLiteral("No images added");
    }
    return QStringLiteral("%1/%2 complete").arg(completedCount).arg(jobCount);
}

QString DisplayTexts::progressPillText(int jobCount, int completedCount) const {
    if (jobCount == 0) {
        return QStringLiteral("No images");
    }
    return QStringLiteral("%1 of %2 complete").arg(completedCount).arg(jobCount);
}

QString DisplayTexts::scaleText(int scale) const {
    return QStringLiteral("%1x").arg(scale);
}

QString DisplayTexts::scaleSelectedText(int scale) const {
    return QStringLiteral("%1x selected").arg(scale);
}

QString DisplayTexts::compareImageError(const QString &tag) const {
    return tag == QLatin1String("after") ? QStringLiteral("Upscaled image could not be loaded")
                                         : QStringLiteral("Preview image could not be loaded");
}

QString DisplayTexts::viewerTitle(bool hasResult) const {
    return hasResult ? QStringLiteral("Before / After") : QStringLiteral("Original preview");
}

QString DisplayTexts::viewerFooter(bool hasResult, const QString &error) const {
    if (!error.isEmpty()) {
        return error;
    }
    return hasResult ? QStringLiteral("Pinch to zoom, drag image to inspect, drag or tap the line to compare")
                     : QStringLiteral("Upscale this image to compare before and after");
}

QString DisplayTexts::modelIcon(int model) const {
    return model == 0 ? QStringLiteral("palette") : QStringLiteral("camera");
}

QString DisplayTexts::tileIcon(UpscaleJob::State state) const {
    switch (state) {
    case UpscaleJob::Failed:
        return QStringLiteral("error");
    case UpscaleJob::Done:
        return QStringLiteral("check_circle");
    case UpscaleJob::Stopped:
        return QStringLiteral("stop_circle");
    case UpscaleJob::Pending:
        break;
    }
    return QStringLiteral("image");
}

QString DisplayTexts::tileDetail(UpscaleJob::State state, const QString &targetSize) const {
    return state == UpscaleJob::Stopped ? QStringLiteral("Stopped") : targetSize;
}

QString DisplayTexts::upscaleButtonText(bool upscaling) const {
    return upscaling ? QStringLiteral("Stop") : QStringLiteral("Upscale");
}

QString DisplayTexts::upscaleButtonIcon(bool upscaling) const {
    return upscaling ? QStringLiteral("stop") : QStringLiteral("wand");
}

QString DisplayTexts::statusText(int jobCount, bool upscaling, int position, int completedCount) {
    if (jobCount == 0) {
        return QStringLiteral("Choose Anime or Photo, then add images");
    }
    if (upscaling) {
        return QStringLiteral("Upscaling %1 of %2").arg(position).arg(jobCount);
    }
    return QStringLiteral("%1 of %2 complete").arg(completedCount).arg(jobCount);
}

QString DisplayTexts::noSelectionResolution() {
    return QStringLiteral("No image");
}

QString DisplayTexts::noSelectionEstimate() {
    return QStringLiteral("Select image");
}

QString DisplayTexts::defaultOutputFolderLabel() {
    return QStringLiteral("Downloads / Upscaled Images");
}

QString DisplayTexts::engineFailedNotice(const QString &reason) {
    return QStringLiteral("Engine failed: ") + reason;
}

QString DisplayTexts::unknownErrorText() {
    return QStringLiteral("Unknown error");
}

QString DisplayTexts::shareTitle() {
    return QStringLiteral("Upscaled image");
}

QString DisplayTexts::chooseFolderButton() {
    return QStringLiteral("Use this folder");
}

QString estimateText(int width, int height, ModelType model, int scale,
                     std::optional<double> pixelsPerSecond) {
    qint64 rounded = 0;
    if (pixelsPerSecond && *pixelsPerSecond > 0.0) {
        // Measured: as long as it takes, at least a second.
        const double seconds = double(engineWorkPixels(width, height, scale)) / *pixelsPerSecond;
        rounded = std::max<qint64>(std::llround(std::min(seconds, 1e12)), 1);
    } else {
        const qint64 pixels = qint64(width) * qint64(height) * qint64(scale) * qint64(scale);
        const double seconds = double(pixels) / 1000000.0 * modelEstimateFactor(model);
        rounded = std::max<qint64>(std::llround(seconds), 8);
    }
    if (rounded < 60) {
        return QStringLiteral("~%1s").arg(rounded);
    }
    return QStringLiteral("~%1m").arg(QString::number(double(rounded) / 60.0, 'f', 1));
}

QString resolutionText(int width, int height, int scale) {
    return QStringLiteral("%1x%2 -> %3x%4")
        .arg(width)
        .arg(height)
        .arg(qint64(width) * scale)
        .arg(qint64(height) * scale);
}
