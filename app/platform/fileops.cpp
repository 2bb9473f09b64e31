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
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The number is passed in rather than read from errno here, so a caller can save it before a
// clean-up call overwrites it.
QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_WIN
std::wstring nativeWide(const QString &path) {
    return QDir::toNativeSeparators(path).toStdWString();
}
QString windowsReason() {
    return qt_error_string(int(GetLastError()));
}
#else
// The errors of a file system that does not have the kind of call: the caller tries the next.
bool unsupported(int error) {
    // EPERM belongs here because link() answers with it on file systems that have no hard links.
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}
#endif

} // namespace

// Missing parent folders are created too, and a folder that already exists counts as success. The
// error_code overload keeps std::filesystem from throwing its own exception, so callers see only
// PlatformError.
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

// The operation is looked up at run time, so it is translated only if its exact text is in the
// list above; other text appears unchanged. All three values go into one arg() call, so a "%2"
// inside a path is not mistaken for a placeholder. Example: "Cannot open file, path = '/a/b'
// (Permission denied)".
QString fileErrorText(const QString &what, const QString &path, const QString &reason) {
    //: A file operation that failed, the file's path and the system's reason.
    return QCoreApplication::translate("FileErrors", "%1, path = '%2' (%3)")
        .arg(QCoreApplication::translate("FileErrors", what.toUtf8().constData()), path, reason);
}

// On success the file is left open for writing and its fileName() tells which name was won.
// Attempts count from 0, and nameFor(0) is asked again for the final message, so the callback must
// cope with repeated calls.
void createNewFile(QFile &file, const QString &folder, const std::function<QString(qint64 attempt)> &nameFor,
                   qint64 attempts) {
    const auto pathOf = [&folder](const QString &name) {
        return QDir::toNativeSeparators(folder + QDir::separator() + name);
    };
    for (qint64 attempt = 0; attempt < attempts; ++attempt) {
        file.setFileName(pathOf(nameFor(attempt)));
        // NewOnly makes the check and the creation one step, so a file that another program
        // creates meanwhile is never overwritten.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return;
        }
        const QFileInfo taken(file.fileName());
        // Only a taken name is worth another attempt; a missing folder or a full disk would fail
        // for every name. exists() follows links, so a dangling link needs the second test to
        // count as taken.
        if (!taken.exists() && !taken.isSymLink()) {
            throw PlatformError(
                fileErrorText(QStringLiteral("Cannot create file"), file.fileName(), file.errorString()));
        }
    }
    throw PlatformError(fileErrorText(QStringLiteral("Cannot create file"), pathOf(nameFor(0)),
                                      QStringLiteral("every name is taken")));
}

// Two stages, in this order: flush() hands Qt's buffer to the system, then the sync call makes the
// system write its own cache to the device. The file must still be open, since the sync needs its
// handle.
void flushToDisk(QFile &file) {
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
        throw PlatformError(
            fileErrorText(QStringLiteral("Cannot write file"), file.fileName(), systemReason(errno)));
    }
}

