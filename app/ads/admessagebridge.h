// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The one object the ad page can reach over the web channel. Its only slot takes the page's
// postMessage text; everything but the two reporter messages stops here, so whatever else runs
// in the page (the ad network's script) can tell the app nothing more.
class AdMessageBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // The channel name under which the page finds this object.
    static QString channelName() { return QStringLiteral("corvaneAdBridge"); }

public slots:
    void postMessage(const QString &message);

signals:
    void messagePosted(const QString &message);
};
