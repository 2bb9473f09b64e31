// SPDX-License-Identifier: GPL-3.0-or-later
// NativeBridge: saving copies of results under safe, unique names: saveImage,
// defaultOutputFolder, safeFileName.

#include "bridge/nativebridge.h"
#include "platform/fileops.h"

#include "platform/background.h"
#include "platform/errors.h"
#include "platform/standarddirectories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

namespace {

// The first free name of the base, then the tail (model and scale), the counter (none, then
// _2, _3, ...) and ".png"; a long base is shortened so that the whole name fits.
void openNewFile(QFile &file, const QString &folder, const QString &base, const QString &tail) {
    createNewFile(
        file, folder,
        [&base, &tail](qint64 attempt) {
            const QString rest =
                (attempt == 0 ? tail : tail + QLatin1Char('_') + QString::number(attempt + 1)) +
                QStringLiteral(".png");
            return stemThatFits(base, rest) + rest;
        },
        std::numeric_limits<qint64>::max());
}

// Copies the result into a new file under the first free name and returns that name once
// every byte is on disk. A copy that fails half-way is removed rather than left looking like
// a finished result.
QString copyToNewFile(const QString &resultPath, const QString &folder, const QString &base,
                      const QString &tail) {
    QFile source(resultPath);
    if (!source.open(QIODevice::ReadOnly)) {
        throw PlatformError(
            fileErrorText(QStringLiteral("Cannot open file"), resultPath, source.errorString()));
    }
    QFile target;
    openNewFile(target, folder, base, tail);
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
            if (target.write(buffer.constData(), read) != read) {
                throw PlatformError(fileErrorText(QStringLiteral("Cannot write file"), target.fileName(),
                                                  target.errorString()));
            }
        }
        flushToDisk(target);
    } catch (...) {
        target.remove();
        throw;
    }
    target.close();
    return target.fileName();
}

} // namespace

QString NativeBridge::defaultOutputFolder() {
    const std::optional<QString> downloads = StandardDirectories::instance().downloads();
    const QString base = downloads ? *downloads : QDir::toNativeSeparators(QDir::currentPath());
    return joinPath(base, QStringLiteral("Upscaled Images"));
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
    const QString tail = QLatin1Char('_') + safeFileName(engineModelName(model)) + QLatin1Char('_') +
                         QString::number(scale) + QLatin1Char('x');
    auto copy = [resultPath, folder, base, tail] {
        return copyToNewFile(resultPath, folder, base, tail);
    };
    const QString savedPath = co_await runInBackground(std::move(copy));
    if (control->isCancelled()) {
        // The copy cannot be interrupted; a stopped job must not leave what looks like a
        // finished result in the user's folder.
        auto remove = [savedPath] {
            QFile::remove(savedPath);
        };
        co_await runInBackground(std::move(remove));
        throw Stopped();
    }
    co_return QStringLiteral("Saved to ") + savedPath;
}

QString NativeBridge::safeFileName(const QString &text) {
    static const QRegularExpression unsafe(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1F]"));
    QString safe = text;
    safe.replace(unsafe, QStringLiteral("_"));
    safe = safe.trimmed();
    return safe.isEmpty() ? QStringLiteral("image") : safe;
}
