// SPDX-License-Identifier: GPL-3.0-or-later
// The ad page's reporter and the slot's web view, run in Qt WebEngine. Pages use short
// timings (50 ms checks, 1000 ms deadline) so the cases stay quick; the shipped timings are
// checked on the page text in tst_adserver.
#include "ads/admessagebridge.h"
#include "ads/adpage.h"
#include "ads/adslot.h"
#include "ads/adwebviewsupport.h"
#include "ads/desktopadhost.h"
#include "ads/quickadwebviewcontroller.h"
#include "platform/syncwait.h"
#include "screens/screensetup.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtWebEngineQuick>

namespace {

constexpr int deadlineMs = 1000;

// The page with a test script that adds an iframe of the given size after the given time
// (none when the time is negative). The network script points at a closed local port, so it
// fails at once, as it does without a network.
QByteArray testPage(int frameAtMs = -1, int frameWidth = 320, int frameHeight = 50) {
    QByteArray page = adPageHtml(
        {QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("127.0.0.1:1"), 50, deadlineMs});
    if (frameAtMs >= 0) {
        const QString addFrame = QStringLiteral("<script>setTimeout(function () {"
                                                "var f = document.createElement('iframe');"
                                                "f.style.border = '0'; f.style.width = '%1px'; "
                                                "f.style.height = '%2px';"
                                                "document.body.appendChild(f); }, %3);</script>\n</body>")
                                     .arg(frameWidth)
                                     .arg(frameHeight)
                                     .arg(frameAtMs);
        page.replace("</body>", addFrame.toUtf8());
    }
    return page;
}

// A page that keeps its script errors.
class WatchedPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList scriptErrors;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &) override {
        if (level == ErrorMessageLevel) {
            scriptErrors.append(QStringLiteral("%1 (line %2)").arg(message).arg(line));
        }
    }
};

QWebEngineScript documentCreationScript(const QString &name) {
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    return script;
}

// Loads the page from a loopback server into a page that has, when asked, the same channel and
// scripts as the slot's web view; keeps every message that reaches the bridge.
struct PageRun {
    QWebEngineProfile profile;
    WatchedPage page{&profile};
    QWebChannel channel;
    AdMessageBridge bridge;
    DesktopAdHost host;
    QStringList messages;

    PageRun(QByteArray html, bool withBridge) : host(std::move(html)) {
        QObject::connect(&bridge, &AdMessageBridge::messagePosted, &bridge,
                         [this](const QString &message) { messages.append(message); });
        if (withBridge) {
            channel.registerObject(AdWebViewSupport::bridgeName(), &bridge);
            page.setWebChannel(&channel);
            QWebEngineScript library = documentCreationScript(QStringLiteral("qwebchannel"));
            library.setSourceUrl(QUrl(QStringLiteral("qrc:/qtwebchannel/qwebchannel.js")));
            QWebEngineScript shim = documentCreationScript(QStringLiteral("corvane-ad-bridge"));
            shim.setSourceCode(AdWebViewSupport::bridgeScript());
            page.scripts().insert(library);
            page.scripts().insert(shim);
        }
    }

    bool load() {
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.load(waitForTask(host.pageUri()));
        return loaded.wait(10000) && loaded.first().first().toBool();
    }
};

// AdReserve.qml in a window. This build has no ad settings, so the test hands the slot the real
// web view (or another view file) and a page that adds an ad frame after 200 ms.
struct ReserveRun {
    QQmlEngine engine;
    QQuickWindow window;
    QQmlComponent component{&engine};
    DesktopAdHost host;
    QPointer<QQuickItem> reserve;
    AdSlot *slot = nullptr;
    int addressRequests = 0;

    explicit ReserveRun(QByteArray page = testPage(200)) : host(std::move(page)) {
        // The module's own file, with the module's types and theme.
        prepareScreenEngine(engine, nullptr);
        component.loadUrl(screenUrl(QStringLiteral("AdReserve.qml")));
    }
    ~ReserveRun() { delete reserve; }

