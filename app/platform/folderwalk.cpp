// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/folderwalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// The walk opens and descends by fs::path and makes QStrings only for its results, so a name that
// fromPath cannot decode exactly can still be entered.
fs::path toPath(const QString &path) {
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromPath(const fs::path &path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// What tells one folder from another however it is reached.
#ifdef Q_OS_WIN
using Identity = QString;
// A path that does not exist has an empty canonical path and so no identity. Case folding makes
// "C:\Data" and "c:\data" one folder.
std::optional<Identity> identityOf(const fs::path &path) {
    const QString canonical = QFileInfo(fromPath(path)).canonicalFilePath();
    return canonical.isEmpty() ? std::nullopt : std::optional<Identity>(canonical.toCaseFolded());
}
#else
using Identity = std::pair<dev_t, ino_t>;
// stat follows links, so a link to a folder gets its target's identity. The device is part of the
// pair because inode numbers are unique only within one file system.
std::optional<Identity> identityOf(const fs::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return Identity{info.st_dev, info.st_ino};
}
#endif

QString reasonOf(const std::error_code &error) {
    return QString::fromLocal8Bit(error.message());
}

} // namespace

FolderWalk::Listing FolderWalk::walk(const QString &folder, const Options &options) {
    Listing listing;
    const fs::path root = toPath(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    // If the excluded folder does not exist this stays empty, and the comparison below then holds
    // back no folder.
    const std::optional<Identity> excluded =
        options.excluded ? identityOf(toPath(*options.excluded)) : std::nullopt;
    std::set<Identity> entered;
    if (const std::optional<Identity> identity = identityOf(root)) {
        entered.insert(*identity);
    }

    struct Pending {
        fs::path path;
        QString relativePath;
    };
    // A stack in place of recursion, so deep trees cost no call depth. The order of visits does
    // not matter, as the results are sorted at the end.
    std::vector<Pending> pending{{root, QString()}};
    while (!pending.empty() && !(options.cancelled && options.cancelled->load())) {
        // Moved out before the pop, because a push_back further down may reallocate the vector
        // while this folder is still in use.
        const Pending current = std::move(pending.back());
        pending.pop_back();
        const auto problem = [&listing, &current](const std::error_code &error) {
            listing.problems << Problem{QDir::toNativeSeparators(fromPath(current.path)),
                                        current.relativePath, reasonOf(error)};
        };
        std::error_code error;
        fs::directory_iterator entries(current.path, error);
        if (error) {
            problem(error);
            continue;
        }
        // A failed increment turns the iterator into the end iterator, so the loop stops and the
        // error is picked up after it; files found before it stay listed.
        for (; entries != fs::directory_iterator(); entries.increment(error)) {
            const fs::directory_entry &entry = *entries;
            const QString name = fromPath(entry.path().filename());
            const QString relativePath =
                current.relativePath.isEmpty() ? name : current.relativePath + QLatin1Char('/') + name;
            std::error_code statusError;
            const fs::file_status own = entry.symlink_status(statusError);
            if (statusError) {
                continue; // gone since the folder was read
            }
            bool file = fs::is_regular_file(own);
            if (fs::is_symlink(own)) {
                // Followed only to a file: a link to a folder could lead back up the tree.
                const fs::file_status target = entry.status(statusError);
                file = !statusError && fs::is_regular_file(target);
            } else if (fs::is_directory(own) && options.recursive) {
                const std::optional<Identity> identity = identityOf(entry.path());
                // The insert comes last, so only a folder about to be entered is recorded; it
                // yields false for one met before.
                if (identity && identity != excluded && entered.insert(*identity).second) {
                    pending.push_back({entry.path(), relativePath});
                }
            }
            if (file) {
                listing.files << Entry{QDir::toNativeSeparators(fromPath(entry.path())), relativePath};
            }
        }
        if (error) {
            problem(error);
        }
    }
    // Directory order is unspecified, so sorting makes runs repeatable. It goes by character code:
    // "B.png" comes before "a.png", and "a-b.png" before "a/b.png", since '-' is below '/'.
    std::sort(listing.files.begin(), listing.files.end(),
              [](const Entry &a, const Entry &b) { return a.relativePath < b.relativePath; });
    std::sort(listing.problems.begin(), listing.problems.end(),
              [](const Problem &a, const Problem &b) { return a.relativePath < b.relativePath; });
    return listing;
}

bool FolderWalk::sameFolder(const QString &a, const QString &b) {
    const std::optional<Identity> first = identityOf(toPath(a));
    // Without the test of first, two missing folders would compare equal, both having no identity.
    return first && first == identityOf(toPath(b));
}
