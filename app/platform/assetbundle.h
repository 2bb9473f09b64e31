// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

// The app's read-only assets, plain files in the folder "assets" beside the program or, when
// installed, in <prefix>/share/corvane-image-upscaler/assets. Keys are relative to the folder
// that holds "assets", for example "assets/models/photo-4x.bin".
class AssetBundle {
public:
    // Where an installed program's assets folder lies, relative to the program's folder.
    static constexpr const char *installedDataDir = "../share/corvane-image-upscaler";

    // All bytes of the asset; fails with a PlatformError naming the key when there is none.
    // The file is read off the UI thread: engine assets are megabytes.
    static QCoro::Task<QByteArray> load(const QString &key);

    // The folder that keys are resolved against: the program's own folder, or the installed
    // data folder when only that has the assets; set by tests.
    static QString baseDir();
    static void setBaseDir(const QString &dir);
};
