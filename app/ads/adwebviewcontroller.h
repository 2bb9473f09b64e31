// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

// The slot's handle on one web view. Made without a native view; initialise() creates it and
// throws PlatformError when the web view runtime cannot make one. Each string that the page
// posts arrives once, in order, as messageReceived. After dispose() loads do nothing; dispose
// may be called more than once.
class AdWebViewController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QCoro::Task<> initialise() = 0;
    // Starts loading the address; throws when the web view refuses it.
    virtual QCoro::Task<> loadUrl(QUrl url) = 0;
    virtual void dispose() = 0;

signals:
    void messageReceived(const QString &message);
};
