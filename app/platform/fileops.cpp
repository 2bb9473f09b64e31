#include "platform/fileops.h"

#include "platform/errors.h"

#include <QFile>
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

void createFolder(const QString &path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), error);
    if (error) {
        throw PlatformError(fileErrorText(QStringLiteral("Cannot create directory"), path,
                                          QString::fromLocal8Bit(error.message())));
    }
}

QString fileErrorText(const QString &what, const QString &path, const QString &reason) {
    return QStringLiteral("%1, path = '%2' (%3)").arg(what, path, reason);
}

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
        throw PlatformError(fileErrorText(QStringLiteral("Cannot write file"), file.fileName(),
                                          QString::fromLocal8Bit(std::strerror(errno))));
    }
}

void removeInBackground(const QString &path) {
    // Nobody waits for the result: a leftover temporary file is harmless.
    (void)QtConcurrent::run([path] { QFile::remove(path); });
}
