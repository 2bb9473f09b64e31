// SPDX-License-Identifier: GPL-3.0-or-later
// NativeBridge: saving copies of results under safe, unique names: saveImage, saveImageAs,
// savedFileName, defaultOutputFolder, safeFileName.
//
// A copy is never half-written under its final name: it is written beside it under a hidden
// name of its own (".corvane-XXXXXXXX.part"), put on disk, and then renamed in one step. A
// partial copy is locked while it is written; one whose lock is free was left by an instance
// that ended before it could rename it, and the first save into that folder removes it.

#include "bridge/nativebridge.h"
#include "platform/fileops.h"

#include "platform/background.h"
#include "platform/errors.h"
#include "platform/standarddirectories.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <limits>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString partialPrefix = QStringLiteral(".corvane-");
const QString partialSuffix = QStringLiteral(".part");

#ifndef Q_OS_WIN
bool sameFile(int handle, const QString &path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(handle, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
#endif

// Removes the partial copies in the folder that nobody holds any more. Failures are ignored.
void removeAbandonedPartials(const QString &folder) {
#ifndef Q_OS_WIN
    QDirIterator partials(folder, {partialPrefix + QLatin1Char('*') + partialSuffix},
                          QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (partials.hasNext()) {
        const QString path = partials.next();
        const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0) {
            continue;
        }
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0 && sameFile(handle, path)) {
            ::unlink(QFile::encodeName(path).constData());
        }
        ::close(handle);
    }
#else
    Q_UNUSED(folder); // a copy being written cannot be removed there, nor is it looked for
#endif
}

// The first save into a folder in this process clears it of abandoned partial copies.
void removeAbandonedPartialsOnce(const QString &folder) {
    static QMutex mutex;
    static QSet<QString> cleared;
    {
        const QMutexLocker lock(&mutex);
        if (cleared.contains(folder)) {
            return;
        }
        cleared.insert(folder);
    }
    removeAbandonedPartials(folder);
}

// Copies the result into a new partial copy in the folder, locked, and puts every byte on disk;
// `partial` is left open. Failures name `target`, the name the copy is meant to get; a partial
// copy that fails half-way is removed.
void writePartial(QFile &partial, const QString &resultPath, const QString &folder, const QString &target) {
    QFile source(resultPath);
    if (!source.open(QIODevice::ReadOnly)) {
        throw PlatformError(
            fileErrorText(QStringLiteral("Cannot open file"), resultPath, source.errorString()));
    }
    removeAbandonedPartialsOnce(folder);
    for (int attempt = 0;; ++attempt) {
        try {
            createNewFile(
                partial, folder,
                [](qint64) {
                    return partialPrefix + QString::number(QRandomGenerator::global()->generate64(), 36) +
                           partialSuffix;
                },
                100);
        } catch (const PlatformError &) {
            throw PlatformError(
                fileErrorText(QStringLiteral("Cannot create file"), target, partial.errorString()));
        }
#ifndef Q_OS_WIN
        // A cleaner may have taken the new file for an abandoned one before it was locked.
        if (::flock(partial.handle(), LOCK_EX | LOCK_NB) != 0 ||
            !sameFile(partial.handle(), partial.fileName())) {
            partial.close();
            if (attempt < 10) {
                continue;
            }
            throw PlatformError(fileErrorText(QStringLiteral("Cannot create file"), target,
                                              QStringLiteral("its temporary copy was removed")));
        }
#endif
        break;
    }
    try {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 read = source.read(buffer.data(), buffer.size());
            if (read < 0) {
                throw PlatformError(
                    fileErrorText(QStringLiteral("Cannot read file"), resultPath, source.errorString()));
            }
            if (read == 0) {
                break;
            }
            if (partial.write(buffer.constData(), read) != read) {
                throw PlatformError(
                    fileErrorText(QStringLiteral("Cannot write file"), target, partial.errorString()));
            }
        }
        flushToDisk(partial);
    } catch (...) {
        partial.remove();
        throw;
    }
}

