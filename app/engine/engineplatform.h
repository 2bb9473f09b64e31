#pragma once

#include <QString>
#include <QStringList>

// Where the engine's files come from and where they go, per platform. The Windows values are
// the app's original layout; Linux ships its own engine build under its own keys and folder.
struct EnginePlatform {
    QString assetPrefix;          // relative asset name of the engine folder's files
    QString programName;          // the engine program's file name
    QStringList runtimeLibraries; // libraries that must sit beside the program
    QString engineFolderName;     // folder under the application-support folder
};

const EnginePlatform &windowsEnginePlatform();
const EnginePlatform &linuxEnginePlatform();
// The table of the platform this build runs on.
const EnginePlatform &enginePlatform();
