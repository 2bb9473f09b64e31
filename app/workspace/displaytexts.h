// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/modeltype.h"
#include "workspace/imageintake.h"
#include "workspace/upscalejob.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>

// Every text the workspace and its screens put together: the status line, the estimate, the
// notices, the top bar's counts, the scale, compare viewer and queue tile texts. The screens
// reach them through the invokables; the workspace state calls the static functions.
class DisplayTexts : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Top bar: the line under the title, and the wide bar's progress pill.
    Q_INVOKABLE QString topBarSubtitle(bool wide, int jobCount, int completedCount) const;
    Q_INVOKABLE QString progressPillText(int jobCount, int completedCount) const;

    // Scale slider: "4x" on the thumb, "4x selected" beside it.
    Q_INVOKABLE QString scaleText(int scale) const;
    Q_INVOKABLE QString scaleSelectedText(int scale) const;

    // Compare viewer: the message over a picture that failed to load ("after" is the result),
    // the title, and the footer (the job's error wins).
    Q_INVOKABLE QString compareImageError(const QString &tag) const;
    Q_INVOKABLE QString viewerTitle(bool hasResult) const;
    Q_INVOKABLE QString viewerFooter(bool hasResult, const QString &error) const;

    // Icon names: a model's in the model list, a job's state mark on its queue tile.
    Q_INVOKABLE QString modelIcon(int model) const;
    Q_INVOKABLE QString tileIcon(UpscaleJob::State state) const;
    // A size at a scale, e.g. "7680x4320" for 1920 x 1080 at 4; bound to the job's width and
    // height, it follows the source when the file changes.
    Q_INVOKABLE QString scaledSizeText(int width, int height, int scale) const;
    // A queue tile's second line: the size at the scale, or what became of a stopped job.
    Q_INVOKABLE QString tileDetail(UpscaleJob::State state, const QString &targetSize) const;
    // What a screen reader says of a queue tile and of its remove button: the file's name, its
    // size and what became of it.
    Q_INVOKABLE QString tileAccessibleName(const QString &file, const QString &sourceSize,
                                           const QString &targetSize, UpscaleJob::State state,
                                           const QString &error) const;
    Q_INVOKABLE QString removeAccessibleName(const QString &file) const;
    // What a screen reader adds about a remove button that cannot be used now (during a run);
    // empty while it can. Qt 6.4 does not pass an item's enabled state on to screen readers.
    Q_INVOKABLE QString removeAccessibleDescription(bool removable) const;
    // The compare viewer's picture for a screen reader, with its zoom.
    Q_INVOKABLE QString viewerAccessibleName(bool hasResult, double zoom) const;
    // The keyboard shortcuts, [{keys, action}], as the help overlay lists them.
    Q_INVOKABLE QVariantList shortcuts() const;
    // The model deck's button: "Upscale", or "Stop" during a run.
    Q_INVOKABLE QString upscaleButtonText(bool upscaling) const;
    Q_INVOKABLE QString upscaleButtonIcon(bool upscaling) const;

    // The workspace's own texts.
    // The status ribbon's line.
    static QString statusText(int jobCount, bool upscaling, int position, int completedCount);
    // The selected image's size line and estimate while nothing is selected.
    static QString noSelectionResolution();
    static QString noSelectionEstimate();
    // The folder line while the default output folder is in use.
    static QString defaultOutputFolderLabel();
    // The notice when the remembered output folder is gone and the default is used instead.
    static QString missingOutputFolderNotice(const QString &folder);
    // The notice when the engine for a model could not be made ready.
    static QString engineFailedNotice(const QString &reason);
    // A failure that came without a text of its own.
    static QString unknownErrorText();
    // The notice for files that could not be added, naming the first few and why:
    // "2 files could not be added: a.jpg is damaged; b.gif is not a PNG, JPEG or WebP image".
    static QString refusalNotice(const QList<Refusal> &refused);
    // Why one file was refused, naming it: "a.jpg is damaged".
    static QString refusalReason(const Refusal &refusal);
    // A queued job's error when its source file went from disk.
    static QString sourceGoneError(const QString &path);
    // What a screen reader says when a job finished or failed, and when the run ended.
    static QString jobEndedAnnouncement(const UpscaleJob *job);
    static QString runEndedAnnouncement(bool stopped, int done, int jobCount);
    // The share sheet's title and the folder dialog's button.
    static QString shareTitle();
    static QString chooseFolderButton();
};

// The expected run time of an image of this size, e.g. "~16s" or "~1.6m": from the engine's
// speed measured on this machine (pixels of engine work a second, see engineWorkPixels) when
// there is one, else from a fixed rate per model, never below 8 seconds.
QString estimateText(int width, int height, ModelType model, int scale,
                     std::optional<double> pixelsPerSecond = std::nullopt);
// "1920x1080 -> 7680x4320".
QString resolutionText(int width, int height, int scale);
