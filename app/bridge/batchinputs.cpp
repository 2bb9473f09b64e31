// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/batchinputs.h"

#include "platform/errors.h"
#include "platform/fileops.h"
#include "platform/folderwalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A relative path is resolved against the process's current folder. The clean-up works on the text
// alone: ".." removes the part before it without following symbolic links.
QString absolute(const QString &path) {
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// A path as written, the same on every machine that is given it: "./a//b.png" -> "a/b.png".
QString keyOf(const QString &written) {
    // Never made absolute, so the key does not depend on the current folder. Backslashes become
    // '/' only on Windows; elsewhere they are ordinary characters in a name.
    return QDir::cleanPath(QDir::fromNativeSeparators(written));
}

void addPath(QList<BatchInput> &inputs, const QString &written, const BatchSource &source,
             const std::atomic_bool *cancelled) {
    const QString path = absolute(written);
    // A path that does not exist is no folder either, so it passes as a plain input without a
    // problem set.
    if (!QFileInfo(path).isDir()) {
        inputs << BatchInput{path, keyOf(written), QString(), false, std::nullopt};
        return;
    }
    if (source.resultsFolder && FolderWalk::sameFolder(path, *source.resultsFolder)) {
        // Its results would be taken for sources by the next run.
        inputs << BatchInput{path, keyOf(written), QString(), false,
                             QStringLiteral("it is the folder the results go to; choose another --output")};
        return;
    }
    FolderWalk::Options options;
    options.recursive = source.recursive;
    options.excluded = source.resultsFolder;
    options.cancelled = cancelled;
    const FolderWalk::Listing listing = FolderWalk::walk(path, options);
    // The folders that cannot be read come where their files would have been.
    qsizetype nextProblem = 0;
    // Merges the two lists by relative path, which needs both in ascending order; nextProblem
    // keeps its place between calls. With files "a/1.png" and "c.png" and a problem at "b", the
    // problem lands between them. A null path takes all that are left.
    const auto addProblemsBefore = [&](const QString *relativePath) {
        while (nextProblem < listing.problems.size() &&
               (!relativePath || listing.problems.at(nextProblem).relativePath < *relativePath)) {
            const FolderWalk::Problem &problem = listing.problems.at(nextProblem++);
            const QString reason =
                fileErrorText(QStringLiteral("Cannot open directory"), problem.path, problem.reason);
            // An empty relative path means the walked folder itself; the path as written then
            // serves as key, as an empty one would put all such folders in the same share.
            inputs << BatchInput{problem.path,
                                 problem.relativePath.isEmpty() ? keyOf(written) : problem.relativePath,
                                 problem.relativePath, false, reason};
        }
    };
    for (const FolderWalk::Entry &file : listing.files) {
        addProblemsBefore(&file.relativePath);
        // "a/b/c.png" gives the subfolder "a/b"; "c.png" has no slash and gives an empty one.
        const qsizetype slash = file.relativePath.lastIndexOf(QLatin1Char('/'));
        inputs << BatchInput{file.path, file.relativePath,
                             slash < 0 ? QString() : file.relativePath.left(slash), true, std::nullopt};
    }
    // Problems that sort after the last file, or all of them when no file was found.
    addProblemsBefore(nullptr);
}

} // namespace

QList<BatchInputs::ListEntry> BatchInputs::readList(QIODevice &device, bool nulSeparated) {
    const char separator = nulSeparated ? '\0' : '\n';
    QList<ListEntry> entries;
    QByteArray entry;
    bool tooLong = false;
    const auto finish = [&] {
        if (!entry.isEmpty()) {
            entries << ListEntry{QFile::decodeName(entry), tooLong};
        }
        entry.clear();
        tooLong = false;
    };
    // The buffer is reused for each read, while entry and tooLong outlive it, so a path split
    // across two reads is joined again.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 read = device.read(buffer.data(), buffer.size());
        if (read < 0) {
            throw PlatformError(device.errorString());
        }
        for (qint64 i = 0; i < read; ++i) {
            const char byte = buffer.at(i);
            if (byte == separator) {
                finish();
            } else if (entry.size() < maxPathBytes) {
                entry += byte;
            } else {
                // An entry of exactly 4096 bytes is still whole; the next byte sets the flag, and
                // the rest is dropped up to the separator, which bounds the memory used.
                tooLong = true;
            }
        }
        if (read == 0) {
            break;
        }
    }
    // Keeps a last entry that has no separator after it; after a final separator the entry is
    // empty and nothing is added.
    finish();
    return entries;
}

QList<BatchInput> BatchInputs::collect(const BatchSource &source, QIODevice &standardInput,
                                       const std::atomic_bool *cancelled) {
    QList<BatchInput> inputs;
    for (const QString &path : source.paths) {
        addPath(inputs, path, source, cancelled);
    }
    if (!source.list) {
        return inputs;
    }
    QList<ListEntry> entries;
    // A file really named "-" can still be given as "./-".
    if (*source.list == QLatin1String("-")) {
        entries = readList(standardInput, source.nulSeparated);
    } else {
        QFile list(*source.list);
        if (!list.open(QIODevice::ReadOnly)) {
            throw PlatformError(fileErrorText(QStringLiteral("Cannot open file"), absolute(*source.list),
                                              list.errorString()));
        }
        entries = readList(list, source.nulSeparated);
    }
    for (const ListEntry &entry : entries) {
        // Stops between entries and returns what was gathered so far, so a caller must look at the
        // flag itself to tell a partial list from a full one.
        if (cancelled && cancelled->load()) {
            break;
        }
        if (entry.tooLong) {
            // The text is cut short here, so it is neither made absolute nor looked up on disk.
            inputs << BatchInput{entry.text, keyOf(entry.text), QString(), false,
                                 QStringLiteral("the path is longer than %1 bytes").arg(maxPathBytes)};
            continue;
        }
        addPath(inputs, entry.text, source, cancelled);
    }
    return inputs;
}
