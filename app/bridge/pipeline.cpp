// SPDX-License-Identifier: GPL-3.0-or-later
// NativeBridge: running the engine in one or two passes, in this instance's folders, and
// cleaning up after it: upscaleImage, upscaleImageWindows, resultsFolder, resultsFolderName,
// intermediatesFolder, shutDown, startStaleCleanup.

#include "bridge/engineplatform.h"
#include "bridge/nativebridge.h"
#include "bridge/temporaryfiles.h"
#include "bridge/upscaleplan.h"
#include "platform/fileops.h"
#include <QCoreApplication>

#include "platform/errors.h"
#include "platform/freespace.h"
#include "platform/instancefolder.h"
#include "platform/processrunner.h"
#include "platform/standarddirectories.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

constexpr int engineFactor = 4;

// The start of the name of this instance's folder inside the engine folder.
const QString intermediatesPrefix = QStringLiteral("work-");

// What older versions wrote into the engine folder itself, by name; the engine's own partial
// outputs carry its process id and ".part" after the name they will get.
const QStringList intermediateFilters{
    QStringLiteral("input_oriented_*.png"), QStringLiteral("stage_*.png"),
    QStringLiteral("resized_*.png"),        QStringLiteral("native_*.png"),
    QStringLiteral("stage_*.png.*.part"),   QStringLiteral("resized_*.png.*.part"),
    QStringLiteral("native_*.png.*.part"),
};

// Room kept in a result's name for what is added to it later: a counter when the name is
// taken, and the engine's ".<process id>.part" while it writes.
constexpr qsizetype resultNameSpare = 32;

// The engine writes <output>.<pid>.part and renames it when done; one that was killed or
// crashed leaves it behind. Only this instance writes into its folders, so every such file
// next to the output is the failed run's own.
void removeEnginePartials(const QString &output) {
    const QFileInfo info(output);
    const QDir folder = info.dir();
    for (const QString &name : folder.entryList({info.fileName() + QStringLiteral(".*.part")},
                                                QDir::Files | QDir::Hidden | QDir::System)) {
        QFile::remove(folder.filePath(name));
    }
}

} // namespace

QString NativeBridge::resultsFolderName() {
#ifdef Q_OS_WIN
    return QStringLiteral("corvane-upscaler-results");
#else
    // The temporary folder is shared by every user of the machine: a name of the user's own
    // keeps another's folders apart.
    return QStringLiteral("corvane-upscaler-results-") + QString::number(::getuid());
#endif
}

QString NativeBridge::resultsFolder() {
    // A new folder made by this instance: another user cannot have planted it or a link by
    // that name.
    return TemporaryFiles::instanceFolder(StandardDirectories::instance().temporary(),
                                          resultsFolderName() + QLatin1Char('-'));
}

QString NativeBridge::intermediatesFolder(const QString &engineDir) {
    return TemporaryFiles::instanceFolder(engineDir, intermediatesPrefix);
}

void NativeBridge::shutDown() {
    ProcessRunner::stopAll();
    // A resize or copy still running in the background would write its file after the removal
    // below; the removals already started are waited for too.
    QThreadPool::globalInstance()->waitForDone();
    TemporaryFiles::removeAllNow();
    TemporaryFiles::releaseInstanceFolders();
}

void NativeBridge::startStaleCleanup() {
    // The folders are looked up here, on the caller's thread; only the file work moves off it.
    QString engineDir;
    QString temporary;
    try {
        engineDir =
            joinPath(StandardDirectories::instance().applicationSupport(), enginePlatform().engineFolderName);
        temporary = StandardDirectories::instance().temporary();
    } catch (...) {
        return;
    }
    const QString resultsPrefix = resultsFolderName() + QLatin1Char('-');
    const QString oldResults = joinPath(temporary, resultsFolderName());
    // Files of older versions may belong to one that still runs; after a day they do not.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-1);
    (void)QtConcurrent::run([engineDir, temporary, resultsPrefix, oldResults, cutoff] {
        InstanceFolder::removeAbandoned(engineDir, intermediatesPrefix);
        InstanceFolder::removeAbandoned(temporary, resultsPrefix);
        TemporaryFiles::removeStale(engineDir, intermediateFilters, cutoff);
        InstanceFolder::removeOldFiles(oldResults, {QStringLiteral("*.png"), QStringLiteral("*.part")},
                                       cutoff);
    });
}

QCoro::Task<UpscaleResult> NativeBridge::upscaleImage(QString inputPath, ModelType model, int scale,
                                                      std::shared_ptr<UpscaleControl> control) {
    control = orUnwatched(std::move(control));
    control->enterStage(UpscaleStage::preparing);
    control->throwIfCancelled();
    if (nameLostInDecoding(inputPath)) {
        throw Exception(QCoreApplication::translate("NativeBridge", "Cannot read %1: %2")
                            .arg(inputPath, undecodableNameText()));
    }
    co_await prepareModel(model);
    control->throwIfCancelled();

    // A long source name is shortened so the result's name stays within the file system's limit.
    const QString tail = QLatin1Char('_') + QString::number(scale) + QStringLiteral("x_") +
                         modelValueName(model) + QLatin1Char('_') + timeStamp();
    const QString suffix = QStringLiteral(".png");
    const QString stem = stemThatFits(baseName(inputPath), tail + suffix, resultNameSpare) + tail;
    const QString resultPath = TemporaryFiles::reserve(resultsFolder(), stem, suffix);
    QString outputPath;
    try {
        outputPath = co_await upscaleImageWindows(inputPath, model, resultPath, scale, control);
    } catch (...) {
        // The name was taken for this call; without a result it is nobody's.
        TemporaryFiles::discard(resultPath);
        throw;
    }
    co_return UpscaleResult{outputPath, QStringLiteral("Upscaled")};
}

