// SPDX-License-Identifier: GPL-3.0-or-later
#include "ads/adpage.h"
#include "ads/desktopadhost.h"
#include "platform/errors.h"
#include "platform/syncwait.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Tests the local ad page server over real loopback connections, along with the page's text and
// the check of its settings. Hosts and servers live on the test's thread, so they make progress
// only while a wait runs the event loop; the helpers are built around that. One helper talks raw
// bytes to control timing and head size, and another floods the server from a second thread while
// the test samples the process's memory. The remaining cases use Qt's network client or await the
// host's tasks, covering shared startup, a taken port and a failed response.
const QByteArray testPage = "<!doctype html><p>ad page</p>";

// A server whose connections never take the page, as when writing the response fails.
class BrokenServer : public AdPageServer {
public:
    using AdPageServer::AdPageServer;

protected:
    bool writePage(QTcpSocket *) override { return false; }
};

// Replaces the server through the factory method, so the host's own start and failure handling run
// unchanged around a server whose page writing fails.
class BrokenHost : public DesktopAdHost {
public:
    using DesktopAdHost::DesktopAdHost;

protected:
    std::unique_ptr<AdPageServer> createServer() override { return std::make_unique<BrokenServer>(testPage); }
};

// Tells whether something listens on the port. The system completes a loopback connection for a
// listening socket by itself, so this blocking wait succeeds even though a server on this thread
// cannot run meanwhile.
bool reachable(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

// What a raw client got back: every byte the server sent, and whether the server closed the
// connection before the client gave up.
struct Exchange {
    QByteArray received;
    bool closed = false;
};

// Sends the bytes on a fresh connection, all at once or one every byteIntervalMs, and reads until
// the server closes the connection or waitMs have passed. Runs the event loop meanwhile, so a
// server on this thread keeps serving.
Exchange exchange(quint16 port, const QByteArray &bytes, int byteIntervalMs = 0, int waitMs = 5000) {
    Exchange result;
    QTcpSocket socket;
    QObject::connect(&socket, &QIODevice::readyRead, &socket, [&] { result.received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, waitMs)) {
        // A connection that never came about reports no bytes and closed as false, so a test that
        // requires closing fails on it.
        return result;
    }
    qsizetype sent = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, &socket, [&] {
        // One byte goes out per tick. Once all are sent, or the server has closed, the ticks do
        // nothing and the connection is left for the server to end.
        if (sent < bytes.size() && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(bytes.mid(sent++, 1));
        }
    });
    if (byteIntervalMs > 0) {
        drip.start(byteIntervalMs);
    } else {
        // An empty array sends nothing, which gives the case of a client that connects and stays
        // silent.
        socket.write(bytes);
    }
    result.closed =
        QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, waitMs);
    // Picks up bytes still buffered when the connection closed, so the end of the response is not
    // lost.
    result.received += socket.readAll();
    return result;
}

// This process's resident memory, from /proc/self/status.
qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // The line reads like "VmRSS:   12345 kB". Dropping the six characters of the label
            // and trimming leaves "12345 kB", whose first word times 1024 gives 12641280 bytes.
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

// Sends a request whose chunked body goes on for the given number of MiB, on a connection of its
// own thread; stops early when the server closes the connection or stops taking bytes, and when
// the test is over.
struct EndlessBody {
    // These flags are shared between the threads: the worker writes the first two, and the
    // destructor writes the third. They are declared before the thread and so are initialised by
    // the time it starts.
    std::atomic<bool> connected = false;
    std::atomic<bool> done = false;
    std::atomic<bool> stop = false;
    std::thread thread;

