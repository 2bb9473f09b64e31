// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <optional>

// The files in a folder, for batches given as a folder. Blocking: run it off the UI thread.
namespace FolderWalk {

struct Entry {
    QString path;         // absolute, with the platform's separators
    QString relativePath; // from the folder walked, with '/' between its parts
};

// A folder inside the walk whose entries could not be read; the walk goes on without them.
struct Problem {
    QString path;
    QString relativePath; // empty for the folder walked itself
    QString reason;       // the system's words
};

struct Listing {
    QList<Entry> files; // sorted by relativePath
    QList<Problem> problems;
};

struct Options {
    // Also the files in its subfolders, and theirs, to any depth.
    bool recursive = false;
    // A folder never entered, nor anything under it (the folder the results go to, when it lies
    // inside the folder walked, so a second run does not take the first run's results for
    // sources). None: every folder.
    std::optional<QString> excluded;
    // Checked between folders: once set, the walk ends with what it has found so far.
    const std::atomic_bool *cancelled = nullptr;
};

// Regular files and links to regular files. Links to folders are not followed, and a folder
// met twice (a bind mount of a folder above it) is entered once, so the walk always ends.
// Sockets, pipes and devices are left out; opening a pipe would block.
Listing walk(const QString &folder, const Options &options);

// Whether both paths name the same existing folder, however they are written (links, "..").
bool sameFolder(const QString &a, const QString &b);

} // namespace FolderWalk
