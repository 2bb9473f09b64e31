// SPDX-License-Identifier: GPL-3.0-or-later
#include "ads/adslot.h"
#include "ads/adwebviewsupport.h"
#include "ads/desktopadhost.h"
#include "fakeadwebview.h"
#include "platform/errors.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Drives an ad slot through its life without a browser: it attaches, starts a web view, loads a
// page address, reacts to the page's messages, reloads on a timer and is removed. The fixture
// hands the slot a fake view and an address source, and the tests then steer the fake by making it
// fail or hold a step, post messages as the page would, and count loads and disposals. Because the
// slot works asynchronously, the tests spin the event loop until a state is reached, or for three
// refresh intervals to show that nothing more happens. The last tests check the rules for which
// addresses may load in the view or open in the browser, and a slot that has no ad settings.
constexpr int testRefreshMs = 40;

// One slot with a fake web view and a counting address source, reloading every 40 ms.
struct SlotFixture {
    // Shared with the slot through the factory, so a test can still read the load and dispose
    // counts after the slot has been removed or destroyed.
    std::shared_ptr<FakeAdWebView> view = std::make_shared<FakeAdWebView>();
    std::unique_ptr<AdSlot> slot = std::make_unique<AdSlot>();
    int addressRequests = 0;
    bool failAddress = false;
    int controllersMade = 0;

    // Both callbacks capture this, so a fixture must stay where it was built; a moved one would
    // leave them pointing at the old object. Everything is set before attach(), which sets off
    // their use.
    SlotFixture() {
        slot->setControllerFactory([this] {
            ++controllersMade;
            return view;
        });
        slot->setAddressSource([this]() -> QCoro::Task<QUrl> {
            // Counted before the failure check, so a failed request uses up a number too: if
            // request 2 throws, the next address says refresh=3. Load count and refresh number
            // therefore agree only while no request has failed.
            ++addressRequests;
            if (failAddress) {
                throw Exception(QStringLiteral("no server"));
            }
            co_return QUrl(QStringLiteral("http://127.0.0.1:1/?refresh=%1").arg(addressRequests));
        });
        slot->setRefreshInterval(testRefreshMs);
    }

    // Attaches and waits for the first page load to have been started.
    bool start() {
        // A load that is held counts as started, so this returns true even when holdLoad keeps the
        // page from finishing. It gives false if no load starts within 2 seconds.
        slot->attach();
        return QTest::qWaitFor([this] { return !view->loads.isEmpty(); }, 2000);
    }
};

} // namespace

// Qt Test runs the private slots as tests. One whose name ends in _data fills the table for the
// test of the same name, which then runs once per row, so such a pair must be renamed together.
class TestAdSlot : public QObject {
    Q_OBJECT

private slots:
    void collapsedUntilThePageReportsAnAd() {
        SlotFixture f;
        QVERIFY(f.start());
        QVERIFY(f.slot->hasController());
        QVERIFY(!f.slot->showing());
        QCOMPARE(f.slot->requestedWidth(), 0);
        QCOMPARE(f.slot->requestedHeight(), 0);
        QCOMPARE(f.view->loads.first().toString(), QStringLiteral("http://127.0.0.1:1/?refresh=1"));

        // Messages are matched exactly, case included; unknown text leaves the state as it was,
        // both here while collapsed and further down while showing.
        f.view->post(QStringLiteral("hello"));
        f.view->post(QStringLiteral("AD-VISIBLE"));
        QVERIFY(!f.slot->showing());

        f.view->post(QStringLiteral("ad-visible"));
        QVERIFY(f.slot->showing());
        QCOMPARE(f.slot->requestedWidth(), 320);
        QCOMPARE(f.slot->requestedHeight(), 50);

        f.view->post(QStringLiteral("something else"));
        QVERIFY(f.slot->showing());
        // An empty report collapses the slot but keeps its web view, so a later report from the
        // same page can show the banner again.
        f.view->post(QStringLiteral("ad-empty"));
        QVERIFY(!f.slot->showing());
        QVERIFY(f.slot->hasController());
        f.view->post(QStringLiteral("ad-visible"));
        QVERIFY(f.slot->showing());
    }

