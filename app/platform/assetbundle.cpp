#include "platform/assetbundle.h"

#include "platform/background.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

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
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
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
