#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QTcpServer>

// An HTTP server on 127.0.0.1 that answers every request, whatever its method or path, with
// the same page. Requests are answered one at a time on the UI thread as they arrive; writing
// into the connection never blocks.
class AdPageServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    explicit AdPageServer(QByteArray page, QObject *parent = nullptr);

    // Binds the loopback address at the given port (0: the system picks one); throws
    // PlatformError with the system's text when the bind fails.
    void listenOnLoopback(quint16 port = 0);
    // The bound port, or 0 once the server has stopped listening.
    quint16 port() const;
    bool isListening() const;
    // Stops listening; the port is given back and no further connection is accepted.
    void stopListening();

signals:
    // A response could not be handed to its connection; nothing more is answered.
    void requestsEnded();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;
    // Writes the page; false when the connection did not take it. Tests override it to fail.
    virtual bool writePage(QTcpSocket *socket, const QHttpServerRequest &request);

private:
    QByteArray m_page;
    QTcpServer *m_listener; // a child: the base class may adopt it when bound
    bool m_ended = false;
};
