#pragma once

#include <QString>

class QFile;

// File-system steps the bridge and the imaging library share. Failures throw PlatformError with
// the system's reason.

// Creates the folder and all missing parents; nothing happens when it exists.
void createFolder(const QString &path);
// The error text for a file that could not be opened, in the form used across the bridge.
QString fileErrorText(const QString &what, const QString &path, const QString &reason);
// Flushes the file's buffers and asks the system to put its bytes on disk.
void flushToDisk(QFile &file);
// Starts deleting a temporary file and returns at once; a failure is ignored.
void removeInBackground(const QString &path);
