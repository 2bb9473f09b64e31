// SPDX-License-Identifier: GPL-3.0-or-later
// NativeBridge: the helpers the other operations share: timeStamp, baseName, joinPath.

#include "bridge/nativebridge.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

QString NativeBridge::timeStamp() {
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QString NativeBridge::baseName(const QString &path) {
    // Split at the platform's separators: on Windows a path may use either slash.
#ifdef Q_OS_WIN
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QString last = path.split(separators).last();
#else
    const QString last = path.split(QLatin1Char('/')).last();
#endif
    return last.split(QLatin1Char('.')).first();
}

QString NativeBridge::joinPath(const QString &folder, const QString &name) {
    return folder + QDir::separator() + name;
}
