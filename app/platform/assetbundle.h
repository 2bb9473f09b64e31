#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

// The app's read-only assets, installed as plain files in the folder "assets" beside the
// program. Keys are relative to the program's folder, for example "assets/models/photo-4x.bin".
class AssetBundle {
public:
    // All bytes of the asset; fails with a PlatformError naming the key when there is none.
    // The file is read off the UI thread: engine assets are megabytes.
    static QCoro::Task<QByteArray> load(const QString &key);

    // The folder that keys are resolved against; the program's own folder unless set (tests).
    static QString baseDir();
    static void setBaseDir(const QString &dir);
};