    EndlessBody(quint16 port, int mebibytes) {
        thread = std::thread([this, port, mebibytes] {
            // The socket is created inside the thread because a Qt socket belongs to the thread
            // that made it. The blocking waits below stand in for an event loop, which this thread
            // does not have.
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            connected = socket.waitForConnected(5000);
            socket.write("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
            // A chunk's size is written in hexadecimal: 100000 is 1048576, the same as 1 << 20, so
            // each chunk carries exactly 1 MiB.
            const QByteArray chunk = "100000\r\n" + QByteArray(1 << 20, 'x') + "\r\n";
            for (int i = 0; i < mebibytes && !stop && socket.state() == QAbstractSocket::ConnectedState;
                 ++i) {
                socket.write(chunk);
                // Each chunk is drained before the next is queued. The client shares the measured
                // process, so a body piling up in its own write buffer would look like growth of
                // the server.
                while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(10000)) {
                }
                if (socket.bytesToWrite() > 0) {
                    break;
                }
            }
            if (socket.state() == QAbstractSocket::ConnectedState) {
                // A chunk of size zero ends the body, so a client that was not cut off has sent a
                // complete request.
                socket.write("0\r\n\r\n");
                socket.waitForBytesWritten(1000);
            }
            // Also set after an early stop or a failed connection: it says that the thread has
            // finished its work, not that the whole body was sent.
            done = true;
        });
    }
    // The loop looks at the stop flag between chunks, so joining may have to wait for the chunk in
    // flight. Without the join the thread would go on using a destroyed object.
    ~EndlessBody() {
        stop = true;
        thread.join();
    }
};

// Builds a complete head of exactly the given size, blank line included. The fixed parts take 41
// and 4 bytes, so for 8192 the filler is 8147 letters; the size must be at least 45.
QByteArray headOfSize(qsizetype size) {
    const QByteArray start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fill: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(size - start.size() - end.size(), 'a') + end;
}

} // namespace

class TestAdServer : public QObject {
    Q_OBJECT

private slots:
    // The page's settings are filled in where the network and the reporter read them: the
    // placement key and the 320 x 50 format in the network's options, the key and host in its
    // script's address, the timings in the reporter; the options come before the network's
    // script, which comes before the reporter, so the reporter starts once the network's
    // script has run. How the reporter behaves is checked in the web engine (tst_adwebview).
    void pageCarriesItsSettingsInOrder() {
        // The timings 123 and 4567 differ from the shipped ones, so finding them in the page shows
        // that they came from these settings.
        const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QString page =
            QString::fromUtf8(adPageHtml({key, QStringLiteral("ads.example.net"), 123, 4567}));
        QVERIFY(page.startsWith("<!doctype html>"));

        QStringList scripts;
        const QRegularExpression element("<script([^>]*)>(.*?)</script>",
                                         QRegularExpression::DotMatchesEverythingOption);
        for (auto match = element.globalMatch(page); match.hasNext();) {
            const QRegularExpressionMatch script = match.next();
            // A script tag with attributes is listed by them, one without by its body. The three
            // entries are thus the options' code, the network script's address and the reporter's
            // code, in page order.
            scripts << (script.captured(1).trimmed().isEmpty() ? script.captured(2) : script.captured(1));
        }
        QCOMPARE(scripts.size(), 3);
        const QRegularExpression options("atOptions\\s*=.*'key':\\s*'" + key +
                                         "'.*'format':\\s*'iframe'.*'height':\\s*50.*'width':\\s*320");
        QVERIFY2(options.match(scripts.at(0)).hasMatch(), qPrintable(scripts.at(0)));
        QCOMPARE(scripts.at(1).trimmed(), "src=\"https://ads.example.net/" + key + "/invoke.js\"");
        QVERIFY2(QRegularExpression("setInterval\\(\\w+,\\s*123\\)").match(scripts.at(2)).hasMatch(),
                 qPrintable(scripts.at(2)));
        QVERIFY2(
            QRegularExpression("setTimeout\\(.*,\\s*4567\\)", QRegularExpression::DotMatchesEverythingOption)
                .match(scripts.at(2))
                .hasMatch(),
            qPrintable(scripts.at(2)));
        // The word boundary keeps a longer number such as 3200 from matching.
        QVERIFY(QRegularExpression("width=320\\b").match(page).hasMatch());
    }

