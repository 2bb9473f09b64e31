// SPDX-License-Identifier: GPL-3.0-or-later
#include "ads/adpageserver.h"

#include "platform/errors.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Serves one prebuilt response to complete request heads. A new connection passes from
// takeConnections to serve, which sets its limits and its timer; readHead then gathers bytes until
// the blank line or the size limit, and answer writes the response and closes. The first failed
// write sets m_ended, which the connections share: requestsEnded goes out once, and later complete
// requests are aborted. The listener itself stays open until a caller uses stopListening.
QByteArray pageResponse(const QByteArray &page) {
    return "HTTP/1.1 200 OK\r\n"
           "content-type: text/html; charset=utf-8\r\n"
           "cache-control: no-store, no-cache, must-revalidate\r\n"
           "Pragma: no-cache\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Content-Length: " +
           QByteArray::number(page.size()) +
           "\r\n"
           "Connection: close\r\n"
           "\r\n" +
           page;
}

const QByteArray headTooLargeResponse = "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                        "Content-Length: 0\r\n"
                                        "Connection: close\r\n"
                                        "\r\n";

} // namespace

// The head read so far; once answered, whatever else arrives is left unread.
struct AdPageServer::Connection {
    QByteArray head;
    bool answered = false;
};

AdPageServer::AdPageServer(QByteArray page, QObject *parent)
    : QObject(parent), m_response(pageResponse(page)), m_listener(new QTcpServer(this)) {
    connect(m_listener, &QTcpServer::newConnection, this, &AdPageServer::takeConnections);
}

void AdPageServer::listenOnLoopback(quint16 port) {
    if (!m_listener->listen(QHostAddress::LocalHost, port)) {
        throw PlatformError(m_listener->errorString());
    }
}

quint16 AdPageServer::port() const {
    return m_listener->isListening() ? m_listener->serverPort() : 0;
}

QHostAddress AdPageServer::serverAddress() const {
    return m_listener->serverAddress();
}

bool AdPageServer::isListening() const {
    return m_listener->isListening();
}

void AdPageServer::stopListening() {
    m_listener->close();
}

void AdPageServer::takeConnections() {
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        serve(socket);
    }
}

void AdPageServer::serve(QTcpSocket *socket) {
    socket->setParent(this);
    // The socket takes no more from the system than a head may hold; the rest stays there.
    socket->setReadBufferSize(maxHeadBytes);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // With the socket as context object, the timer lapses if the socket is deleted earlier, so the
    // lambda cannot touch a dead pointer.
    QTimer::singleShot(m_connectionTimeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    auto connection = std::make_shared<Connection>();
    connect(socket, &QIODevice::readyRead, this,
            [this, socket, connection] { readHead(socket, *connection); });
    // Bytes may have arrived before readyRead was connected, so what is already there is read now.
    readHead(socket, *connection);
}

void AdPageServer::readHead(QTcpSocket *socket, Connection &connection) {
    if (connection.answered) {
        return;
    }
    // The blank line may have begun in the bytes read before.
    const qsizetype searchFrom = std::max<qsizetype>(0, connection.head.size() - 3);
    // The read is capped at the room left, so the head cannot outgrow maxHeadBytes: with 8000
    // bytes held, at most 192 more are taken.
    connection.head += socket->read(maxHeadBytes - connection.head.size());
    const bool complete = connection.head.indexOf("\r\n\r\n", searchFrom) >= 0;
    if (!complete && connection.head.size() < maxHeadBytes) {
        return;
    }
    // Set before anything is written, so a further readyRead cannot answer the same connection
    // twice.
    connection.answered = true;
    connection.head.clear();
    if (complete) {
        answer(socket);
    } else {
        socket->write(headTooLargeResponse);
        socket->disconnectFromHost();
    }
}

void AdPageServer::answer(QTcpSocket *socket) {
    if (!m_ended && !writePage(socket)) {
        m_ended = true;
        emit requestsEnded();
    }
    // This also covers the request whose write has just failed: aborting drops a partly queued
    // response instead of sending it.
    if (m_ended) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Closes once the response has gone out.
    socket->disconnectFromHost();
}

// Success means that the socket took the whole response into its buffer, not that the peer
// received it; a short write counts as failure.
bool AdPageServer::writePage(QTcpSocket *socket) {
    return socket->state() == QAbstractSocket::ConnectedState &&
           socket->write(m_response) == m_response.size();
}