    void adVisibleTwiceChangesNothing() {
        SlotFixture f;
        QVERIFY(f.start());
        // The spies start while the slot is collapsed, so the first message accounts for the one
        // signal each and the repeat must add none.
        QSignalSpy showing(f.slot.get(), &AdSlot::showingChanged);
        QSignalSpy visible(f.slot.get(), &AdSlot::adVisibleChanged);
        f.view->post(QStringLiteral("ad-visible"));
        f.view->post(QStringLiteral("ad-visible"));
        QCOMPARE(showing.size(), 1);
        QCOMPARE(visible.size(), 1);
    }

    void reloadsKeepAShowingBanner() {
        SlotFixture f;
        QVERIFY(f.start());
        QVERIFY(f.slot->refreshTimerActive());
        f.view->post(QStringLiteral("ad-visible"));
        // Created after the banner is up, so any signal counted here would come from a reload.
        // Three loads mean the first page and at least two reloads, during which the banner must
        // not flicker.
        QSignalSpy showing(f.slot.get(), &AdSlot::showingChanged);
        QTRY_VERIFY_WITH_TIMEOUT(f.view->loads.size() >= 3, 2000);
        QVERIFY(f.slot->showing());
        QCOMPARE(showing.size(), 0);
        // Every reload asks for a fresh address.
        QCOMPARE(f.view->loads.last().toString(),
                 QStringLiteral("http://127.0.0.1:1/?refresh=%1").arg(f.view->loads.size()));
    }

    void failedReloadCollapsesAndTheNextTickTriesAgain_data() {
        QTest::addColumn<bool>("addressFails");
        QTest::newRow("server gives no address") << true;
        QTest::newRow("web view refuses the load") << false;
    }

    void failedReloadCollapsesAndTheNextTickTriesAgain() {
        QFETCH(bool, addressFails);
        SlotFixture f;
        QVERIFY(f.start());
        // Set after a good start, so it is a timed reload that fails, not the first load. One test
        // body covers both ways to fail.
        f.view->post(QStringLiteral("ad-visible"));
        (addressFails ? f.failAddress : f.view->failLoad) = true;
        QTRY_VERIFY_WITH_TIMEOUT(!f.slot->showing(), 2000);
        // The web view outlives the failure, which lets the next tick retry with it.
        QVERIFY(f.slot->hasController());
        f.failAddress = f.view->failLoad = false;
        const int loadsBefore = f.view->loads.size();
        // Asks for at least two further loads, for example from 2 to 4, to show that the timer
        // keeps running after the recovery instead of giving a single retry.
        QTRY_VERIFY_WITH_TIMEOUT(f.view->loads.size() > loadsBefore + 1, 2000);
        f.view->post(QStringLiteral("ad-visible"));
        QVERIFY(f.slot->showing());
    }

    // Unlike a failed reload, a failed start is final: the view is disposed of, no timer runs, and
    // three intervals (120 ms) bring no second controller. The address count of 0 shows that an
    // address is requested only after initialisation succeeds.
    void failedInitialisationLeavesTheSlotCollapsedForGood() {
        SlotFixture f;
        f.view->failInitialise = true;
        f.slot->attach();
        QTRY_COMPARE(f.view->disposeCount, 1);
        QVERIFY(!f.slot->hasController());
        QVERIFY(!f.slot->refreshTimerActive());
        f.view->post(QStringLiteral("ad-visible"));
        QVERIFY(!f.slot->showing());
        QTest::qWait(3 * testRefreshMs);
        QCOMPARE(f.view->loads.size(), 0);
        QCOMPARE(f.addressRequests, 0);
        QCOMPARE(f.controllersMade, 1);
    }

    void removedWhileInitialising_data() {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("removed") << false;
        QTest::newRow("destroyed") << true;
    }

    void removedWhileInitialising() {
        QFETCH(bool, destroyed);
        SlotFixture f;
        f.view->holdInitialise = true;
        f.slot->attach();
        if (destroyed) {
            f.slot.reset();
        } else {
            f.slot->remove();
        }
        // Disposal waits for the pending initialisation, so the count is still 0 here; it reaches
        // 1 once release() lets the initialisation finish, even if the slot itself is already
        // gone.
        QCOMPARE(f.view->disposeCount, 0);
        f.view->release();
        QTRY_COMPARE(f.view->disposeCount, 1);
        QTest::qWait(3 * testRefreshMs);
        QCOMPARE(f.view->loads.size(), 0);
        // After the destroyed row f.slot is null, so only the removed slot can be queried.
        if (!destroyed) {
            QVERIFY(!f.slot->hasController());
            QVERIFY(!f.slot->refreshTimerActive());
            f.view->post(QStringLiteral("ad-visible"));
            QVERIFY(!f.slot->showing());
        }
    }

