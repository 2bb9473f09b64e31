// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instancefolder.h"

#include "platform/errors.h"
#include "platform/fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <vector>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Enough for any number of instances starting together, and a bound for a folder that takes
// no new name for a reason the creation does not report.
constexpr int maxAttempts = 100;

bool matchesAny(const QStringList &nameFilters, const QString &name) {
    for (const QString &filter : nameFilters) {
        const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(filter));
        if (pattern.match(name).hasMatch()) {
            return true;
        }
    }
    return false;
}

#ifndef Q_OS_WIN

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The named folder inside the open folder `at` (or AT_FDCWD and a path), opened as a folder and
// never through a link; -1 when it is no folder or cannot be opened.
int openFolderAt(int at, const QByteArray &name) {
    return ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool isPrivateFolder(int handle) {
    struct stat info {};
    return ::fstat(handle, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 07777) == 0700;
}

// The names in an open folder, "." and ".." left out.
std::vector<QByteArray> entriesOf(int handle) {
    std::vector<QByteArray> names;
    const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0); // the listing takes over its descriptor
    if (copy < 0) {
        return names;
    }
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir); // the copy shares the position of earlier listings
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// Removes what the open folder holds, folders inside it included, without following a link
// (a link is removed itself). Failures are left as they are.
void removeContents(int handle, int depth = 0) {
    constexpr int maxDepth = 16;
    for (const QByteArray &name : entriesOf(handle)) {
        if (::unlinkat(handle, name.constData(), 0) == 0 || (errno != EISDIR && errno != EPERM) ||
            depth >= maxDepth) {
            continue;
        }
        const int inner = openFolderAt(handle, name);
        if (inner >= 0) {
            removeContents(inner, depth + 1);
            ::close(inner);
            ::unlinkat(handle, name.constData(), AT_REMOVEDIR);
        }
    }
}

bool sameFile(int handle, const QByteArray &path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(handle, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

#endif

} // namespace

InstanceFolder::InstanceFolder(QString path) : m_path(std::move(path)) {}

#ifndef Q_OS_WIN

std::unique_ptr<InstanceFolder> InstanceFolder::create(const QString &parent, const QString &prefix) {
    const QString pattern =
        QDir::toNativeSeparators(parent + QDir::separator() + prefix + QStringLiteral("XXXXXX"));
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        QByteArray path = QFile::encodeName(pattern);
        if (!::mkdtemp(path.data())) {
            throw PlatformError(
                fileErrorText(QStringLiteral("Cannot create directory"), pattern, systemReason(errno)));
        }
        const int handle = openFolderAt(AT_FDCWD, path);
        if (handle < 0) {
            throw PlatformError(fileErrorText(QStringLiteral("Cannot open directory"),
                                              QFile::decodeName(path), systemReason(errno)));
        }
        // A cleaner of another instance may take the new folder for an abandoned one between
        // its creation and the lock: then it holds the lock, or has removed the folder already
        // and the lock below is on a folder nobody can reach. Either way a new name is tried.
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0 && sameFile(handle, path)) {
            ::fchmod(handle, 0700);
            auto folder = std::unique_ptr<InstanceFolder>(new InstanceFolder(QFile::decodeName(path)));
            folder->m_handle = handle;
            return folder;
        }
        ::close(handle);
    }
    throw PlatformError(fileErrorText(QStringLiteral("Cannot create directory"), pattern,
                                      QStringLiteral("every name is taken")));
}

InstanceFolder::~InstanceFolder() {
    // Still locked, so no cleaner of another instance works in it meanwhile.
    removeContents(m_handle);
    ::rmdir(QFile::encodeName(m_path).constData());
    ::close(m_handle);
}

int InstanceFolder::removeAbandoned(const QString &parent, const QString &prefix) {
    const int parentHandle =
        ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentHandle < 0) {
        return 0;
    }
    const QByteArray start = QFile::encodeName(prefix);
    int removed = 0;
    for (const QByteArray &name : entriesOf(parentHandle)) {
        if (!name.startsWith(start)) {
            continue;
        }
        const int handle = openFolderAt(parentHandle, name);
        if (handle < 0) {
            continue;
        }
        // The lock is held while the folder goes: a new instance that lost the race for this
        // name sees that and takes another.
        if (isPrivateFolder(handle) && ::flock(handle, LOCK_EX | LOCK_NB) == 0) {
            removeContents(handle);
            if (::unlinkat(parentHandle, name.constData(), AT_REMOVEDIR) == 0) {
                ++removed;
            }
        }
        ::close(handle);
    }
    ::close(parentHandle);
    return removed;
}

void InstanceFolder::removeOldFiles(const QString &folder, const QStringList &nameFilters,
                                    const QDateTime &cutoff) {
    const int handle = openFolderAt(AT_FDCWD, QFile::encodeName(folder));
    if (handle < 0) {
        return;
    }
    if (isPrivateFolder(handle)) {
        const qint64 cutoffSeconds = cutoff.toSecsSinceEpoch();
        for (const QByteArray &name : entriesOf(handle)) {
            struct stat info {};
            if (matchesAny(nameFilters, QFile::decodeName(name)) &&
                ::fstatat(handle, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(info.st_mode) && info.st_mtime < cutoffSeconds) {
                ::unlinkat(handle, name.constData(), 0);
            }
        }
    }
    ::close(handle);
}

#else

namespace {

const QString lockName = QStringLiteral("instance.lock");

QString randomName(const QString &prefix) {
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString name = prefix;
    for (int i = 0; i < 6; ++i) {
        name += letters.at(QRandomGenerator::system()->bounded(int(letters.size())));
    }
    return name;
}

} // namespace

// The temporary folder is the user's own on Windows; a lock file inside the folder marks it
// as alive, and one whose process has ended counts as free.
std::unique_ptr<InstanceFolder> InstanceFolder::create(const QString &parent, const QString &prefix) {
    QDir dir(parent);
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        const QString name = randomName(prefix);
        if (!dir.mkdir(name)) {
            continue;
        }
        const QString path = QDir::toNativeSeparators(dir.filePath(name));
        auto lock = std::make_unique<QLockFile>(path + QDir::separator() + lockName);
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            auto folder = std::unique_ptr<InstanceFolder>(new InstanceFolder(path));
            folder->m_lock = std::move(lock);
            return folder;
        }
    }
    throw PlatformError(fileErrorText(QStringLiteral("Cannot create directory"),
                                      QDir::toNativeSeparators(dir.filePath(prefix)),
                                      QStringLiteral("every name is taken")));
}

InstanceFolder::~InstanceFolder() {
    m_lock->unlock();
    QDir(m_path).removeRecursively();
}

int InstanceFolder::removeAbandoned(const QString &parent, const QString &prefix) {
    int removed = 0;
    const QDir dir(parent);
    for (const QString &name :
         dir.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        if (QFileInfo(path).isSymLink()) {
            continue;
        }
        QLockFile lock(path + QLatin1Char('/') + lockName);
        lock.setStaleLockTime(0);
        if (lock.tryLock(0)) {
            lock.unlock();
            removed += QDir(path).removeRecursively() ? 1 : 0;
        }
    }
    return removed;
}

void InstanceFolder::removeOldFiles(const QString &folder, const QStringList &nameFilters,
                                    const QDateTime &cutoff) {
    const QDir dir(folder);
    if (QFileInfo(folder).isSymLink()) {
        return;
    }
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (matchesAny(nameFilters, file.fileName()) && file.lastModified() < cutoff) {
            QFile::remove(file.absoluteFilePath());
        }
    }
}

#endif
