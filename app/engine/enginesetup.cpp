// Installing the engine and a model's files from the assets into the engine folder.

#include "engine/engineplatform.h"
#include "engine/fileops.h"
#include "engine/nativebridge.h"

#include "platform/assetbundle.h"
#include "platform/background.h"
#include "platform/errors.h"
#include "platform/standarddirectories.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

// Writes all bytes, flushed to disk before the name appears: an interrupted write must not
// leave a non-empty file that would count as installed.
void writeFileSynced(const QString &path, const QByteArray &bytes) {
    // QSaveFile collects the bytes in a temporary file and renames it to the path in commit;
    // leaving before that, as the throw does, discards it and keeps whatever stood there. A short
    // write counts as a failure too.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw PlatformError(fileErrorText(QStringLiteral("Cannot write file"), path, file.errorString()));
    }
#ifndef Q_OS_WIN
    // The engine is run straight from here.
    if (QFileInfo(path).fileName() == enginePlatform().programName) {
        // Has to follow the commit, since only then does the file exist under this name. The
        // execute bits are added to the ones it already has.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
#endif
}

} // namespace

// Names are relative to the assets folder, and their prefix matters: ensureWindowsEngine sends
// entries starting with "models/" to the models folder and the rest beside the program.
QStringList NativeBridge::installList(ModelType model) {
    const EnginePlatform &platform = enginePlatform();
    QStringList list{platform.assetPrefix + platform.programName};
    for (const QString &library : platform.runtimeLibraries) {
        list << platform.assetPrefix + library;
    }
    const QString name = engineModelName(model);
    list << QStringLiteral("models/") + name + QStringLiteral(".bin")
         << QStringLiteral("models/") + name + QStringLiteral(".param");
    return list;
}

QCoro::Task<QString> NativeBridge::windowsEngineDir() {
    const QString folder =
        joinPath(StandardDirectories::instance().applicationSupport(), enginePlatform().engineFolderName);
    createFolder(folder);
    co_return folder;
}

QCoro::Task<> NativeBridge::ensureWindowsEngine(ModelType model) {
    const QString engineDir = co_await windowsEngineDir();
    const QString modelsDir = joinPath(engineDir, QStringLiteral("models"));
    createFolder(modelsDir);

    for (const QString &entry : installList(model)) {
        const QString folder = entry.startsWith(QLatin1String("models/")) ? modelsDir : engineDir;
        // Only the part after the last slash names the file, so "models/a.bin" lands in the models
        // folder as "a.bin".
        const QString target = joinPath(folder, entry.section(QLatin1Char('/'), -1));
        const QFileInfo info(target);
        // Presence and a non-zero size are the whole test. The content is not compared, so a
        // changed asset under the same name does not replace an installed file.
        if (info.exists() && info.size() > 0) {
            continue;
        }
        const QByteArray bytes = co_await AssetBundle::load(QStringLiteral("assets/") + entry);
        // The path and bytes are captured by value, so the background job works on its own copies.
        auto write = [target, bytes] {
            writeFileSynced(target, bytes);
        };
        co_await runInBackground(std::move(write));
    }
}

QCoro::Task<QString> NativeBridge::prepareModel(ModelType model) {
    co_await ensureWindowsEngine(model);
    co_return QStringLiteral("Offline engine ready");
}