// Moves the file without ever replacing one that was there before, and returns the name it got.
// Elsewhere than on Windows three ways are tried per name, from the single atomic call down to
// claiming the name first; a taken name leads to the next attempt, other errors end the search.
QString renameToNewName(const QString &from, const QString &folder,
                        const std::function<QString(qint64 attempt)> &nameFor, qint64 attempts) {
    const auto pathOf = [&folder](const QString &name) {
        return QDir::toNativeSeparators(folder + QDir::separator() + name);
    };
    const auto failed = [](const QString &path, const QString &reason) {
        return PlatformError(fileErrorText(QStringLiteral("Cannot create file"), path, reason));
    };
#ifndef Q_OS_WIN
    const QByteArray source = QFile::encodeName(from);
#endif
    for (qint64 attempt = 0; attempt < attempts; ++attempt) {
        const QString to = pathOf(nameFor(attempt));
#ifdef Q_OS_WIN
        // Without MOVEFILE_REPLACE_EXISTING an existing target makes the call fail, which is what
        // detects a taken name.
        if (MoveFileExW(nativeWide(from).c_str(), nativeWide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
            return to;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || error == ERROR_ACCESS_DENIED) {
            // A folder of that name answers "access denied".
            if (QFileInfo::exists(to)) {
                continue;
            }
        }
        throw failed(to, windowsReason());
#else
        const QByteArray target = QFile::encodeName(to);
        // RENAME_NOREPLACE lets the kernel test and rename in one step, with EEXIST for a taken
        // name.
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
            return to;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (!unsupported(errno)) {
            throw failed(to, systemReason(errno));
        }
        // link() also refuses an existing target. For a moment the file has both names, then the
        // old one is removed.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return to;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (!unsupported(errno)) {
            throw failed(to, systemReason(errno));
        }
        // Neither: an empty file claims the name, and the rename replaces only that.
        const int claimed =
            ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // O_EXCL fails if the name exists, even as a dangling link, so a successful open proves
        // that the empty file is ours.
        if (claimed < 0) {
            if (errno == EEXIST) {
                continue;
            }
            throw failed(to, systemReason(errno));
        }
        ::close(claimed);
        if (::rename(source.constData(), target.constData()) != 0) {
            // Saved first, because removing the claimed file may change errno.
            const int error = errno;
            ::unlink(target.constData());
            throw failed(to, systemReason(error));
        }
        return to;
#endif
    }
    throw failed(pathOf(nameFor(0)), QStringLiteral("every name is taken"));
}

// The target is replaced in one step, so other programs see either the old file or the new one.
// Both paths must be on the same file system, as neither call copies data.
void replaceFile(const QString &from, const QString &to) {
#ifdef Q_OS_WIN
    const bool renamed = MoveFileExW(nativeWide(from).c_str(), nativeWide(to).c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!renamed) {
        throw PlatformError(fileErrorText(QStringLiteral("Cannot replace file"), to, windowsReason()));
    }
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        throw PlatformError(fileErrorText(QStringLiteral("Cannot replace file"), to, systemReason(errno)));
    }
#endif
}

// A rename is recorded in the folder, not in the file, so the folder needs its own sync to survive
// a power cut. This is best effort: failures are not reported.
void syncFolder(const QString &folder) {
#ifndef Q_OS_WIN
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
#else
    Q_UNUSED(folder); // MOVEFILE_WRITE_THROUGH has done it
#endif
}

void removeInBackground(const QString &path) {
    // Nobody waits for the result: a leftover temporary file is harmless.
    (void)QtConcurrent::run([path] { QFile::remove(path); });
}

// Windows limits names in UTF-16 units, other systems in encoded bytes, so "ö" counts as 1 there
// and as 2 in UTF-8.
qsizetype fileNameLength(const QString &name) {
#ifdef Q_OS_WIN
    return name.size();
#else
    return QFile::encodeName(name).size();
#endif
}

// Shortens only the stem, so that stem, rest and spare units together stay within
// maxFileNameLength. The result is empty when rest and spare leave no room.
QString stemThatFits(const QString &stem, const QString &rest, qsizetype spare) {
    const qsizetype room = maxFileNameLength - spare - fileNameLength(rest);
    if (fileNameLength(stem) <= room) {
        return stem;
    }
    // Cutting at grapheme boundaries keeps surrogate pairs and combined accents whole.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stem);
    characters.toEnd();
    qsizetype end = stem.size();
    // With room for 5 UTF-8 bytes, "größe" (7) is cut to "größ" (6) and then to "grö" (4), which
    // fits.
    while (end > 0 && fileNameLength(stem.left(end)) > room) {
        end = characters.toPreviousBoundary();
    }
    return stem.left(std::max<qsizetype>(end, 0));
}

// Bytes that cannot be decoded become U+FFFD, and encoding that again gives a different name, so
// the file is not found. A file whose name really contains U+FFFD does exist and is not reported.
bool nameLostInDecoding(const QString &path) {
    return path.contains(QChar::ReplacementCharacter) && !QFileInfo(path).exists() &&
           !QFileInfo(path).isSymLink();
}

QString undecodableNameText() {
    return QCoreApplication::translate("FileErrors", "the file name is not valid UTF-8; rename the file");
}