    bool create(QUrl viewSource = {}) {
        window.resize(400, 200);
        window.show();
        reserve = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        if (!reserve) {
            return false;
        }
        reserve->setParentItem(window.contentItem());
        slot = reserve->findChild<AdSlot *>(QStringLiteral("adSlot"));
        if (!slot) {
            return false;
        }
        AdSlot *adSlot = slot;
        slot->setControllerFactory([adSlot, viewSource] {
            const QUrl source = viewSource.isEmpty() ? adSlot->property("viewSource").toUrl() : viewSource;
            return std::make_shared<QuickAdWebViewController>(
                source, adSlot->property("viewParent").value<QQuickItem *>());
        });
        slot->setAddressSource([this] {
            ++addressRequests;
            return host.pageUri();
        });
        component.completeCreate();
        return true;
    }

    QQuickItem *viewParent() const { return slot->property("viewParent").value<QQuickItem *>(); }
};

// Takes the addresses that would go to the system browser or, for other schemes, to whatever
// program the system has for them.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    explicit UrlCatcher(QList<QUrl> *opened,
                        QStringList schemes = {QStringLiteral("http"), QStringLiteral("https")})
        : m_opened(opened), m_schemes(std::move(schemes)) {
        for (const QString &scheme : std::as_const(m_schemes)) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~UrlCatcher() override {
        for (const QString &scheme : std::as_const(m_schemes)) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

public slots:
    void open(const QUrl &url) { m_opened->append(url); }

private:
    QList<QUrl> *m_opened;
    QStringList m_schemes;
};

// The ad page with a long deadline and a frame from another origin (the other server's page).
// The frame stays 1 px until its page has loaded and says so; then it grows to the banner's size,
// so a slot that shows the banner has a frame ready for clicks.
QByteArray pageWithFrameFrom(const QUrl &frameAddress) {
    QByteArray page = adPageHtml(
        {QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("127.0.0.1:1"), 50, 20000});
    const QString addFrame = QStringLiteral("<script>var frame = document.createElement('iframe');"
                                            "frame.style.border = '0'; frame.style.display = 'block';"
                                            "frame.style.width = '1px'; frame.style.height = '1px';"
                                            "frame.src = '%1';"
                                            "window.addEventListener('message', function (event) {"
                                            "  if (event.data !== 'frame-ready') return;"
                                            "  frame.style.width = '320px'; frame.style.height = '50px'; });"
                                            "document.body.appendChild(frame);</script>\n</body>")
                                 .arg(frameAddress.toString());
    page.replace("</body>", addFrame.toUtf8());
    return page;
}

// A frame page of two links side by side, each 160 x 50 px: on the left the given address, on
// the right an advertiser's page in a new window.
QByteArray twoLinkFrame(const QString &left) {
    return QStringLiteral("<!doctype html><html><body style=\"margin: 0\">"
                          "<a href=\"%1\" style=\"position: absolute; left: 0; top: 0; width: 160px; "
                          "height: 50px\"></a>"
                          "<a href=\"https://shop.example.com/offer\" target=\"_blank\" "
                          "style=\"position: absolute; left: 160px; top: 0; width: 160px; height: 50px\"></a>"
                          "<script>parent.postMessage('frame-ready', '*');</script>"
                          "</body></html>")
        .arg(left)
        .toUtf8();
}

} // namespace

