// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/errors.h"
#include "platform/syncwait.h"
#include "platform/windowmanager.h"
#include "support/fakehostwindow.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// The real window manager over an offscreen window: what the user sees of the start-up. And the
// one of a hosted app, over a host window that records what it is asked.
class TestWindowManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appliesTheOptionsThenRunsTheCallback() {
        QQuickWindow window;
        // The window starts maximised and smaller than the minimum size, so the checks below can
        // pass only if the options were really applied.
        window.resize(300, 200);
        window.setWindowStates(Qt::WindowMaximized);
        QuickWindowManager manager(&window);

        bool shownInCallback = false;
        waitForTask(manager.ensureInitialized());
        const WindowOptions options;
        // The callback holds references to locals of this test, so the test must not end before it
        // has run; the wait for shownInCallback sees to that.
        std::function<QCoro::Task<>()> callback = [&]() -> QCoro::Task<> {
            co_await manager.show();
            shownInCallback = window.isVisible();
        };
        waitForTask(manager.waitUntilReadyToShow(options, std::move(callback)));
        // The options are applied later, on the event loop: the caller never waits for them.
        QVERIFY(!window.isVisible());
        QTRY_VERIFY(shownInCallback);

        QVERIFY(window.flags() & Qt::FramelessWindowHint);
        QCOMPARE(window.size(), QSize(1280, 720));
        QCOMPARE(window.minimumSize(), QSize(960, 620));
        // The value reads as alpha, red, green, blue: FF is opaque, then 08, 08 and 0D.
        QCOMPARE(window.color(), QColor::fromRgba(0xFF08080D));
        QVERIFY(!(window.windowStates() & Qt::WindowMaximized));
    }

    void reportsMaximizeAndRestoreOnce() {
        QQuickWindow window;
        QuickWindowManager manager(&window);
        QSignalSpy maximized(&manager, &WindowManager::maximized);
        QSignalSpy unmaximized(&manager, &WindowManager::unmaximized);
        window.show();
        waitForTask(manager.maximize());
        // The state change may arrive through the event loop after the task has ended, so the
        // signal is polled for.
        QTRY_COMPARE(maximized.count(), 1);
        QVERIFY(manager.isMaximized());
        waitForTask(manager.unmaximize());
        QTRY_COMPARE(unmaximized.count(), 1);
        QVERIFY(!manager.isMaximized());
        // Checked again at the end, because restoring must not announce a second maximise.
        QCOMPARE(maximized.count(), 1);
    }

    // The set-up goes to the host's window, the one the user sees, in the order the app's
    // entry relies on: title bar, out of the maximised state, size, centre, minimum, colour.
    void hostedSetsUpTheHostWindowInOrder() {
        auto host = std::make_shared<FakeHostWindow>();
        host->maximized = true;
        host->displayList = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
                             {QRect(1920, 0, 2560, 1440), QRect(1920, 0, 2560, 1400)}};
        // On the second display; the host reports its outer size in its own (physical) pixels.
        host->pointerAt = QPoint(2000, 100);
        host->frame = QSize(1600, 900);
        HostedWindowManager manager(host);

        waitForTask(manager.ensureInitialized());
        const WindowOptions options;
        std::function<QCoro::Task<>()> callback = [&]() -> QCoro::Task<> {
            co_await manager.show();
            co_await manager.focus();
        };
        waitForTask(manager.waitUntilReadyToShow(options, std::move(callback)));
        QVERIFY(host->calls.isEmpty());
        QTRY_VERIFY(host->calls.contains("focus"));
        QCOMPARE(host->calls, QStringList({"hideTitleBar", "restore", "resize 1280x720", "move 2400,250",
                                           "minimumSize 960x620", "background #ff08080d", "show", "focus"}));
    }

    void hostedForwardsEachOperation_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("started");
        QTest::newRow("minimise") << "minimize" << QStringList{"minimize"} << true;
        QTest::newRow("maximise") << "maximize" << QStringList{"maximize"} << true;
        QTest::newRow("unmaximise") << "unmaximize" << QStringList{"restore"} << true;
        QTest::newRow("close") << "close" << QStringList{"close"} << true;
        QTest::newRow("move") << "startDragging" << QStringList{"startMove"} << true;
        QTest::newRow("move refused") << "startDragging refused" << QStringList{"startMove"} << false;
        // Left | Bottom.
        QTest::newRow("resize by a corner") << "startResizing" << QStringList{"startResize 10"} << true;
        QTest::newRow("resize by no edge") << "startResizing nowhere" << QStringList{} << false;
    }
    void hostedForwardsEachOperation() {
        QFETCH(QString, operation);
        QFETCH(QStringList, calls);
        QFETCH(bool, started);
        auto host = std::make_shared<FakeHostWindow>();
        host->canStart = !operation.endsWith("refused");
        HostedWindowManager manager(host);
        bool result = true;
        if (operation == "minimize") {
            waitForTask(manager.minimize());
        } else if (operation == "maximize") {
            waitForTask(manager.maximize());
        } else if (operation == "unmaximize") {
            host->maximized = true;
            waitForTask(manager.unmaximize());
        } else if (operation == "close") {
            waitForTask(manager.close());
        } else if (operation.startsWith("startDragging")) {
            result = manager.startDragging();
        } else if (operation == "startResizing") {
            result = manager.startResizing(Qt::LeftEdge | Qt::BottomEdge);
        } else {
            result = manager.startResizing({});
        }
        QCOMPARE(host->calls, calls);
        QCOMPARE(result, started);
    }

    // However the host's window changes (the buttons, a snap, the taskbar), the listeners hear
    // of entering and leaving the maximised state once each.
    void hostedFollowsTheHostWindowsState() {
        auto host = std::make_shared<FakeHostWindow>();
        auto manager = std::make_unique<HostedWindowManager>(host);
        QSignalSpy maximized(manager.get(), &WindowManager::maximized);
        QSignalSpy unmaximized(manager.get(), &WindowManager::unmaximized);

        host->setState(true, false);
        QCOMPARE(maximized.count(), 1);
        QVERIFY(manager->isMaximized());
        // Told again without a change of the maximised state: nothing more to say.
        host->listener();
        QCOMPARE(maximized.count(), 1);
        // Minimised from maximised, then restored to normal.
        host->setState(false, true);
        QCOMPARE(unmaximized.count(), 1);
        host->setState(false, false);
        QCOMPARE(unmaximized.count(), 1);
        QCOMPARE(maximized.count(), 1);

        // The host's window outlives the app's window manager: the listener goes with it.
        manager.reset();
        QVERIFY(!host->listener);
    }

    void hostedWithoutAHostWindowFailsToInitialise() {
        HostedWindowManager manager(nullptr);
        bool failed = false;
        try {
            waitForTask(manager.ensureInitialized());
        } catch (const PlatformError &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(!manager.isMaximized());
        QVERIFY(!manager.startDragging());
    }
};

QTEST_MAIN(TestWindowManager)
#include "tst_windowmanager.moc"
