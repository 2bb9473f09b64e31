// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/temporaryfiles.h"

#include "platform/errors.h"
#include "platform/fileops.h"
#include "platform/instancefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <map>
#include <memory>

namespace {

// Enough for every process sharing a folder within one millisecond, and a bound for a folder
// that refuses every name for a reason the existence test does not see.
constexpr int maxAttempts = 1000;

// Guards trackedPaths: each function that touches the set locks this first. Being a function-local
// static, the mutex is built on first use, whichever thread comes first.
QMutex &trackedMutex() {
    static QMutex mutex;
    return mutex;
}

QSet<QString> &trackedPaths() {
    static QSet<QString> paths;
    return paths;
}

void track(const QString &path) {
    const QMutexLocker lock(&trackedMutex());
    trackedPaths().insert(path);
}

// Tells whether the path was tracked; for an unknown path nothing changes and the result is false.
bool untrack(const QString &path) {
    const QMutexLocker lock(&trackedMutex());
    return trackedPaths().remove(path);
}

// Keyed by parent folder and prefix; guarded by their own mutex, as any thread may ask.
QMutex &instanceMutex() {
    static QMutex mutex;
    return mutex;
}

std::map<std::pair<QString, QString>, std::unique_ptr<InstanceFolder>> &instanceFolders() {
    static std::map<std::pair<QString, QString>, std::unique_ptr<InstanceFolder>> folders;
    return folders;
}

} // namespace

QString TemporaryFiles::instanceFolder(const QString &parent, const QString &prefix) {
    const QMutexLocker lock(&instanceMutex());
    // The lookup inserts an empty pointer for a new key. If create throws, that empty entry stays
    // behind and the next call with the same key tries again.
    std::unique_ptr<InstanceFolder> &folder = instanceFolders()[{parent, prefix}];
    if (!folder) {
        folder = InstanceFolder::create(parent, prefix);
    }
    return folder->path();
}

void TemporaryFiles::releaseInstanceFolders() {
    const QMutexLocker lock(&instanceMutex());
    instanceFolders().clear();
}

QString TemporaryFiles::reserve(const QString &folder, const QString &stem, const QString &suffix) {
    QFile file;
    createNewFile(
        file, folder,
        [&stem, &suffix](qint64 attempt) {
            return attempt == 0 ? stem + suffix : stem + QLatin1Char('-') + QString::number(attempt) + suffix;
        },
        maxAttempts);
    // The empty file stays on disk after closing and so keeps the name taken until the caller
    // writes to it by path. When createNewFile throws, nothing has been tracked.
    file.close();
    track(file.fileName());
    return file.fileName();
}

void TemporaryFiles::discard(const QString &path) {
    // Untracked before the removal starts: once the file is gone another thread may reserve the
    // same name, and untracking late would drop that new entry.
    untrack(path);
    removeInBackground(path);
}

void TemporaryFiles::remove(const QString &path) {
    untrack(path);
    QFile::remove(path);
}

void TemporaryFiles::removeAllNow() {
    QSet<QString> paths;
    {
        const QMutexLocker lock(&trackedMutex());
        // Takes the whole set in one step, so the slow deletions run without the lock. A file
        // reserved after the swap stays tracked.
        paths.swap(trackedPaths());
    }
    for (const QString &path : std::as_const(paths)) {
        QFile::remove(path);
    }
}

QStringList TemporaryFiles::tracked() {
    const QMutexLocker lock(&trackedMutex());
    return trackedPaths().values();
}

void TemporaryFiles::removeStale(const QString &folder, const QStringList &nameFilters,
                                 const QDateTime &cutoff) {
    const QDir dir(folder);
    // Hidden and system files have to be asked for, or QDir leaves them out. Subfolders are not
    // listed.
    const QFileInfoList files = dir.entryInfoList(nameFilters, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        // A file written exactly at the cutoff is kept.
        if (file.lastModified() < cutoff) {
            QFile::remove(file.absoluteFilePath());
        }
    }
}

RunFiles::~RunFiles() {
    for (const QString &path : std::as_const(m_paths)) {
        TemporaryFiles::discard(path);
    }
}

QString RunFiles::reserve(const QString &folder, const QString &stem, const QString &suffix) {
    const QString path = TemporaryFiles::reserve(folder, stem, suffix);
    m_paths << path;
    return path;
}

void RunFiles::discard(const QString &path) {
    // Dropped from the list first, so the destructor does not discard the path again when its name
    // may already belong to another run.
    m_paths.removeAll(path);
    TemporaryFiles::discard(path);
}
