// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/assetbundle.h"

#include "platform/background.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QString &overriddenBaseDir() {
    static QString dir;
    return dir;
}

struct ReadResult {
    QByteArray bytes;
    bool ok = false;
};
} // namespace

QString AssetBundle::baseDir() {
    const QString &dir = overriddenBaseDir();
    if (!dir.isEmpty()) {
        return dir;
    }
    // In the build tree (and a folder copied as a whole) the assets lie beside the program;
    // installed, the program is in <prefix>/bin and its data in <prefix>/share.
    const QString programDir = QCoreApplication::applicationDirPath();
    if (QFileInfo::exists(programDir + QStringLiteral("/assets"))) {
        return programDir;
    }
    const QString installed =
        QDir::cleanPath(programDir + QLatin1Char('/') + QLatin1String(installedDataDir));
    if (QFileInfo::exists(installed + QStringLiteral("/assets"))) {
        return installed;
    }
    return programDir;
}

void AssetBundle::setBaseDir(const QString &dir) {
    overriddenBaseDir() = dir;
}

QCoro::Task<QByteArray> AssetBundle::load(const QString &key) {
    // Keys are ours, but keep them inside the bundle all the same.
    const QString clean = QDir::cleanPath(key);
    if (clean.isEmpty() || clean.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(clean)) {
        throw PlatformError(QStringLiteral("Unable to load asset: \"%1\".").arg(key));
    }
    const QString path = baseDir() + QLatin1Char('/') + clean;
    auto read = [path] {
        QFile file(path);
        ReadResult outcome;
        if (file.open(QIODevice::ReadOnly)) {
            outcome.bytes = file.readAll();
            outcome.ok = file.error() == QFileDevice::NoError;
        }
        return outcome;
    };
    const ReadResult result = co_await runInBackground(std::move(read));
    if (!result.ok) {
        throw PlatformError(QStringLiteral("Unable to load asset: \"%1\".").arg(key));
    }
    co_return result.bytes;
}
