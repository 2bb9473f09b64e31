// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

struct ProcessOutcome;

// Where the engine's files come from and where they go, per platform. Windows runs the reference
// engine program from its assets; Linux ships our own engine (engine/) under its own asset keys
// and folder, installed under the name the bridge runs.
struct EnginePlatform {
    QString assetPrefix;          // relative asset name of the engine folder's files
    QString programName;          // the engine program's file name
    QStringList runtimeLibraries; // libraries that must sit beside the program
    QString engineFolderName;     // folder under the application-support folder
    // The largest image the engine reads: it refuses a larger input only once it has started,
    // so the bridge plans within these before the first pass.
    qint64 maxInputPixels;
    int maxInputSide;
    QString failurePrefix; // starts the message of a failed engine run
    // An engine that exits with a code is reported by the last line it printed (ours prints
    // one "error: ..." line), else by everything it printed, standard error first.
    bool reportsLastLine;
};

const EnginePlatform &windowsEnginePlatform();
const EnginePlatform &linuxEnginePlatform();
// The table of the platform this build runs on.
const EnginePlatform &enginePlatform();

// The message of a failed engine run with the given cause: the platform's prefix, then the cause.
QString engineFailedText(const EnginePlatform &platform, const QString &cause);
// The message of a failed engine run: the platform's prefix, then what ended it: "the engine
// was ended by signal 9 (Killed)", "the engine crashed (signal 11, Segmentation fault)" or "the
// engine exited with code 3: <its last error line>" (see reportsLastLine). The engine's
// progress lines are left out.
QString engineFailureMessage(const EnginePlatform &platform, const ProcessOutcome &outcome);

// The asset that lists each shipped engine file as "<asset name>\t<bytes>\t<sha256>", one a
// line, written when the assets are built.
inline const QString engineManifestKey = QStringLiteral("assets/engine-manifest.txt");
// Beside the installed files: the manifest lines of what was installed, in the same form.
inline const QString installStampName = QStringLiteral("installed-assets.txt");
