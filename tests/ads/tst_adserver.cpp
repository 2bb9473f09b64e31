#include "ads/adpage.h"
#include "ads/desktopadhost.h"
#include "platform/errors.h"
#include "platform/syncwait.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

namespace {

const QByteArray testPage = "<!doctype html><p>ad page</p>";

// A server whose connections never take the page, as when writing the response fails.
class BrokenServer : public AdPageServer {
public:
    using AdPageServer::AdPageServer;

protected:
    bool writePage(QTcpSocket *, const QHttpServerRequest &) override { return false; }
};

class BrokenHost : public DesktopAdHost {
public:
    using DesktopAdHost::DesktopAdHost;

protected:
    std::unique_ptr<AdPageServer> createServer() override { return std::make_unique<BrokenServer>(testPage); }
};

bool reachable(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

} // namespace

class TestAdServer : public QObject {
    Q_OBJECT

private slots:
    void pageFollowsItsLayout() {
        const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QString page = QString::fromUtf8(adPageHtml({key, QStringLiteral("ads.example.net")}));
        const QStringList inOrder = {
            "<!doctype html>",
            "<meta charset=\"utf-8\">",
            "<meta name=\"viewport\" content=\"width=320, initial-scale=1\">",
            "html, body { width: 320px; height: 50px; margin: 0; padding: 0; overflow: hidden; "
            "background: transparent; }",
            "<body>",
            "<script>atOptions = { 'key': '" + key +
                "', 'format': 'iframe', 'height': 50, 'width': 320, 'params': {} };</script>",
            "<script src=\"https://ads.example.net/" + key + "/invoke.js\"></script>",
            "<script>",
            "setInterval(check, 400);",
            "}, 12000);",
            "</body>",
        };
        QVERIFY(page.startsWith(inOrder.first()));
        qsizetype at = 0;
        for (const QString &part : inOrder) {
            const qsizetype found = page.indexOf(part, at);
            QVERIFY2(found >= 0, qPrintable(part));
            at = found + part.size();
        }
        QCOMPARE(page.count(QStringLiteral("<script")), 3);
    }

    void shippedPageKeepsTheRealTimings() {
        const QString page = QString::fromUtf8(adPageHtml(shippedAdPageSettings()));
        QVERIFY(page.contains(QStringLiteral("setInterval(check, 400);")));
        QVERIFY(page.contains(QStringLiteral("}, 12000);")));
    }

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
        QCOMPARE(DesktopAdHost::pageAddress(5123, 1700000000123).toString(),
                 QStringLiteral("http://127.0.0.1:5123/?refresh=1700000000123"));
    }

    void earlyCallsShareOneServer() {
        DesktopAdHost host(testPage);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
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
        const qint64 refresh = query.queryItemValue(QStringLiteral("refresh")).toLongLong();
        QVERIFY(refresh >= before && refresh <= after);
        QTest::qWait(5);
        QCOMPARE(waitForTask(host.pageUri()).port(), a.port());
    }

    void listensOnLoopbackOnly() {
        DesktopAdHost host(testPage);
        AdPageServer *server = waitForTask(host.start());
        QCOMPARE(server->servers().size(), 1);
        QCOMPARE(server->servers().first()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    }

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
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, QByteArray("body")));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->readAll(), testPage);
        QHash<QByteArray, QByteArray> headers;
        for (const auto &[name, value] : reply->rawHeaderPairs()) {
            headers.insert(name, value);
        }
        QCOMPARE(headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
        QCOMPARE(headers.value("cache-control"), QByteArray("no-store, no-cache, must-revalidate"));
        QCOMPARE(headers.value("Pragma"), QByteArray("no-cache"));
        QCOMPARE(headers.value("X-Content-Type-Options"), QByteArray("nosniff"));
    }

    void failedBindStaysFailed() {
        auto blocker = std::make_unique<QTcpServer>();
        QVERIFY(blocker->listen(QHostAddress::LocalHost));
        DesktopAdHost host(testPage, blocker->serverPort());
        QVERIFY_THROWS_EXCEPTION(PlatformError, waitForTask(host.pageUri()));
        blocker.reset();
        QVERIFY_THROWS_EXCEPTION(PlatformError, waitForTask(host.pageUri()));
    }

    void failedResponseClosesTheServer() {
        BrokenHost host(testPage);
        const QUrl address = waitForTask(host.pageUri());
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(address)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QTRY_VERIFY_WITH_TIMEOUT(!reachable(address.port()), 5000);
        QVERIFY_THROWS_EXCEPTION(Exception, waitForTask(host.pageUri()));
    }
};

QTEST_GUILESS_MAIN(TestAdServer)
#include "tst_adserver.moc"