// Copies the result into the folder under the first free name of the base, then the tail
// (model and scale), the counter (none, then _2, _3, ...) and ".png"; a long base is shortened
// so that the whole name fits. Returns that name once it names every byte on disk.
QString copyToNewFile(const QString &resultPath, const QString &folder, const QString &base, ModelType model,
                      int scale) {
    const auto nameFor = [&base, model, scale](qint64 attempt) {
        return NativeBridge::savedFileName(base, model, scale, attempt);
    };
    QFile partial;
    writePartial(partial, resultPath, folder, NativeBridge::joinPath(folder, nameFor(0)));
    QString saved;
    try {
        saved = renameToNewName(partial.fileName(), folder, nameFor, std::numeric_limits<qint64>::max());
    } catch (...) {
        partial.remove();
        throw;
    }
    syncFolder(folder);
    return saved;
}

// Copies the result to exactly `target`, replacing what is there in one step.
void copyReplacing(const QString &resultPath, const QString &target) {
    const QString folder = QFileInfo(target).absolutePath();
    QFile partial;
    writePartial(partial, resultPath, folder, target);
    try {
        replaceFile(partial.fileName(), target);
    } catch (...) {
        partial.remove();
        throw;
    }
    syncFolder(folder);
}

// Cancelled while it was saved: the copy cannot be interrupted, and a stopped job must not
// leave what looks like a finished result in the user's folder.
QCoro::Task<> removeIfCancelled(const std::shared_ptr<UpscaleControl> &control, const QString &savedPath) {
    if (!control->isCancelled()) {
        co_return;
    }
    auto remove = [savedPath] {
        QFile::remove(savedPath);
    };
    co_await runInBackground(std::move(remove));
    throw Stopped();
}

} // namespace

QString NativeBridge::defaultOutputFolder() {
    const std::optional<QString> downloads = StandardDirectories::instance().downloads();
    const QString base = downloads ? *downloads : QDir::toNativeSeparators(QDir::currentPath());
    return joinPath(base, QStringLiteral("Upscaled Images"));
}

QString NativeBridge::savedFileName(const QString &base, ModelType model, int scale, qint64 attempt) {
    const QString tail = QLatin1Char('_') + safeFileName(engineModelName(model)) + QLatin1Char('_') +
                         QString::number(scale) + QLatin1Char('x');
    const QString rest = (attempt == 0 ? tail : tail + QLatin1Char('_') + QString::number(attempt + 1)) +
                         QStringLiteral(".png");
    return stemThatFits(base, rest) + rest;
}

QCoro::Task<QString> NativeBridge::saveImage(QString resultPath, ModelType model, QString sourcePath,
                                             std::optional<QString> outputFolder, int scale,
                                             std::shared_ptr<UpscaleControl> control) {
    control = orUnwatched(std::move(control));
    control->enterStage(UpscaleStage::saving);
    control->throwIfCancelled();
    const QString defaultFolder = defaultOutputFolder();
    const QString folder = outputFolder ? *outputFolder : defaultFolder;
    createFolder(folder);

    const QString base = safeFileName(baseName(sourcePath));
    auto copy = [resultPath, folder, base, model, scale] {
        return copyToNewFile(resultPath, folder, base, model, scale);
    };
    const QString savedPath = co_await runInBackground(std::move(copy));
    co_await removeIfCancelled(control, savedPath);
    co_return QStringLiteral("Saved to ") + savedPath;
}

QCoro::Task<QString> NativeBridge::saveImageAs(QString resultPath, QString path,
                                               std::shared_ptr<UpscaleControl> control) {
    control = orUnwatched(std::move(control));
    control->enterStage(UpscaleStage::saving);
    control->throwIfCancelled();
    createFolder(QFileInfo(path).absolutePath());
    auto copy = [resultPath, path] {
        copyReplacing(resultPath, path);
    };
    co_await runInBackground(std::move(copy));
    co_await removeIfCancelled(control, path);
    co_return QStringLiteral("Saved to ") + path;
}

QString NativeBridge::safeFileName(const QString &text) {
    static const QRegularExpression unsafe(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1F]"));
    QString safe = text;
    safe.replace(unsafe, QStringLiteral("_"));
    safe = safe.trimmed();
    return safe.isEmpty() ? QStringLiteral("image") : safe;
}
