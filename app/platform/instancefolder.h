// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>

// A folder of one running instance of the app (or of the command-line tool) for the files of
// its runs, held by a lock for as long as the instance lives. The lock is the only sign of
// life that cannot go stale: a killed or crashed instance drops it with its last descriptor,
// so the next start removes its folder however young it is, and never the folder of an
// instance that still runs beside it.
//
// The folders sit in shared places (the temporary folder), so nothing here follows a link or
// touches a folder that is not private to this user: a folder is created new, with mode 0700,
// by a call that fails rather than reuse an existing name, and every removal goes through
// descriptors of folders checked to be our own.
class InstanceFolder {
public:
    // Creates parent/<prefix><six random characters>, mode 0700, and takes its lock. Throws
    // PlatformError with the system's reason.
    static std::unique_ptr<InstanceFolder> create(const QString &parent, const QString &prefix);
    // Removes the folder with everything in it, then gives up the lock.
    ~InstanceFolder();
    InstanceFolder(const InstanceFolder &) = delete;
    InstanceFolder &operator=(const InstanceFolder &) = delete;

    QString path() const { return m_path; }

    // Removes every folder parent/<prefix>* whose lock no running instance holds, with what it
    // holds. A link, a folder of another user or one that is not private (mode 0700) is left
    // alone. Returns how many folders went. Blocks: run it off the UI thread.
    static int removeAbandoned(const QString &parent, const QString &prefix);

    // Removes the files in `folder` that match one of the name filters and were last written
    // before the cutoff, only if `folder` is a private folder of this user (not a link, owned
    // by the user, mode 0700); failures are ignored. Blocks.
    static void removeOldFiles(const QString &folder, const QStringList &nameFilters,
                               const QDateTime &cutoff);

private:
    explicit InstanceFolder(QString path);

    QString m_path;
#ifdef Q_OS_WIN
    std::unique_ptr<QLockFile> m_lock; // a lock file inside the folder
#else
    int m_handle = -1; // a descriptor of the folder itself, which holds the lock
#endif
};
