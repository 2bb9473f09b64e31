#include "ads/adpageserver.h"

#include "platform/errors.h"

#include <QHttpServerResponder>
#include <QTcpSocket>

AdPageServer::AdPageServer(QByteArray page, QObject *parent)
    : QAbstractHttpServer(parent), m_page(std::move(page)), m_listener(new QTcpServer(this)) {}

void AdPageServer::listenOnLoopback(quint16 port) {
    if (!m_listener->listen(QHostAddress::LocalHost, port)) {
        throw PlatformError(m_listener->errorString());
    }
    bind(m_listener);
}

quint16 AdPageServer::port() const {
    return m_listener->isListening() ? m_listener->serverPort() : 0;
}

bool AdPageServer::isListening() const {
    return m_listener->isListening();
}

void AdPageServer::stopListening() {
    m_listener->close();
}

bool AdPageServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    if (m_ended) {
        return true;
    }
    if (!writePage(socket, request)) {
        m_ended = true;
        emit requestsEnded();
    }
    return true;
}

void AdPageServer::missingHandler(const QHttpServerRequest &, QTcpSocket *) {
    // Unreachable: handleRequest takes every request.
}

bool AdPageServer::writePage(QTcpSocket *socket, const QHttpServerRequest &request) {
    if (socket->state() != QAbstractSocket::ConnectedState || !socket->isWritable()) {
        return false;
    }
    const QAbstractSocket::SocketError errorBefore = socket->error();
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(m_page, {{"content-type", "text/html; charset=utf-8"},
                             {"cache-control", "no-store, no-cache, must-revalidate"},
                             {"Pragma", "no-cache"},
                             {"X-Content-Type-Options", "nosniff"}});
    return socket->error() == errorBefore;
}