    void removedWhileTheFirstPageLoads() {
        SlotFixture f;
        f.view->holdLoad = true;
        QVERIFY(f.start());
        f.slot->remove();
        // With initialisation done, removal disposes of the view at once, although a load is still
        // held. Finishing that load afterwards must not start the timer or a second load.
        QCOMPARE(f.view->disposeCount, 1);
        f.view->holdLoad = false;
        f.view->release();
        QTest::qWait(3 * testRefreshMs);
        QVERIFY(!f.slot->refreshTimerActive());
        QCOMPARE(f.view->loads.size(), 1);
        f.view->post(QStringLiteral("ad-visible"));
        QVERIFY(!f.slot->showing());
    }

    void removalStopsTheTimerAndDisposesOnce() {
        SlotFixture f;
        QVERIFY(f.start());
        f.view->post(QStringLiteral("ad-visible"));
        f.slot->remove();
        // A second remove() must do nothing, and neither may the destructor dispose again when the
        // slot is reset at the end.
        f.slot->remove();
        QVERIFY(!f.slot->refreshTimerActive());
        QCOMPARE(f.view->disposeCount, 1);
        const int loads = f.view->loads.size();
        f.view->post(QStringLiteral("ad-empty"));
        QTest::qWait(3 * testRefreshMs);
        QCOMPARE(f.view->loads.size(), loads);
        f.slot.reset();
        QCOMPARE(f.view->disposeCount, 1);
    }

    void twoSlotsLoadTheirOwnPagesFromOneServer() {
        // Declared before the fixtures so that it is destroyed after them: their address sources
        // hold a reference to it.
        DesktopAdHost host("<!doctype html>");
        SlotFixture first;
        SlotFixture second;
        for (SlotFixture *f : {&first, &second}) {
            f->slot->setAddressSource([&host] { return host.pageUri(); });
            // Replaces the 40 ms interval, which could add reloads to the first slot while the
            // second is starting and upset the exact load counts below.
            f->slot->setRefreshInterval(AdSlot::refreshIntervalMs);
        }
        QVERIFY(first.start());
        QVERIFY(second.start());
        QCOMPARE(first.view->loads.size(), 1);
        QCOMPARE(second.view->loads.size(), 1);
        // QUrl::port() gives -1 when an address names no port, so this makes sure that the
        // comparison after it is between two real ports.
        QVERIFY(first.view->loads.first().port() > 0);
        QCOMPARE(second.view->loads.first().port(), first.view->loads.first().port());
        first.view->post(QStringLiteral("ad-visible"));
        QVERIFY(first.slot->showing());
        QVERIFY(!second.slot->showing());
    }