QCoro::Task<QString> NativeBridge::upscaleImageWindows(QString inputPath, ModelType model, QString outputPath,
                                                       int scale, std::shared_ptr<UpscaleControl> control) {
    // Stops are checked between steps: a blocking step cannot be interrupted, so a stop asked
    // for during one takes effect right after it, and the files of the call go with the guard
    // below.
    control = orUnwatched(std::move(control));
    const auto checkStop = [&control] {
        control->throwIfCancelled();
    };
    const EnginePlatform &platform = enginePlatform();
    const QString engineDir = co_await windowsEngineDir();
    checkStop();
    const QString program = joinPath(engineDir, platform.programName);
    const QString modelsDir = joinPath(engineDir, QStringLiteral("models"));
    const QString modelName = engineModelName(model);

    // The intermediates go into this instance's own folder, which the next start removes
    // should this instance be killed before it can.
    const QString workDir = intermediatesFolder(engineDir);
    const QString orientedInput = co_await normalizeWindowsInputImage(workDir, inputPath);
    // Every file of the run goes when the run ends, whether it succeeded or failed.
    RunFiles files;
    files.add(orientedInput);
    checkStop();
    // Read now, with the source just checked; the engine and the resize keep none of it reliably.
    const PngChunks::Metadata metadata = co_await readCarriedMetadata(inputPath);

    // Every intermediate is known before the first pass: a plan that cannot finish fails now,
    // not after a pass of many minutes.
    const QSize upright = co_await writtenImageSize(orientedInput);
    const std::variant<UpscalePlan, QString> choice =
        chooseUpscalePlan(upright, scale, FreeSpace::instance().bytesAvailable(workDir), platform);
    if (const QString *problem = std::get_if<QString>(&choice)) {
        throw Exception(*problem);
    }
    const UpscalePlan plan = std::get<UpscalePlan>(choice);
    checkStop();

    const QString engineTarget =
        plan.lastPassIsResult()
            ? outputPath
            : files.reserve(workDir, QStringLiteral("native_") + timeStamp(), QStringLiteral(".png"));

    QString currentInput = orientedInput;
    for (int pass = 0; pass < plan.passes; ++pass) {
        const bool last = pass == plan.passes - 1;
        const QString passOutput = last ? engineTarget
                                        : files.reserve(workDir,
                                                        QStringLiteral("stage_") + timeStamp() +
                                                            QLatin1Char('_') + QString::number(pass),
                                                        QStringLiteral(".png"));
        const QStringList arguments{
            QStringLiteral("-i"), currentInput,        QStringLiteral("-o"), passOutput,
            QStringLiteral("-n"), modelName,           QStringLiteral("-s"), QString::number(engineFactor),
            QStringLiteral("-m"), modelsDir,           QStringLiteral("-f"), QStringLiteral("png"),
            QStringLiteral("-t"), QStringLiteral("0"),
        };
        ProcessWatch watch;
        EngineProgressReader progressLines;
        control->enterStage(UpscaleStage::engine);
        watch.cancellation = control.get();
        const double start = plan.passStart(pass);
        const double share = plan.passShare(pass);
        watch.standardErrorRead = [&progressLines, control, start, share](const QByteArray &piece) {
            if (const std::optional<double> fraction = progressLines.read(piece)) {
                control->reportEngineProgress(start + *fraction * share, *fraction < 1.0);
            }
        };
        ProcessOutcome outcome;
        try {
            outcome = co_await ProcessRunner::run(program, arguments, engineDir, watch);
        } catch (...) {
            removeEnginePartials(passOutput);
            throw;
        }
        // A crash is a failure even when the system reports it with a zero code.
        if (outcome.exitCode != 0 || outcome.crashed) {
            removeEnginePartials(passOutput);
            throw Exception(engineFailureMessage(platform, outcome));
        }
        // The name was reserved as an empty file: still empty means the engine wrote nothing.
        if (QFileInfo(passOutput).size() == 0) {
            throw Exception(engineFailedText(
                platform,
                QCoreApplication::translate("NativeBridge", "no image was written to %1").arg(passOutput)));
        }
        if (currentInput != orientedInput) {
            files.discard(currentInput);
        }
        currentInput = passOutput;

        control->reportProgress(start + share);
        checkStop();

        if (!last && plan.reduced()) {
            const QString resized =
                files.reserve(workDir, QStringLiteral("resized_") + timeStamp(), QStringLiteral(".png"));
            control->enterStage(UpscaleStage::resizing);
            co_await resizePng(currentInput, resized, plan.between.width(), plan.between.height());
            files.discard(currentInput);
            currentInput = resized;
            checkStop();
        }
    }

    if (!plan.lastPassIsResult()) {
        control->enterStage(UpscaleStage::resizing);
        co_await resizePng(engineTarget, outputPath, plan.target.width(), plan.target.height());
        checkStop();
    }
    // Also without metadata: whatever colour or EXIF chunks the engine or the upright copy left
    // are removed, and a damaged engine output fails here rather than at the save.
    const QString retagged = files.reserve(QFileInfo(outputPath).absolutePath(),
                                           QStringLiteral("meta_") + timeStamp(), QStringLiteral(".part"));
    co_await addCarriedMetadata(outputPath, retagged, metadata);
    checkStop();
    co_return outputPath;
}