class TestAdWebView : public QObject {
    Q_OBJECT

private slots:
    void reporterPostsOneMessage_data() {
        QTest::addColumn<int>("frameAtMs");
        QTest::addColumn<int>("frameWidth");
        QTest::addColumn<int>("frameHeight");
        QTest::addColumn<QString>("message");
        QTest::newRow("no frame") << -1 << 320 << 50 << "ad-empty";
        QTest::newRow("frame before the deadline") << 300 << 320 << 50 << "ad-visible";
        QTest::newRow("frame after the deadline") << deadlineMs + 300 << 320 << 50 << "ad-empty";
        QTest::newRow("frame 1 px wide") << 100 << 1 << 50 << "ad-empty";
        QTest::newRow("frame 1 px tall") << 100 << 320 << 1 << "ad-empty";
        QTest::newRow("frame 2 x 2 px") << 100 << 2 << 2 << "ad-visible";
    }

    void reporterPostsOneMessage() {
        QFETCH(int, frameAtMs);
        QFETCH(int, frameWidth);
        QFETCH(int, frameHeight);
        QFETCH(QString, message);
        PageRun run(testPage(frameAtMs, frameWidth, frameHeight), true);
        QVERIFY(run.load());
        QTRY_VERIFY_WITH_TIMEOUT(!run.messages.isEmpty(), 5000);
        // Long enough for a late frame, the deadline and a few more checks to have passed.
        QTest::qWait(deadlineMs / 2 + 300);
        QCOMPARE(run.messages, QStringList{message});
        QCOMPARE(run.page.scriptErrors, QStringList());
    }

    void withoutAHostChannelThePagePostsNothingAndRaisesNoError() {
        PageRun run(testPage(300), false);
        QVERIFY(run.load());
        QTest::qWait(deadlineMs + 500);
        QCOMPARE(run.messages, QStringList());
        QCOMPARE(run.page.scriptErrors, QStringList());
    }

    void otherMessagesStopAtTheBridge() {
        PageRun run(testPage(), true);
        QVERIFY(run.load());
        run.page.runJavaScript(QStringLiteral("window.chrome.webview.postMessage('hello');"
                                              "window.chrome.webview.postMessage({ text: 'ad-visible' });"));
        QTRY_VERIFY_WITH_TIMEOUT(!run.messages.isEmpty(), 5000);
        QCOMPARE(run.messages, QStringList{QStringLiteral("ad-empty")});
    }

