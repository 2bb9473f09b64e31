// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/errors.h"
#include "platform/syncwait.h"
#include "platform/windowmanager.h"
#include "shell/appentry.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

namespace {

// Records what start-up asks of the window; can fail at set-up.
class FakeWindowManager : public WindowManager {
public:
    bool failInit = false;
    // Names of the calls in the order they came, which is what the tests compare. The calls with
    // empty bodies further down leave no trace here.
    QStringList calls;
    // Empty until the window is asked to get ready, so a test can tell "never asked" from default
    // options.
    std::optional<WindowOptions> options;
    std::function<QCoro::Task<>()> readyCallback;

    QCoro::Task<> ensureInitialized() override {
        // Logged before the throw, so a failed set-up still shows as "init". In a coroutine the
        // exception is kept in the task and comes out where that is awaited.
        calls << "init";
        if (failInit) {
            throw PlatformError("no window");
        }
        co_return;
    }
    QCoro::Task<> waitUntilReadyToShow(WindowOptions o, std::function<QCoro::Task<>()> cb) override {
        calls << "ready";
        options = o;
        // Stored and not called: the test decides when the window becomes ready, and can look at
        // what happened before that.
        readyCallback = std::move(cb);
        co_return;
    }
    QCoro::Task<> show() override {
        calls << "show";
        co_return;
    }
    QCoro::Task<> focus() override {
        calls << "focus";
        co_return;
    }
    // The rest only completes the interface; start-up is not expected to use it.
    QCoro::Task<> minimize() override { co_return; }
    QCoro::Task<> maximize() override { co_return; }
    QCoro::Task<> unmaximize() override { co_return; }
    bool isMaximized() const override { return false; }
    QCoro::Task<> close() override { co_return; }
    bool startDragging() override { return false; }
    bool startResizing(Qt::Edges) override { return false; }
};

} // namespace

// Covers start-up around the window: the app must start whether the window manager is slow,
// failing or absent, one service that fails must not take the others with it, and the first window
// position is worked out from the list of displays.
class TestAppEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsAppWithoutWaitingForTheWindow() {
        FakeWindowManager windowManager;
        int started = 0;
        waitForTask(runAppEntry(&windowManager, [&] { ++started; }));

        // The app has started although the ready callback has not run yet. "show" is still missing
        // from the calls below for the same reason.
        QCOMPARE(started, 1);
        QCOMPARE(windowManager.calls, QStringList({"init", "ready"}));
        QVERIFY(windowManager.options);
        QCOMPARE(windowManager.options->size, QSize(1280, 720));
        QCOMPARE(windowManager.options->minimumSize, QSize(960, 620));
        // The value is in ARGB order, so the leading FF makes the background fully opaque.
        QCOMPARE(windowManager.options->background.rgba(), 0xFF08080Du);
        QVERIFY(windowManager.options->hiddenTitleBar);
        QVERIFY(windowManager.options->centre);

        // Once the window is ready, it is shown and then focused.
        waitForTask(windowManager.readyCallback());
        QCOMPARE(windowManager.calls, QStringList({"init", "ready", "show", "focus"}));
    }

    void startsAppWhenTheWindowManagerFailsOrIsMissing() {
        FakeWindowManager failing;
        failing.failInit = true;
        int started = 0;
        waitForTask(runAppEntry(&failing, [&] { ++started; }));
        // A null manager is allowed: there is no window to set up, and the app starts all the
        // same.
        waitForTask(runAppEntry(nullptr, [&] { ++started; }));
        QCOMPARE(started, 2);
        // After the failed "init" there is no "ready": the rest of the window's set-up is skipped,
        // but not the start of the app.
        QCOMPARE(failing.calls, QStringList({"init"}));
    }

    void failingServiceRegistrationDoesNotStopTheOthers() {
        QStringList registered;
        const QStringList failed = registerPlatformServices({
            {"file dialog service",
             [&] {
                 registered << "dialogs";
             }},
            {"share service",
             [] {
                 throw PlatformError("missing plug-in");
             }},
            {"preferences store",
             [&] {
                 registered << "preferences";
             }},
        });
        // The name of the service that threw comes back to the caller, and the exception goes no
        // further. The third service is registered after that, so the loop went on.
        QCOMPARE(failed, QStringList({"share service"}));
        QCOMPARE(registered, QStringList({"dialogs", "preferences"}));
    }

    void centresOnTheDisplayUnderThePointer_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("expected");
        // Primary 1920x1080 with a 40 px task bar at the bottom; secondary 2560x1440 to its right.
        QTest::newRow("pointer on primary") << QPoint(100, 100) << QPoint(960 - 640, 520 - 360);
        // The centre of the usable area less half the window. Here x is 1920 + 1280 - 640 = 2560
        // and y is 1400 / 2 - 360 = 340; on the primary it is 960 - 640 = 320 and 520 - 360 = 160.
        QTest::newRow("pointer on secondary") << QPoint(2500, 700) << QPoint(1920 + 1280 - 640, 700 - 360);
        // The point lies on neither display, so the first one in the list is used.
        QTest::newRow("pointer nowhere falls back to primary") << QPoint(-500, -500) << QPoint(320, 160);
    }
    void centresOnTheDisplayUnderThePointer() {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, expected);
        // Each entry pairs the whole display with the part left free by a task bar. The window is
        // centred in the second, or y on the primary would be 540 - 360 = 180 and not 160.
        const QList<DisplayArea> displays{
            {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
            {QRect(1920, 0, 2560, 1440), QRect(1920, 0, 2560, 1400)},
        };
        QCOMPARE(centredWindowPosition(displays, pointer, QSize(1280, 720)), expected);
    }
};

QTEST_GUILESS_MAIN(TestAppEntry)
#include "tst_appentry.moc"
