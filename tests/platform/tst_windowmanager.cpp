// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/syncwait.h"
#include "platform/windowmanager.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// The real window manager over an offscreen window: what the user sees of the start-up.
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
};

QTEST_MAIN(TestWindowManager)
#include "tst_windowmanager.moc"
