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

// Takes the addresses that would go to the system browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    explicit UrlCatcher(QList<QUrl> *opened) : m_opened(opened) {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~UrlCatcher() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

public slots:
    void open(const QUrl &url) { m_opened->append(url); }

private:
    QList<QUrl> *m_opened;
};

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
