// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/displaytexts.h"

#include "workspace/enginespeeds.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QLocale>

#include <algorithm>
#include <cmath>

// The wide bar ignores both counts, so they matter only in the narrow layout, where an empty queue
// gets its own text instead of "0/0 complete".
QString DisplayTexts::topBarSubtitle(bool wide, int jobCount, int completedCount) const {
    if (wide) {
        return tr("Private, on-device AI upscaling");
    }
    if (jobCount == 0) {
        return tr("No images added");
    }
    //: The narrow top bar's count: completed / all images.
    return tr("%1/%2 complete").arg(completedCount).arg(jobCount);
}

QString DisplayTexts::progressPillText(int jobCount, int completedCount) const {
    if (jobCount == 0) {
        return tr("No images");
    }
    // tr fills %n from completedCount and picks the plural form by it, so the form follows the
    // finished images, not the total; %1 stays in the text until arg puts the total in.
    return tr("%n of %1 complete", nullptr, completedCount).arg(jobCount);
}

QString DisplayTexts::scaleText(int scale) const {
    //: An enlargement factor, e.g. "4x".
    return tr("%1x").arg(scale);
}

QString DisplayTexts::scaleSelectedText(int scale) const {
    return tr("%1x selected").arg(scale);
}

// Only the exact tag "after" means the result; every other tag, an empty one included, gets the
// preview text.
QString DisplayTexts::compareImageError(const QString &tag) const {
    return tag == QLatin1String("after") ? tr("Upscaled image could not be loaded")
                                         : tr("Preview image could not be loaded");
}

QString DisplayTexts::viewerTitle(bool hasResult) const {
    return hasResult ? tr("Before / After") : tr("Original preview");
}

// An error takes the footer whether or not there is a result, since it replaces both hints.
QString DisplayTexts::viewerFooter(bool hasResult, const QString &error) const {
    if (!error.isEmpty()) {
        return error;
    }
    return hasResult ? tr("Pinch to zoom, drag image to inspect, drag or tap the line to compare")
                     : tr("Upscale this image to compare before and after");
}

// Takes a plain int: 0 gives the palette, every other value the camera.
QString DisplayTexts::modelIcon(int model) const {
    return model == 0 ? QStringLiteral("palette") : QStringLiteral("camera");
}

// Pending leaves the switch and shares the last return with values outside the enum. There is no
// default label, so a compiler can warn when a new state is not handled here.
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

// Each side is widened to 64 bits before it is multiplied, so a large source cannot overflow int:
// 1920 by 1080 at scale 4 passes on 7680 and 4320.
QString DisplayTexts::scaledSizeText(int width, int height, int scale) const {
    return UpscaleJob::sizeText(qint64(width) * scale, qint64(height) * scale);
}

// Only a stopped job loses its target size here; failed and finished ones still show it.
QString DisplayTexts::tileDetail(UpscaleJob::State state, const QString &targetSize) const {
    return state == UpscaleJob::Stopped ? tr("Stopped") : targetSize;
}

namespace {

QString fileNameOf(const UpscaleJob *job) {
    return QFileInfo(job->file()).fileName();
}

} // namespace

// The state decides which arguments are read: error only for Failed, targetSize only for Done and
// Pending.
QString DisplayTexts::tileAccessibleName(const QString &file, const QString &sourceSize,
                                         const QString &targetSize, UpscaleJob::State state,
                                         const QString &error) const {
    const QString name = QFileInfo(file).fileName();
    switch (state) {
    case UpscaleJob::Done:
        // One arg call with all the values replaces the markers in a single pass, so a file name
        // that itself contains "%2" is left as it is. Chained calls would fill that marker with
        // the next value.
        return tr("%1, %2, upscaled to %3").arg(name, sourceSize, targetSize);
    case UpscaleJob::Failed:
        return tr("%1, %2, failed: %3").arg(name, sourceSize, error);
    case UpscaleJob::Stopped:
        return tr("%1, %2, stopped").arg(name, sourceSize);
    case UpscaleJob::Pending:
        break;
    }
    return tr("%1, %2, to be upscaled to %3").arg(name, sourceSize, targetSize);
}

QString DisplayTexts::removeAccessibleName(const QString &file) const {
    return tr("Remove %1").arg(QFileInfo(file).fileName());
}

QString DisplayTexts::removeAccessibleDescription(bool removable) const {
    return removable ? QString() : tr("Unavailable while upscaling");
}

