// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops.h"
#include <QCoreApplication>

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

// Creates folders and files, forces written bytes to disk and fits names into the length limit.
// Failures of these disk steps are thrown as PlatformError with a text from fileErrorText. Length
// checks go through fileNameLength, so stemThatFits works unchanged whether the limit counts bytes
// or UTF-16 units.
void createFolder(const QString &path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), error);
    if (error) {
        throw PlatformError(fileErrorText(QStringLiteral("Cannot create directory"), path,
                                          QString::fromLocal8Bit(error.message())));
    }
}

// What failed, as the callers name it; listed here for the translation tools, since the callers
// pass them as plain text.
[[maybe_unused]] static const char *const fileOperations[] = {
    QT_TRANSLATE_NOOP("FileErrors", "Cannot open file"),
    QT_TRANSLATE_NOOP("FileErrors", "Cannot read file"),
    QT_TRANSLATE_NOOP("FileErrors", "Cannot write file"),
    QT_TRANSLATE_NOOP("FileErrors", "Cannot create file"),
    QT_TRANSLATE_NOOP("FileErrors", "Cannot replace file"),
    QT_TRANSLATE_NOOP("FileErrors", "Cannot create directory"),
    QT_TRANSLATE_NOOP("FileErrors", "Cannot open directory"),
    QT_TRANSLATE_NOOP("FileErrors", "Invalid image data"),
};

// `what` is also the translation key, so a phrase with no entry is shown as passed. One arg() call
// fills all three places, so a path holding "%3" stays as it is.
QString fileErrorText(const QString &what, const QString &path, const QString &reason) {
    //: A file operation that failed, the file's path and the system's reason.
    return QCoreApplication::translate("FileErrors", "%1, path = '%2' (%3)")
        .arg(QCoreApplication::translate("FileErrors", what.toUtf8().constData()), path, reason);
}

void createNewFile(QFile &file, const QString &folder, const std::function<QString(qint64 attempt)> &nameFor,
                   qint64 attempts) {
    const auto pathOf = [&folder](const QString &name) {
        return QDir::toNativeSeparators(folder + QDir::separator() + name);
    };
    for (qint64 attempt = 0; attempt < attempts; ++attempt) {
        file.setFileName(pathOf(nameFor(attempt)));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return;
        }
        const QFileInfo taken(file.fileName());
        // Opening fails for a taken name and for real errors alike; only an occupied name leads to
        // the next attempt. exists() follows links, so a dangling one needs isSymLink() to count
        // as taken.
        if (!taken.exists() && !taken.isSymLink()) {
            throw PlatformError(
                fileErrorText(QStringLiteral("Cannot create file"), file.fileName(), file.errorString()));
        }
    }
    // Also reached when `attempts` is zero or less; nameFor(0) is called again just for the
    // message.
    throw PlatformError(fileErrorText(QStringLiteral("Cannot create file"), pathOf(nameFor(0)),
                                      QStringLiteral("every name is taken")));
}

void flushToDisk(QFile &file) {
    // This must come before the sync, which sees only what the system already has: bytes still in
    // Qt's buffer would miss it.
    if (!file.flush()) {
        throw PlatformError(
            fileErrorText(QStringLiteral("Cannot write file"), file.fileName(), file.errorString()));
    }
#ifdef Q_OS_WIN
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced) {
        // The sync call bypasses QFile, so its reason is in errno, not in errorString().
        throw PlatformError(fileErrorText(QStringLiteral("Cannot write file"), file.fileName(),
                                          QString::fromLocal8Bit(std::strerror(errno))));
    }
}

void removeInBackground(const QString &path) {
    // Nobody waits for the result: a leftover temporary file is harmless.
    (void)QtConcurrent::run([path] { QFile::remove(path); });
}

qsizetype fileNameLength(const QString &name) {
#ifdef Q_OS_WIN
    return name.size();
#else
    return QFile::encodeName(name).size();
#endif
}

// On Linux, rest ".png" and spare 4 leave room for 247 bytes, so a stem of 130 two-byte letters is
// cut to 123 letters, 246 bytes. With no room at all the result is empty.
QString stemThatFits(const QString &stem, const QString &rest, qsizetype spare) {
    const qsizetype room = maxFileNameLength - spare - fileNameLength(rest);
    if (fileNameLength(stem) <= room) {
        return stem;
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stem);
    characters.toEnd();
    qsizetype end = stem.size();
    while (end > 0 && fileNameLength(stem.left(end)) > room) {
        end = characters.toPreviousBoundary();
    }
    return stem.left(std::max<qsizetype>(end, 0));
}

// A real name may contain the replacement character, so the path counts as lost only when neither
// a file nor a dangling link is found there.
bool nameLostInDecoding(const QString &path) {
    return path.contains(QChar::ReplacementCharacter) && !QFileInfo(path).exists() &&
           !QFileInfo(path).isSymLink();
}

QString undecodableNameText() {
    return QCoreApplication::translate("FileErrors", "the file name is not valid UTF-8; rename the file");
}
