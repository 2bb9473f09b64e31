// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ads/adpageserver.h"

#include <QObject>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <memory>

// Owns the ad page server. The app uses one process-wide instance (process()): it starts on
// the first pageUri call and then lives until the process ends. Tests make their own.
class DesktopAdHost : public QObject {
    Q_OBJECT

public:
    explicit DesktopAdHost(QByteArray page, quint16 port = 0, QObject *parent = nullptr);
    ~DesktopAdHost() override;

    // False in a build without ad settings: no slot makes a web view, nothing listens.
    static bool enabled();
    static DesktopAdHost &process();

    // The page's address, http://127.0.0.1:<port>/?refresh=<ms since epoch>. The first call
    // starts the server; calls made while it starts share that start. A failed start fails this
    // and every later call without a new try; so does a server that has stopped listening.
    QCoro::Task<QUrl> pageUri();
    // Binds the server and starts serving it without waiting; yields it once the bind succeeded.
    QCoro::Task<AdPageServer *> start();
    // Answers the server's requests until one cannot be answered; then stops listening.
    static QCoro::Task<> serve(AdPageServer *server);

    static QUrl pageAddress(quint16 port, qint64 msSinceEpoch);

signals:
    void startSettled();

protected:
    virtual std::unique_ptr<AdPageServer> createServer();

private:
    QCoro::Task<> runStart();

    enum class StartState { NotStarted, Starting, Started, Failed };
    QByteArray m_page;
    quint16 m_port;
    StartState m_startState = StartState::NotStarted;
    std::exception_ptr m_startError;
    std::unique_ptr<AdPageServer> m_server;
};