    // Staying in the view and opening in the browser are separate questions, and both can be
    // answered no: a redirect without a click, or a clicked file: or javascript: address, goes
    // nowhere.
    void adLinksLeaveTheBannerOnlyWhenClicked_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<bool>("staysInView");
        QTest::addColumn<bool>("opensInBrowser");
        const QUrl page(QStringLiteral("http://127.0.0.1:4711/?refresh=1"));
        const QUrl advertiser(QStringLiteral("https://shop.example.com/offer"));
        QTest::newRow("the ad page itself") << page << true << false << true << false;
        QTest::newRow("the ad frame loading") << advertiser << false << false << true << false;
        QTest::newRow("clicked ad link") << advertiser << true << true << false << true;
        QTest::newRow("redirect by the page") << advertiser << true << false << false << false;
        QTest::newRow("local file") << QUrl(QStringLiteral("file:///etc/passwd")) << true << true << false
                                    << false;
        QTest::newRow("other scheme")
            << QUrl(QStringLiteral("javascript:alert(1)")) << true << true << false << false;
        QTest::newRow("loopback over https")
            << QUrl(QStringLiteral("https://127.0.0.1/")) << true << false << false << false;
    }

    void adLinksLeaveTheBannerOnlyWhenClicked() {
        QFETCH(QUrl, url);
        QFETCH(bool, mainFrame);
        QFETCH(bool, userInitiated);
        QFETCH(bool, staysInView);
        QFETCH(bool, opensInBrowser);
        // The page address must keep the port used in the data rows, 4711, or the row for the ad
        // page itself would no longer match.
        QCOMPARE(AdWebViewSupport::staysInView(url, mainFrame,
                                               QUrl(QStringLiteral("http://127.0.0.1:4711/?refresh=1"))),
                 staysInView);
        QCOMPARE(AdWebViewSupport::opensInBrowser(url, userInitiated), opensInBrowser);
    }

    // The main frame must match the page's scheme, host and port, while path and query are free:
    // port 4711 with /after stays, port 4712 does not. Hosts are compared as written, so localhost
    // differs from 127.0.0.1. Subframes are judged by the kind of address instead.
    void viewKeepsToItsServerAndFramesToWebPages_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<QUrl>("pageAddress");
        QTest::addColumn<bool>("staysInView");
        const QUrl page(QStringLiteral("http://127.0.0.1:4711/?refresh=1"));
        const auto row = [&](const char *name, const char *url, bool mainFrame, bool stays) {
            QTest::newRow(name) << QUrl(QString::fromUtf8(url)) << mainFrame << page << stays;
        };
        row("view: the page reloaded", "http://127.0.0.1:4711/?refresh=2", true, true);
        row("view: another path of the server", "http://127.0.0.1:4711/after", true, true);
        row("view: another loopback port", "http://127.0.0.1:4712/", true, false);
        row("view: loopback without a port", "http://127.0.0.1/", true, false);
        row("view: the port by another name", "http://localhost:4711/", true, false);
        row("view: the port over https", "https://127.0.0.1:4711/", true, false);
        // Written out because the row helper fills in the page address. With an empty one, even a
        // loopback address is refused.
        QTest::newRow("view: no page address given")
            << QUrl(QStringLiteral("http://127.0.0.1:4711/")) << true << QUrl() << false;
        row("frame: https page", "https://ads.example.net/frame?id=1", false, true);
        row("frame: http page", "http://ads.example.net/frame", false, true);
        row("frame: about:blank", "about:blank", false, true);
        row("frame: about:srcdoc", "about:srcdoc", false, true);
        row("frame: data", "data:text/html,<p>ad</p>", false, true);
        row("frame: blob", "blob:https://ads.example.net/0b9c1e5a-8a4e-4bd7-9a0e-3c1f2b7d6e55", false, true);
        row("frame: steam", "steam://run/570", false, false);
        row("frame: ms-msdt", "ms-msdt:-id PCWDiagnostic", false, false);
        row("frame: search-ms", "search-ms:query=setup&crumb=location:%5C%5Cexample.com%5Cshare", false,
            false);
        row("frame: mailto", "mailto:someone@example.com", false, false);
        row("frame: local file", "file:///etc/passwd", false, false);
        row("frame: javascript", "javascript:alert(1)", false, false);
        row("frame: other about page", "about:settings", false, false);
        // The scheme alone is not enough for a frame; a web address must also name a host.
        row("frame: http without a host", "http:///frame", false, false);
    }

    void viewKeepsToItsServerAndFramesToWebPages() {
        QFETCH(QUrl, url);
        QFETCH(bool, mainFrame);
        QFETCH(QUrl, pageAddress);
        QFETCH(bool, staysInView);
        QCOMPARE(AdWebViewSupport::staysInView(url, mainFrame, pageAddress), staysInView);
    }

    void noAdNetworkMakesNoWebView() {
        // The expectations below hold only for a build without ad settings, so other builds skip
        // the test.
        if (DesktopAdHost::enabled()) {
            QSKIP("this build has ad settings");
        }
        AdSlot slot;
        slot.attach();
        // Runs the event loop briefly, so that anything attach() might have queued gets its chance
        // before the checks.
        QTest::qWait(10);
        QVERIFY(!slot.hasController());
        QVERIFY(!slot.showing());
        QCOMPARE(slot.requestedWidth(), 0);
    }
};

// Supplies an application object and event loop, which the timers and waits need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestAdSlot)
#include "tst_adslot.moc"
