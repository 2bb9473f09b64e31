// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The bridge's temporary files. Each name is taken by an exclusive create, so the app and the
// command-line tool sharing a folder never write into each other's files even when their time
// stamps agree, and each file is tracked until it is removed, so whatever a run still holds
// when the app quits can be removed then. Safe from any thread.
namespace TemporaryFiles {

// Creates folder/<stem><suffix> as a new, empty file; when that name is taken, <stem>-1<suffix>,
// <stem>-2<suffix> and so on. Returns its path (platform separators). Throws PlatformError with
// the system's reason when no file can be created.
QString reserve(const QString &folder, const QString &stem, const QString &suffix);
// Stops tracking the file and starts removing it; a failure is ignored.
void discard(const QString &path);
// Stops tracking the file and removes it now. Blocks: off the UI thread, or for small files.
void remove(const QString &path);
// Removes every tracked file now and stops tracking them. For the app's exit.
void removeAllNow();
// The files tracked now.
QStringList tracked();

// Removes the folder's files that match one of the name filters and were last written before
// the cutoff; failures are ignored. Blocks: run it off the UI thread.
void removeStale(const QString &folder, const QStringList &nameFilters, const QDateTime &cutoff);

// This instance's own folder inside `parent`, named `prefix` and six random characters:
// created on first use and locked until releaseInstanceFolders (see platform/instancefolder.h),
// so another instance starting meanwhile leaves it alone and the next one removes it once this
// instance has ended, however it ended. Throws PlatformError when it cannot be created.
QString instanceFolder(const QString &parent, const QString &prefix);
// Removes every instance folder made so far with what is in it. For the exit; a later
// instanceFolder call makes a new one.
void releaseInstanceFolders();

} // namespace TemporaryFiles

// The files of one run: every file reserved or added here is discarded when the object goes,
// whether the run succeeded or failed.
class RunFiles {
public:
    RunFiles() = default;
    ~RunFiles();
    RunFiles(const RunFiles &) = delete;
    RunFiles &operator=(const RunFiles &) = delete;

    QString reserve(const QString &folder, const QString &stem, const QString &suffix);
    void add(const QString &path) { m_paths << path; }
    // Discards one of the run's files before the run ends.
    void discard(const QString &path);

private:
    QStringList m_paths;
};
