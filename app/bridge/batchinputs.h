// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

class QIODevice;

// Where the inputs of a command-line batch come from: paths (files or folders) given as
// arguments and read from a list.
struct BatchSource {
    QStringList paths;
    // A file of paths, one a line; "-" reads standard input.
    std::optional<QString> list;
    // The list's paths are separated by NUL bytes (as `find -print0` writes them), not lines.
    bool nulSeparated = false;
    // Folders are walked into their subfolders too.
    bool recursive = false;
    // Where the results go: never walked, so a second run does not take them for sources.
    std::optional<QString> resultsFolder;
};

// One input of a batch.
struct BatchInput {
    QString path; // absolute, with the platform's separators
    // What picks its shard: its path relative to the folder it was found in, or, for a path
    // given as an argument or in a list, that path as written; '/' between the parts.
    QString key;
    // Its folder relative to the folder it was found in ('/' between the parts; empty for one
    // directly in it or given as a path): its result goes there under the output folder.
    QString subfolder;
    // Found in a folder, which may hold other files: taken only when it is a PNG, JPEG or WebP
    // image by its content. A path given on its own is taken as it is.
    bool fromFolder = false;
    // Why it cannot be done at all: a folder that could not be read (path names it), a list
    // entry too long to be a path.
    std::optional<QString> problem;
};

namespace BatchInputs {

// The longest list entry taken for a path; longer ones are refused without being kept.
inline constexpr qsizetype maxPathBytes = 4096;

// The list's entries in order, empty ones left out, each decoded from the file system's
// encoding; an entry longer than maxPathBytes comes back cut short with `tooLong` set.
struct ListEntry {
    QString text;
    bool tooLong = false;
};
// Reads to the end. Throws PlatformError when the device cannot be read.
QList<ListEntry> readList(QIODevice &device, bool nulSeparated);

// Every input: the paths in order, then the list's; a folder stands for its files (and with
// `recursive` its subfolders' files) in path order. Blocking. Throws PlatformError when the
// list cannot be opened or read. `standardInput` is read for the list "-".
QList<BatchInput> collect(const BatchSource &source, QIODevice &standardInput,
                          const std::atomic_bool *cancelled = nullptr);

} // namespace BatchInputs
