#include "fakewindowmanager.h"

#include "platform/syncwait.h"
#include "screens/windowcontrols.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestWindowControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheWindowWhateverMaximisesIt() {
        FakeWindowManager window;
        WindowControls controls;
        controls.setManager(&window);
        QSignalSpy changed(&controls, &WindowControls::isMaximizedChanged);
        QVERIFY(!controls.isMaximized());
        QCOMPARE(controls.maximizeTooltip(), QStringLiteral("Maximize"));
        QCOMPARE(controls.maximizeIcon(), QStringLiteral("maximize"));

        window.setState(true); // e.g. a double click on the drag area, or the system
        QCOMPARE(changed.count(), 1);
        QCOMPARE(controls.maximizeTooltip(), QStringLiteral("Restore"));
        QCOMPARE(controls.maximizeIcon(), QStringLiteral("restore"));

        window.setState(false);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(controls.maximizeTooltip(), QStringLiteral("Maximize"));
    }

    void toggleMaximizesAndRestores_data() {
        QTest::addColumn<bool>("announces");
        QTest::newRow("window announces its state") << true;
        QTest::newRow("window keeps quiet") << false;
    }
    void toggleMaximizesAndRestores() {
        QFETCH(bool, announces);
        FakeWindowManager window;
        window.announces = announces;
        WindowControls controls;
        controls.setManager(&window);
        QSignalSpy changed(&controls, &WindowControls::isMaximizedChanged);

        waitForTask(controls.toggleMaximizeTask());
        QCOMPARE(window.calls, QStringList({"maximize"}));
        QVERIFY(controls.isMaximized());
        QCOMPARE(controls.maximizeTooltip(), QStringLiteral("Restore"));

        waitForTask(controls.toggleMaximizeTask());
        QCOMPARE(window.calls, QStringList({"maximize", "unmaximize"}));
        QVERIFY(!controls.isMaximized());
        QCOMPARE(controls.maximizeTooltip(), QStringLiteral("Maximize"));
        QCOMPARE(changed.count(), 2);
    }

    void controlsRemovedDuringAToggleAreLeftAlone() {
        FakeWindowManager window;
        window.holdMaximize = true;
        auto controls = std::make_unique<WindowControls>();
        controls->setManager(&window);
        controls->toggleMaximize();
        QCOMPARE(window.calls, QStringList({"maximize"}));
        controls.reset(); // the window became narrow: the buttons are gone
        window.release();
        QTRY_VERIFY(window.maximizedNow);
    }

    void doubleClickFlipsWithoutTouchingTheButtons() {
        FakeWindowManager window;
        window.announces = false;
        WindowControls controls;
        controls.setManager(&window);
        controls.flipMaximized();
        QTRY_COMPARE(window.calls, QStringList({"maximize"}));
        QVERIFY(!controls.isMaximized()); // only the window's own announcement changes the button
        controls.flipMaximized();
        QTRY_COMPARE(window.calls, QStringList({"maximize", "unmaximize"}));
    }

    void otherButtonsReachTheWindow() {
        FakeWindowManager window;
        WindowControls controls;
        controls.minimize(); // no window manager yet: nothing happens
        controls.setManager(&window);
        controls.minimize();
        controls.close();
        QVERIFY(controls.startSystemMove());
        window.canMove = false;
        QVERIFY(!controls.startSystemMove());
        QTRY_COMPARE(window.calls, QStringList({"minimize", "close", "move", "move"}));
    }
};

QTEST_GUILESS_MAIN(TestWindowControls)
#include "tst_windowcontrols.moc"
