// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QFile;

// File-system steps the bridge and the imaging library share. Failures throw PlatformError with
// the system's reason.

// Creates the folder and all missing parents; nothing happens when it exists.
void createFolder(const QString &path);
// The error text for a file that could not be opened, in the form used across the bridge.
QString fileErrorText(const QString &what, const QString &path, const QString &reason);
// Claims a new file in the folder under the first free name of nameFor(0), nameFor(1), ... by
// creating it exclusively, and leaves `file` open for writing on it. A name that is taken,
// even a moment ago by someone else, and a dangling link count as taken and are never opened,
// so no existing file is ever replaced or written through. Fails with PlatformError with the
// system's reason when a name cannot be created for another reason, or when the first
// `attempts` names are all taken.
void createNewFile(QFile &file, const QString &folder, const std::function<QString(qint64 attempt)> &nameFor,
                   qint64 attempts);
// Flushes the file's buffers and asks the system to put its bytes on disk.
void flushToDisk(QFile &file);

// Renames the file `from` to the first free name of nameFor(0), nameFor(1), ... in the folder
// (the folder `from` is in) in one step, so a name is never half taken, and returns the new path.
// A name that is taken, by a file, a folder or a dangling link, even a moment ago by someone
// else, is never replaced. Where the file system has no such rename (NFS, SMB) a hard link does
// the same; where it has neither, the name is claimed with an empty file that the rename then
// replaces. Fails like createNewFile.
QString renameToNewName(const QString &from, const QString &folder,
                        const std::function<QString(qint64 attempt)> &nameFor, qint64 attempts);
// Renames the file `from` to `to` in the same folder, replacing what `to` names (a file or a
// link, not followed) in one step: `to` names the old file or the new one, never neither.
// Throws PlatformError with the system's reason.
void replaceFile(const QString &from, const QString &to);
// Asks the system to put the folder's entries on disk, so a name just given survives a power
// cut; a file system that cannot is not an error.
void syncFolder(const QString &folder);
// Starts deleting a temporary file and returns at once; a failure is ignored.
void removeInBackground(const QString &path);

// The longest name the file system takes, in the units fileNameLength counts: 255 bytes of
// UTF-8 on Linux, 255 UTF-16 code units on Windows.
inline constexpr qsizetype maxFileNameLength = 255;
qsizetype fileNameLength(const QString &name);
// The stem, shortened at a character boundary (never inside a character or between a letter
// and its accents) as far as needed for stem + rest, with `spare` units left over for what is
// added to the name later, to be a name the file system takes.
QString stemThatFits(const QString &stem, const QString &rest, qsizetype spare = 0);

// A path that cannot be opened because its name came with bytes that are not UTF-8 and were
// replaced while it was read: nothing can open it under the name the app has.
bool nameLostInDecoding(const QString &path);
// Why such a path cannot be used, in a form that follows the path: "the file name is not ...".
QString undecodableNameText();