    void slotShowsTheBannerOnceThePageFindsAnAd() {
        ReserveRun run;
        QVERIFY2(run.create(), qPrintable(run.component.errorString()));
        QCOMPARE(run.reserve->implicitWidth(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(run.slot->showing(), 10000);
        QCOMPARE(run.reserve->implicitWidth(), 320.0);
        QCOMPARE(run.reserve->implicitHeight(), 50.0);

        const QList<QQuickItem *> views = run.viewParent()->childItems();
        QCOMPARE(views.size(), 1);
        QPointer<QQuickItem> view = views.first();
        delete run.reserve;
        QTRY_VERIFY(view.isNull());
    }

    void pageCannotLeaveTheBannerOnItsOwn() {
        QList<QUrl> opened;
        UrlCatcher catcher(&opened);
        // The page opens a pop-up and then sends the whole view elsewhere, neither on a click.
        const QString script = QStringLiteral("<script>setTimeout(function () {"
                                              "window.open('https://popup.example.com/');"
                                              "location.href = 'https://elsewhere.example.com/'; }, 100);"
                                              "</script>\n</body>");
        QByteArray page = testPage(200);
        page.replace("</body>", script.toUtf8());
        ReserveRun run(page);
        QVERIFY2(run.create(), qPrintable(run.component.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(run.slot->showing(), 10000);
        QQuickItem *view = run.viewParent()->childItems().value(0);
        QVERIFY(view);
        QTest::qWait(300);
        QCOMPARE(view->property("url").toUrl().host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(opened, QList<QUrl>());
    }

    void adFrameOpensNothingButWebPages_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("steam") << "steam://run/570";
        QTest::newRow("ms-msdt") << "ms-msdt:-id PCWDiagnostic";
        QTest::newRow("search-ms") << "search-ms:query=setup&crumb=location:%5C%5Cexample.com%5Cshare";
    }

    void adFrameOpensNothingButWebPages() {
        QFETCH(QString, link);
        QList<QUrl> opened;
        UrlCatcher catcher(&opened, {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("steam"),
                                     QStringLiteral("ms-msdt"), QStringLiteral("search-ms")});
        // Another port is another origin: the frame is cross-origin, as an ad network's frame is.
        DesktopAdHost frameHost(twoLinkFrame(link));
        const QUrl frameAddress = waitForTask(frameHost.pageUri());
        ReserveRun run(pageWithFrameFrom(frameAddress));
        QVERIFY2(run.create(), qPrintable(run.component.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(run.slot->showing(), 10000);

        // Real clicks, so the frame has a user gesture. The advertiser's link, clicked until it
        // opens, shows that clicks reach the frame; clicked once more after the link under test,
        // it shows that this click has been dealt with.
        const QPoint linkUnderTest(80, 25);
        const QPoint advertiserLink(240, 25);
        for (int i = 0; i < 50; ++i) {
            QTest::mouseClick(&run.window, Qt::LeftButton, {}, advertiserLink);
            if (QTest::qWaitFor([&] { return !opened.isEmpty(); }, 200)) {
                break;
            }
        }
        QVERIFY(!opened.isEmpty());
        const qsizetype openedBefore = opened.size();
        QTest::mouseClick(&run.window, Qt::LeftButton, {}, linkUnderTest);
        QTest::mouseClick(&run.window, Qt::LeftButton, {}, advertiserLink);
        QTRY_VERIFY_WITH_TIMEOUT(opened.size() > openedBefore, 5000);
        for (const QUrl &url : std::as_const(opened)) {
            QCOMPARE(url, QUrl(QStringLiteral("https://shop.example.com/offer")));
        }
    }

    void pageCannotMoveToAnotherLocalService() {
        DesktopAdHost otherService(QByteArray("<!doctype html><p>another local service</p>"));
        const QUrl otherAddress = waitForTask(otherService.pageUri());
        // The page first tries the other service, then, if it is still there, a path of its own
        // server, which it may load; its copy there does nothing more.
        const QString script =
            QStringLiteral("<script>if (location.pathname === '/') setTimeout(function () {"
                           "location.href = '%1';"
                           "setTimeout(function () { location.href = '/after'; }, 300);"
                           "}, 100);</script>\n</body>")
                .arg(otherAddress.toString());
        QByteArray page = testPage(200);
        page.replace("</body>", script.toUtf8());
        ReserveRun run(page);
        QVERIFY2(run.create(), qPrintable(run.component.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(run.slot->hasController(), 10000);
        QQuickItem *view = run.viewParent()->childItems().value(0);
        QVERIFY(view);
        const int pagePort = waitForTask(run.host.pageUri()).port();
        const auto current = [view] {
            return view->property("url").toUrl();
        };
        QTRY_VERIFY_WITH_TIMEOUT(current().path() == QStringLiteral("/after") || current().port() != pagePort,
                                 10000);
        QCOMPARE(current().port(), pagePort);
        QCOMPARE(current().host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(current().path(), QStringLiteral("/after"));
    }

    void slotWithoutAWebViewRuntimeStaysCollapsed() {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("NoWebView.qml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\nimport NoSuchWebEngine\nItem {}\n");
        file.close();
        ReserveRun run;
        QVERIFY2(run.create(QUrl::fromLocalFile(file.fileName())), qPrintable(run.component.errorString()));
        QTest::qWait(1500);
        QVERIFY(!run.slot->hasController());
        QCOMPARE(run.reserve->implicitWidth(), 0.0);
        QCOMPARE(run.reserve->implicitHeight(), 0.0);
        QVERIFY(run.viewParent()->childItems().isEmpty());
        QCOMPARE(run.addressRequests, 0);
    }
};

int main(int argc, char **argv) {
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    TestAdWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_adwebview.moc"