// Three significant digits in the user's locale: a zoom of 2.0 reads "2" and 1.256 reads "1.26",
// with the locale's decimal mark.
QString DisplayTexts::viewerAccessibleName(bool hasResult, double zoom) const {
    //: The compare viewer's picture: what it shows and its zoom, e.g. "Before / After, zoom 2x".
    return tr("%1, zoom %2x").arg(viewerTitle(hasResult), QLocale().toString(zoom, 'g', 3));
}

// Only describes the keys and binds none, so a shortcut changed where it is handled must be
// changed here too. Rows appear in the order given.
QVariantList DisplayTexts::shortcuts() const {
    const auto keys = [](const QKeySequence &sequence) {
        return sequence.toString(QKeySequence::NativeText);
    };
    // The map's names "keys" and "action" are what readers of the list look up, so they are not
    // translated.
    const auto row = [](const QString &keys, const QString &action) {
        return QVariantMap{{QStringLiteral("keys"), keys}, {QStringLiteral("action"), action}};
    };
    //: Separates keys that do the same, e.g. "Space or Return".
    const QString either = tr("%1 or %2");
    // arg returns a new string and leaves the "or" pattern untouched, which lets several rows
    // reuse it. Escape has two rows because it does different things during a run and in the
    // viewer.
    return {
        row(keys(QKeySequence(Qt::CTRL | Qt::Key_O)), tr("Add an image")),
        row(keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)), tr("Add several images")),
        row(keys(QKeySequence(Qt::CTRL | Qt::Key_Return)), tr("Start upscaling")),
        row(keys(QKeySequence(Qt::Key_Escape)), tr("Stop upscaling")),
        row(either.arg(keys(QKeySequence(Qt::Key_Left)), keys(QKeySequence(Qt::Key_Right))),
            tr("Select the previous or next image")),
        row(keys(QKeySequence(Qt::Key_Delete)), tr("Remove the selected image")),
        row(either.arg(keys(QKeySequence(Qt::Key_Space)), keys(QKeySequence(Qt::Key_Return))),
            tr("Compare the selected image")),
        row(either.arg(QStringLiteral("+"), QStringLiteral("-")), tr("Zoom in or out in the compare viewer")),
        row(QStringLiteral("0"), tr("Show the whole picture in the compare viewer")),
        row(keys(QKeySequence(Qt::Key_Escape)), tr("Close the compare viewer or this list")),
        row(either.arg(keys(QKeySequence(Qt::Key_F1)), QStringLiteral("?")), tr("Show these shortcuts")),
    };
}

// BatchRun calls this only for jobs that are Done or Failed, which is why every state but Failed
// reads as upscaled.
QString DisplayTexts::jobEndedAnnouncement(const UpscaleJob *job) {
    return job->state() == UpscaleJob::Failed ? tr("%1 failed: %2").arg(fileNameOf(job), job->errorText())
                                              : tr("%1 upscaled").arg(fileNameOf(job));
}

// BatchRun counts every Done job in the queue, so results kept from earlier runs are included in
// done.
QString DisplayTexts::runEndedAnnouncement(bool stopped, int done, int jobCount) {
    return stopped ? tr("Upscaling stopped: %n of %1 images done", nullptr, done).arg(jobCount)
                   : tr("Upscaling finished: %n of %1 images done", nullptr, done).arg(jobCount);
}

QString DisplayTexts::upscaleButtonText(bool upscaling) const {
    return upscaling ? tr("Stop") : tr("Upscale");
}

QString DisplayTexts::upscaleButtonIcon(bool upscaling) const {
    return upscaling ? QStringLiteral("stop") : QStringLiteral("wand");
}

// The empty queue is tested first and wins over a run. The position is printed as passed, with
// nothing added, whereas BatchRun's jobStarted counts from zero.
QString DisplayTexts::statusText(int jobCount, bool upscaling, int position, int completedCount) {
    if (jobCount == 0) {
        return tr("Choose Anime or Photo, then add images");
    }
    if (upscaling) {
        return tr("Upscaling %1 of %2").arg(position).arg(jobCount);
    }
    return tr("%n of %1 complete", nullptr, completedCount).arg(jobCount);
}

QString DisplayTexts::noSelectionResolution() {
    return tr("No image");
}

QString DisplayTexts::noSelectionEstimate() {
    return tr("Select image");
}

QString DisplayTexts::defaultOutputFolderLabel() {
    return tr("Downloads / Upscaled Images");
}

QString DisplayTexts::missingOutputFolderNotice(const QString &folder) {
    //: %1 is the remembered folder's path, %2 the default folder ("Downloads / Upscaled Images").
    return tr("The output folder %1 is no longer available; results are saved to %2")
        .arg(folder, defaultOutputFolderLabel());
}