    // The shipped page checks every 400 ms and gives up after 12 s.
    void shippedTimings() {
        const AdPageSettings shipped = shippedAdPageSettings();
        QCOMPARE(shipped.checkIntervalMs, 400);
        QCOMPARE(shipped.deadlineMs, 12000);
        // The page is built from the shipped settings as well, so the values are checked both in
        // the structure and in the text the browser gets.
        const QString page = QString::fromUtf8(adPageHtml(shipped));
        QVERIFY(QRegularExpression("setInterval\\(\\w+,\\s*400\\)").match(page).hasMatch());
        QVERIFY(
            QRegularExpression("setTimeout\\(.*,\\s*12000\\)", QRegularExpression::DotMatchesEverythingOption)
                .match(page)
                .hasMatch());
    }

    // Each invalid row departs from the valid pair in a chosen way. The key with a quote keeps the
    // full 32 characters, so its length cannot be the reason for refusal. The trailing newlines
    // matter because "$" in a regular expression also matches just before a final newline, so a
    // pattern anchored that way would let them through.
    void adSettingsAreCheckedBeforeTheyReachThePage_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("valid");
        const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("valid") << key << "ads.example.net" << true;
        QTest::newRow("no settings") << ""
                                     << "" << false;
        QTest::newRow("no host") << key << "" << false;
        QTest::newRow("no key") << ""
                                << "ads.example.net" << false;
        QTest::newRow("key too short") << key.left(31) << "ads.example.net" << false;
        QTest::newRow("key in capitals") << key.toUpper() << "ads.example.net" << false;
        QTest::newRow("key with a quote") << key.left(31) + "'"
                                          << "ads.example.net" << false;
        QTest::newRow("host with a path") << key << "ads.example.net/x" << false;
        QTest::newRow("host with markup") << key << "a\"><script>" << false;
        QTest::newRow("key with a trailing newline") << key + "\n"
                                                     << "ads.example.net" << false;
        QTest::newRow("host with a trailing newline") << key << "ads.example.net\n" << false;
    }

    void adSettingsAreCheckedBeforeTheyReachThePage() {
        QFETCH(QString, key);
        QFETCH(QString, host);
        QFETCH(bool, valid);
        QCOMPARE(adSettingsValid({key, host}), valid);
    }

    void addressForm() {
        // The port and the time stamp are passed in, so the form of the address is checked without
        // starting a server.
        QCOMPARE(DesktopAdHost::pageAddress(5123, 1700000000123).toString(),
                 QStringLiteral("http://127.0.0.1:5123/?refresh=1700000000123"));
    }

    void earlyCallsShareOneServer() {
        DesktopAdHost host(testPage);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // Both calls are made before either result is awaited, so the second does not depend on
        // the first having been waited for. Equal ports show that one server answers both.
        QCoro::Task<QUrl> first = host.pageUri();
        QCoro::Task<QUrl> second = host.pageUri();
        const QUrl a = waitForTask(std::move(first));
        const QUrl b = waitForTask(std::move(second));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(a.port() > 0);
        QCOMPARE(b.port(), a.port());
        QCOMPARE(a.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(a.path(), QStringLiteral("/"));
        const QUrlQuery query(a);
        QCOMPARE(query.queryItems().size(), 1);
        // The stamp must lie between the clock readings taken around the calls, both ends
        // included, which shows it is the current time in milliseconds.
        const qint64 refresh = query.queryItemValue(QStringLiteral("refresh")).toLongLong();
        QVERIFY(refresh >= before && refresh <= after);
        // Lets a few milliseconds pass, so that a call well after startup is also shown to reuse
        // the port.
        QTest::qWait(5);
        QCOMPARE(waitForTask(host.pageUri()).port(), a.port());
    }

    void listensOnLoopbackOnly() {
        DesktopAdHost host(testPage);
        AdPageServer *server = waitForTask(host.start());
        QCOMPARE(server->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    }

    // The rows vary the method, path and query, while the expected answer is the same for each:
    // the server does not choose by what was asked.
    void everyRequestGetsThePage_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("page") << QByteArray("GET") << "/?refresh=1";
        QTest::newRow("icon") << QByteArray("GET") << "/favicon.ico";
        QTest::newRow("other path and query") << QByteArray("GET") << "/a/b.js?x=1&y";
        QTest::newRow("post") << QByteArray("POST") << "/submit";
        QTest::newRow("delete") << QByteArray("DELETE") << "/";
    }

    void everyRequestGetsThePage() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        DesktopAdHost host(testPage);
        const QUrl base = waitForTask(host.pageUri());
        QNetworkAccessManager network;
        QNetworkRequest request(base.resolved(QUrl(path)));
        // A body goes along with each method, GET included, so the answer must also cope with a
        // request that has one.
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, QByteArray("body")));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->readAll(), testPage);
        // The hash compares names byte for byte, so the lookups below depend on the spelling that
        // the reply reports, capitals included.
        QHash<QByteArray, QByteArray> headers;
        for (const auto &[name, value] : reply->rawHeaderPairs()) {
            headers.insert(name, value);
        }
        QCOMPARE(headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
        QCOMPARE(headers.value("cache-control"), QByteArray("no-store, no-cache, must-revalidate"));
        QCOMPARE(headers.value("Pragma"), QByteArray("no-cache"));
        QCOMPARE(headers.value("X-Content-Type-Options"), QByteArray("nosniff"));
        // The length counts the page's bytes alone, 29 for the test page, without the headers.
        QCOMPARE(headers.value("Content-Length"), QByteArray::number(testPage.size()));
        QCOMPARE(headers.value("Connection"), QByteArray("close"));
    }

    void bodyIsNeitherKeptNorInTheWay() {
        DesktopAdHost host(testPage);
        const QUrl address = waitForTask(host.pageUri());
        // Taken once the server is up, so its startup does not count as growth. A reading of -1
        // means the figure was not available and fails the check below.
        const qint64 before = residentBytes();
        QVERIFY(before > 0);
        qint64 peak = before;
        {
            EndlessBody body(address.port(), 512);
            // This wait does two jobs: it runs the event loop, so the server can read the body,
            // and it samples memory at each check. The peak is kept because memory could be
            // released again before the end.
            const bool sent = QTest::qWaitFor(
                [&] {
                    peak = std::max(peak, residentBytes());
                    return body.done.load();
                },
                120000);
            // The thread also reports done when it could not connect, so without this check a
            // client that sent nothing could pass the memory test.
            QVERIFY(body.connected);
            QVERIFY(sent);
            // Whatever the server still had to read by then.
            for (int i = 0; i < 50; ++i) {
                QTest::qWait(10);
                peak = std::max(peak, residentBytes());
            }
        }
        // The client offers 512 MiB, so a server that kept the body would go far beyond the 32 MiB
        // allowed here. The margin leaves room for socket buffers and the client's own chunk.
        QVERIFY2(peak - before < 32 * 1024 * 1024,
                 qPrintable(QStringLiteral("grew by %1 MiB").arg((peak - before) / (1024 * 1024))));

        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(address)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), testPage);
    }

    // With the 1 s timeout of the test, the endless head needs 224 bytes at 10 ms each, about 2.2
    // s, and is cut off while still sending. The short head has 18 bytes and is complete after
    // about 0.2 s.
    void headIsAnsweredOnlyWhenCompleteInTime_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("byteIntervalMs");
        QTest::addColumn<bool>("answered");
        QTest::newRow("nothing sent") << QByteArray() << 0 << false;
        QTest::newRow("head without its blank line")
            << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n") << 0 << false;
        // 2 s of bytes, never a blank line: busy, but never done.
        QTest::newRow("head a byte at a time, never ending")
            << QByteArray("GET / HTTP/1.1\r\nX-Slow: " + QByteArray(200, 'a')) << 10 << false;
        // The blank line itself arrives in pieces.
        QTest::newRow("head a byte at a time, done in time")
            << QByteArray("GET / HTTP/1.1\r\n\r\n") << 10 << true;
    }

    void headIsAnsweredOnlyWhenCompleteInTime() {
        QFETCH(QByteArray, head);
        QFETCH(int, byteIntervalMs);
        QFETCH(bool, answered);
        AdPageServer server(testPage);
        // Set before listening, so the shorter limit is in place for the first connection.
        server.setConnectionTimeout(std::chrono::milliseconds(1000));
        server.listenOnLoopback();
        // Well below the default timeout: only the one set above closes the connection in time.
        const Exchange got = exchange(server.port(), head, byteIntervalMs, 3500);
        QVERIFY(got.closed);
        if (answered) {
            QVERIFY2(got.received.startsWith("HTTP/1.1 200 OK\r\n"), got.received.left(100).constData());
            QVERIFY(got.received.endsWith(testPage));
        } else {
            // An incomplete head gets no bytes at all, not even an error status, before the
            // connection closes.
            QCOMPARE(got.received, QByteArray());
        }
    }

    // The first two rows mark the edge: 8192 bytes are still answered, 8193 are not. The last row
    // has no line end, so it shows that the limit holds for raw bytes and not just for finished
    // lines.
    void headOverTheLimitIsRefused_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("answered");
        QTest::newRow("8 KiB") << headOfSize(8 * 1024) << true;
        QTest::newRow("one byte over") << headOfSize(8 * 1024 + 1) << false;
        QTest::newRow("64 KiB") << headOfSize(64 * 1024) << false;
        QTest::newRow("64 KiB without a line end") << QByteArray(64 * 1024, 'a') << false;
    }

    void headOverTheLimitIsRefused() {
        QFETCH(QByteArray, head);
        QFETCH(bool, answered);
        DesktopAdHost host(testPage);
        const quint16 port = waitForTask(host.pageUri()).port();
        const Exchange got = exchange(port, head);
        // Comparing with the expected flag covers both outcomes: an accepted head must bring the
        // page, and a refused one must bring neither the success status nor the page.
        QCOMPARE(got.received.startsWith("HTTP/1.1 200 OK\r\n"), answered);
        QCOMPARE(got.received.contains(testPage), answered);
        QVERIFY(got.closed);
        // The server goes on answering.
        QVERIFY(exchange(port, "GET / HTTP/1.1\r\n\r\n").received.endsWith(testPage));
    }

    void failedBindStaysFailed() {
        // The blocker takes a port chosen by the system, and the host is told to use that same
        // port, so its bind must fail.
        auto blocker = std::make_unique<QTcpServer>();
        QVERIFY(blocker->listen(QHostAddress::LocalHost));
        DesktopAdHost host(testPage, blocker->serverPort());
        QVERIFY_THROWS_EXCEPTION(PlatformError, waitForTask(host.pageUri()));
        // The port is free again from here, so the second exception shows that the host remembers
        // the failure and does not try to bind anew.
        blocker.reset();
        QVERIFY_THROWS_EXCEPTION(PlatformError, waitForTask(host.pageUri()));
    }

    void failedResponseClosesTheServer() {
        BrokenHost host(testPage);
        const QUrl address = waitForTask(host.pageUri());
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(address)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // The request makes the server attempt a response, which fails. The macro runs the event
        // loop between its checks, letting that happen, and repeats the connection attempt until
        // the port no longer accepts one.
        QTRY_VERIFY_WITH_TIMEOUT(!reachable(address.port()), 5000);
        // After the failure the host throws instead of handing out an address that nobody serves.
        QVERIFY_THROWS_EXCEPTION(Exception, waitForTask(host.pageUri()));
    }
};

// Creates a core application without a user interface, which gives the sockets and timers an event
// loop and needs no display.
QTEST_GUILESS_MAIN(TestAdServer)
#include "tst_adserver.moc"
