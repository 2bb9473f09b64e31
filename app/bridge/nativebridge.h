// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/modeltype.h"
#include "bridge/upscalecontrol.h"
#include "imaging/pngchunks.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

// The bridge's answer for one image.
struct UpscaleResult {
    QString outputPath; // the result PNG, in the results folder; the caller owns it
    QString message;    // always "Upscaled"
};

// Everything that touches the outside engine: installing it, turning inputs upright, running it
// in one or two passes, bringing its output to the exact size, and saving copies.
// No instances, no state between calls; every failure is thrown (see platform/errors.h).
class NativeBridge {
public:
    NativeBridge() = delete;

    // --- Installation --------------------------------------------------------------------
    // The engine folder under the application-support folder, created when missing.
    static QCoro::Task<QString> windowsEngineDir();
    // Installs the engine files and the model's two files where they are missing, empty, or
    // installed from other assets than the ones shipped now.
    static QCoro::Task<> ensureWindowsEngine(ModelType model);
    // ensureWindowsEngine, then "Offline engine ready".
    static QCoro::Task<QString> prepareModel(ModelType model);
    // The relative asset names installed for a model, in install order.
    static QStringList installList(ModelType model);

    // --- Pipeline ------------------------------------------------------------------------
    // With a control, the call reports the engine's progress and its stages there and ends
    // with Stopped once it is cancelled: a running engine is ended at once, a blocking step is
    // carried to its end first; either way every file of the call is removed, the result too.
    static QCoro::Task<UpscaleResult> upscaleImage(QString inputPath, ModelType model, int scale,
                                                   std::shared_ptr<UpscaleControl> control = {});
    static QCoro::Task<QString> upscaleImageWindows(QString inputPath, ModelType model, QString outputPath,
                                                    int scale, std::shared_ptr<UpscaleControl> control = {});

    // This instance's folder for results, in the temporary folder, private to the user and
    // locked while the instance runs (created on first use; see TemporaryFiles::instanceFolder).
    static QString resultsFolder();
    // The start of its name, followed by "-" and six random characters; on shared systems it
    // carries the user's id. Older versions kept their results in a folder of this name.
    static QString resultsFolderName();
    // This instance's folder for intermediates inside the engine folder, locked likewise.
    static QString intermediatesFolder(const QString &engineDir);

    // --- Clean-up ------------------------------------------------------------------------
    // Stops every engine still running, waits for the work in the background, and removes every
    // file the bridge made and the instance's folders: the intermediates of unfinished runs and
    // the results. For the exit of the app and of the command-line tool.
    static void shutDown();
    // Starts removing, in the background, what instances that have ended left: every instance
    // folder whose lock is free, whatever its age, and the files of older versions (results and
    // intermediates last written more than a day ago, in the folders they used). Returns at
    // once; failures are ignored.
    static void startStaleCleanup();

    // --- Orientation and sizing ----------------------------------------------------------
    // Writes an upright PNG copy of the source into the folder (the instance's folder inside the
    // engine folder) and returns its path.
    static QCoro::Task<QString> normalizeWindowsInputImage(QString folder, QString inputPath);
    static QCoro::Task<QSize> decodeImageSize(QString path);
    // The size from the header alone, for a PNG the bridge has just written and checked
    // itself: decoding its pixels again would only repeat the work.
    static QCoro::Task<QSize> writtenImageSize(QString path);
    static QCoro::Task<int> scaledWidth(QString path, int scale);
    static QCoro::Task<int> scaledHeight(QString path, int scale);
    static QCoro::Task<> resizePng(QString sourcePath, QString targetPath, int targetWidth, int targetHeight);
    // The source's colour profile and EXIF data (orientation entry removed), read once per run;
    // and the finished result given exactly those chunks, rewritten through a temporary file of
    // the run in the result's folder. Whichever step wrote the result, it ends with the same
    // metadata: none when the source had none.
    static QCoro::Task<PngChunks::Metadata> readCarriedMetadata(QString inputPath);
    static QCoro::Task<> addCarriedMetadata(QString resultPath, QString temporaryPath,
                                            PngChunks::Metadata metadata);

    // --- Saving --------------------------------------------------------------------------
    // Copies the result into the output folder (none: the default folder) under a new name;
    // returns "Saved to <path>". Cancelled meanwhile, the copy is finished, then removed, and
    // the call ends with Stopped. The copy is written under a temporary name beside it and
    // renamed once it is on disk, so a name never holds part of a copy, however the save ends.
    static QCoro::Task<QString> saveImage(QString resultPath, ModelType model, QString sourcePath,
                                          std::optional<QString> outputFolder, int scale,
                                          std::shared_ptr<UpscaleControl> control = {});
    // The same to exactly `path` (its folder created), replacing what is there in one step:
    // `path` holds the old file or the whole copy, never a part.
    static QCoro::Task<QString> saveImageAs(QString resultPath, QString path,
                                            std::shared_ptr<UpscaleControl> control = {});
    // A saved copy's name: the base (shortened so the whole name fits), the model's label, the
    // scale, and from the second attempt on a counter: "b_digital-art-4x_4x.png",
    // "b_digital-art-4x_4x_2.png", ...
    static QString savedFileName(const QString &base, ModelType model, int scale, qint64 attempt = 0);
    static QString safeFileName(const QString &text);
    static QString defaultOutputFolder();

    // --- Shared helpers ------------------------------------------------------------------
    // Milliseconds since the epoch, as used in temporary file names.
    static QString timeStamp();
    // The text after the last path separator of the platform, up to its first ".".
    static QString baseName(const QString &path);
    // Folder + native separator + name.
    static QString joinPath(const QString &folder, const QString &name);
};