QString DisplayTexts::engineFailedNotice(const QString &reason) {
    return tr("Engine failed: %1").arg(reason);
}

QString DisplayTexts::unknownErrorText() {
    return tr("Unknown error");
}

// The reasons are fragments without a final stop, because refusalNotice joins them into one
// sentence. Only Unreadable uses the refusal's own reason text.
QString DisplayTexts::refusalReason(const Refusal &refusal) {
    const QString name = QFileInfo(refusal.path).fileName();
    switch (refusal.cause) {
    case Refusal::Damaged:
        return tr("%1 is damaged").arg(name);
    case Refusal::NotAnImage:
        return tr("%1 is not a PNG, JPEG or WebP image").arg(name);
    case Refusal::Unreadable:
        return tr("%1 cannot be read (%2)").arg(name, refusal.reason);
    case Refusal::UndecodableName:
        return tr("%1 has a name that is not valid UTF-8; rename it").arg(name);
    case Refusal::NoImages:
        return tr("the folder %1 holds no PNG, JPEG or WebP image").arg(name);
    }
    return name;
}

QString DisplayTexts::sourceGoneError(const QString &path) {
    return tr("%1 was moved or deleted").arg(QFileInfo(path).fileName());
}

QString DisplayTexts::refusalNotice(const QList<Refusal> &refused) {
    // A notice is read in a few seconds: a long list is cut short.
    constexpr qsizetype named = 3;
    QStringList reasons;
    // first() must not be asked for more entries than the list has, hence the smaller of the two:
    // two refusals give two reasons.
    for (const Refusal &refusal : refused.first(std::min(refused.size(), named))) {
        reasons << refusalReason(refusal);
    }
    //: Separates the files named in the notice of files that could not be added.
    QString list = reasons.join(tr("; "));
    if (refused.size() > named) {
        list = tr("%1; and %n more", nullptr, int(refused.size() - named)).arg(list);
    }
    // The count covers all refused files, not just those named: five refusals read as 5 files,
    // three reasons and "2 more".
    return tr("%n files could not be added: %1", nullptr, int(refused.size())).arg(list);
}

QString DisplayTexts::shareTitle() {
    return tr("Upscaled image");
}

QString DisplayTexts::chooseFolderButton() {
    return tr("Use this folder");
}

QString estimateText(int width, int height, ModelType model, int scale,
                     std::optional<double> pixelsPerSecond) {
    qint64 rounded = 0;
    // A missing, zero or negative speed falls back to the estimate by model, which also keeps the
    // division below from dividing by zero.
    if (pixelsPerSecond && *pixelsPerSecond > 0.0) {
        // Measured: as long as it takes, at least a second.
        const double seconds = double(engineWorkPixels(width, height, scale)) / *pixelsPerSecond;
        // The cap comes before rounding, because a tiny speed could give a value too large for
        // llround to return.
        rounded = std::max<qint64>(std::llround(std::min(seconds, 1e12)), 1);
    } else {
        const qint64 pixels = qint64(width) * qint64(height) * qint64(scale) * qint64(scale);
        const double seconds = double(pixels) / 1000000.0 * modelEstimateFactor(model);
        // The guess never goes below 8 seconds: 100 by 100 at scale 2 is 0.04 million pixels, far
        // less than that for any modest factor.
        rounded = std::max<qint64>(std::llround(seconds), 8);
    }
    // Tests the rounded value, so 59.6 seconds becomes 60 and reads "~1.0m", never "~60s".
    if (rounded < 60) {
        //: An estimated time in seconds, e.g. "~16s".
        return DisplayTexts::tr("~%1s").arg(rounded);
    }
    //: An estimated time in minutes, e.g. "~1.6m".
    QLocale locale;
    // Long estimates stay free of thousands separators: 60000 seconds read 1000.0 minutes. The
    // decimal mark still follows the locale.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return DisplayTexts::tr("~%1m").arg(locale.toString(double(rounded) / 60.0, 'f', 1));
}

// Each arg call fills the lowest marker left, so the calls must keep the order of %1 to %4.
QString resolutionText(int width, int height, int scale) {
    //: A size before and after upscaling, e.g. "1920x1080 -> 7680x4320".
    return DisplayTexts::tr("%1x%2 -> %3x%4")
        .arg(width)
        .arg(height)
        .arg(qint64(width) * scale)
        .arg(qint64(height) * scale);
}
