// SPDX-License-Identifier: GPL-3.0-or-later
#include "ads/desktopadhost.h"

#include "ads/adpage.h"
#include "platform/errors.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QPointer>
#include <QUrlQuery>

// Starts one ad page server on demand and hands out its address. The first pageUri call moves
// m_startState to Starting and launches runStart; calls that find it Starting wait for
// startSettled. runStart stores the outcome before it emits that signal, so a woken caller sees a
// settled state. Started and Failed are both final. serve runs alongside and closes the listener
// after requestsEnded, from when on pageUri finds port 0 and throws.
DesktopAdHost::DesktopAdHost(QByteArray page, quint16 port, QObject *parent)
    : QObject(parent), m_page(std::move(page)), m_port(port) {}

DesktopAdHost::~DesktopAdHost() = default;

bool DesktopAdHost::enabled() {
    return adNetworkConfigured();
}

DesktopAdHost &DesktopAdHost::process() {
    static DesktopAdHost *host = new DesktopAdHost(adPageHtml(shippedAdPageSettings()));
    return *host;
}

QCoro::Task<QUrl> DesktopAdHost::pageUri() {
    QPointer<DesktopAdHost> self = this;
    if (m_startState == StartState::NotStarted) {
        // Set before runStart, which can finish without suspending; set afterwards, it would
        // overwrite the outcome and leave callers waiting for a signal already sent.
        m_startState = StartState::Starting;
        runStart();
    }
    while (self && self->m_startState == StartState::Starting) {
        co_await qCoro(this, &DesktopAdHost::startSettled);
    }
    if (!self) {
        throw Exception(QStringLiteral("The ad page server is gone."));
    }
    if (m_startState == StartState::Failed) {
        std::rethrow_exception(m_startError);
    }
    const quint16 port = m_server->port();
    if (port == 0) {
        throw Exception(QStringLiteral("The ad page server has stopped."));
    }
    co_return pageAddress(port, QDateTime::currentMSecsSinceEpoch());
}

QCoro::Task<> DesktopAdHost::runStart() {
    QPointer<DesktopAdHost> self = this;
    std::exception_ptr error;
    try {
        co_await start();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    m_startError = error;
    m_startState = error ? StartState::Failed : StartState::Started;
    emit startSettled();
}

QCoro::Task<AdPageServer *> DesktopAdHost::start() {
    std::unique_ptr<AdPageServer> server = createServer();
    server->listenOnLoopback(m_port);
    // Stored only once the bind has succeeded; if it throws, the local pointer frees the server
    // and m_server stays null.
    m_server = std::move(server);
    // Dropping the returned task does not cancel the coroutine, which is already waiting for
    // requestsEnded when this call returns.
    serve(m_server.get());
    co_return m_server.get();
}

QCoro::Task<> DesktopAdHost::serve(AdPageServer *server) {
    QPointer<AdPageServer> guard = server;
    co_await qCoro(server, &AdPageServer::requestsEnded);
    if (guard) {
        guard->stopListening();
    }
}

QUrl DesktopAdHost::pageAddress(quint16 port, qint64 msSinceEpoch) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    url.setQuery(QStringLiteral("refresh=") + QString::number(msSinceEpoch));
    return url;
}

std::unique_ptr<AdPageServer> DesktopAdHost::createServer() {
    return std::make_unique<AdPageServer>(m_page);
}
