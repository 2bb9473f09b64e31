// SPDX-License-Identifier: GPL-3.0-or-later
// NativeBridge: installing the engine and a model's files from the assets into the engine
// folder: windowsEngineDir, ensureWindowsEngine, prepareModel, installList.

#include "bridge/engineplatform.h"
#include "bridge/nativebridge.h"
#include "platform/fileops.h"

#include "platform/assetbundle.h"
#include "platform/background.h"
#include "platform/errors.h"
#include "platform/standarddirectories.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <algorithm>

namespace {

// Manifest and stamp lines by asset name: "<asset name>\t<bytes>\t<sha256>". Anything else
// in the text is left out.
using StampLines = QHash<QString, QString>;

StampLines parseStampLines(const QByteArray &text) {
    StampLines lines;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw.endsWith('\r') ? raw.chopped(1) : raw);
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() == 3 && !parts.at(0).isEmpty()) {
            lines.insert(parts.at(0), line);
        }
    }
    return lines;
}

QByteArray stampText(const StampLines &lines) {
    QStringList sorted = lines.values();
    std::sort(sorted.begin(), sorted.end());
    QByteArray text;
    for (const QString &line : std::as_const(sorted)) {
        text += line.toUtf8() + '\n';
    }
    return text;
}

QString stampLine(const QString &entry, const QByteArray &bytes) {
    return QStringLiteral("%1\t%2\t%3")
        .arg(entry)
        .arg(bytes.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

// Writes all bytes, flushed to disk before the name appears: an interrupted write must not
// leave a non-empty file that would count as installed.
void writeFileSynced(const QString &path, const QByteArray &bytes, bool executable) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw PlatformError(fileErrorText(QStringLiteral("Cannot write file"), path, file.errorString()));
    }
#ifndef Q_OS_WIN
    // The engine is run straight from here.
    if (executable) {
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
#endif
}

} // namespace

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

    // What the app ships, by the manifest written with the assets, and what was installed, by
    // the stamp beside the installed files: a file whose two lines differ came from another
    // build and is replaced, without reading either file. Without a manifest (or without its
    // line) only a missing or empty file is written.
    StampLines shipped;
    try {
        shipped = parseStampLines(co_await AssetBundle::load(engineManifestKey));
    } catch (const PlatformError &) {
    }
    const QString stampPath = joinPath(engineDir, installStampName);
    auto readStamp = [stampPath] {
        QFile file(stampPath);
        return file.open(QIODevice::ReadOnly) ? parseStampLines(file.readAll()) : StampLines();
    };
    StampLines installed = co_await runInBackground(std::move(readStamp));

    const QString program = enginePlatform().programName;
    for (const QString &entry : installList(model)) {
        const QString folder = entry.startsWith(QLatin1String("models/")) ? modelsDir : engineDir;
        const QString name = entry.section(QLatin1Char('/'), -1);
        const QString target = joinPath(folder, name);
        const QFileInfo info(target);
        const QString shippedLine = shipped.value(entry);
        if (info.exists() && info.size() > 0 &&
            (shippedLine.isEmpty() || installed.value(entry) == shippedLine)) {
            continue;
        }
        const QByteArray bytes = co_await AssetBundle::load(QStringLiteral("assets/") + entry);
        // The stamp is written after each file, so a failure later keeps what was done.
        auto write = [entry, target, bytes, executable = name == program, stampPath, installed] {
            writeFileSynced(target, bytes, executable);
            StampLines stamp = installed;
            stamp.insert(entry, stampLine(entry, bytes));
            writeFileSynced(stampPath, stampText(stamp), false);
            return stamp;
        };
        installed = co_await runInBackground(std::move(write));
    }
}

QCoro::Task<QString> NativeBridge::prepareModel(ModelType model) {
    co_await ensureWindowsEngine(model);
    co_return QStringLiteral("Offline engine ready");
}
