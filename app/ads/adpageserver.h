// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <chrono>

class QTcpServer;
class QTcpSocket;

// An HTTP server on 127.0.0.1 that answers every request, whatever its method or path, with the
// same page and then closes the connection. Any local process can connect, so it holds as little
// as it can: it reads a request head of at most maxHeadBytes (up to its blank line) and never a
// body, and drops a connection that is still open after the connection timeout. Requests are
// answered one at a time on the UI thread as they arrive; writing into a connection never blocks.
class AdPageServer : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxHeadBytes = 8 * 1024;
    static constexpr std::chrono::milliseconds defaultConnectionTimeout{5000};

    explicit AdPageServer(QByteArray page, QObject *parent = nullptr);

    // Binds the loopback address at the given port (0: the system picks one); throws
    // PlatformError with the system's text when the bind fails.
    void listenOnLoopback(quint16 port = 0);
    // The bound port, or 0 once the server has stopped listening.
    quint16 port() const;
    QHostAddress serverAddress() const;
    bool isListening() const;
    // Stops listening; the port is given back and no further connection is accepted.
    void stopListening();
    // How long a connection may stay open, from its acceptance to its close; applies to
    // connections accepted afterwards.
    void setConnectionTimeout(std::chrono::milliseconds timeout) { m_connectionTimeout = timeout; }

signals:
    // A response could not be handed to its connection; nothing more is answered.
    void requestsEnded();

protected:
    // Writes the whole response; false when the connection did not take it. Tests override it
    // to fail.
    virtual bool writePage(QTcpSocket *socket);

private:
    struct Connection;

    void takeConnections();
    void serve(QTcpSocket *socket);
    void readHead(QTcpSocket *socket, Connection &connection);
    void answer(QTcpSocket *socket);

    QByteArray m_response;
    QTcpServer *m_listener;
    std::chrono::milliseconds m_connectionTimeout = defaultConnectionTimeout;
    bool m_ended = false;
};
