// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakewindowmanager.h"

#include "platform/syncwait.h"
#include "screens/windowcontrols.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// Checks how the title bar buttons and the resize grips work with a window manager, here a fake
// that logs its calls and can keep quiet, hold a request or refuse a move. Requests go from the
// controls to the manager, and announcements come back and change the button's tooltip and icon. A
// toggle from the button updates it even if the window stays quiet, while a double click leaves
// that to the window. Tests declare the manager before the controls that point to it, so it
// outlives them.
class TestWindowControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheWindowWhateverMaximisesIt() {
        FakeWindowManager window;
        WindowControls controls;
        controls.setManager(&window);
        // Connected after setManager(), so that only later changes are counted.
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
        // Both rows expect the same outcome: the button must not depend on whether the window
        // reports back.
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

        // The task form can be waited for, so the call, the state and the tooltip can be checked
        // straight after it.
        waitForTask(controls.toggleMaximizeTask());
        QCOMPARE(window.calls, QStringList({"maximize"}));
        QVERIFY(controls.isMaximized());
        QCOMPARE(controls.maximizeTooltip(), QStringLiteral("Restore"));

        waitForTask(controls.toggleMaximizeTask());
        QCOMPARE(window.calls, QStringList({"maximize", "unmaximize"}));
        QVERIFY(!controls.isMaximized());
        QCOMPARE(controls.maximizeTooltip(), QStringLiteral("Maximize"));
        // Two toggles, two signals, in both rows. With an announcing window the state is learned
        // twice, from the announcement and from the toggle itself, but must be signalled once.
        QCOMPARE(changed.count(), 2);
    }

    void controlsRemovedDuringAToggleAreLeftAlone() {
        FakeWindowManager window;
        // The fake logs the call but leaves it unfinished until release(), which keeps the toggle
        // suspended halfway.
        window.holdMaximize = true;
        auto controls = std::make_unique<WindowControls>();
        controls->setManager(&window);
        // Started without waiting, unlike toggleMaximizeTask(): waiting here would never end, as
        // release() comes later.
        controls->toggleMaximize();
        QCOMPARE(window.calls, QStringList({"maximize"}));
        controls.reset(); // the window became narrow: the buttons are gone
        // The held call now finishes with the controls already destroyed, so whatever resumes must
        // not touch them. The window itself still ends up maximised.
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
        // The second flip must restore although the controls still say "not maximised", so the
        // choice has to come from the window's own state and not from isMaximized().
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
        // A refused move is still logged, hence "move" twice below. Only the returned value tells
        // the two apart.
        window.canMove = false;
        QVERIFY(!controls.startSystemMove());
        QTRY_COMPARE(window.calls, QStringList({"minimize", "close", "move", "move"}));
    }

    void gripsResizeByTheirEdges_data() {
        QTest::addColumn<QString>("grip");
        QTest::addColumn<int>("edges");
        QTest::addColumn<int>("cursor");
        // In a 1000 x 700 window: corners are 12 px squares, sides 6 px thick between them, so
        // the grips cover the window's border once.
        QTest::addColumn<QRectF>("area");
        // A side runs between two corners: 700 - 2 * 12 = 676 high here, and 1000 - 2 * 12 = 976
        // wide for top and bottom. The far sides start at 1000 - 6 = 994 and 700 - 6 = 694, the
        // far corners at 988 and 688.
        QTest::newRow("left") << "left" << int(Qt::LeftEdge) << int(Qt::SizeHorCursor)
                              << QRectF(0, 12, 6, 676);
        QTest::newRow("right") << "right" << int(Qt::RightEdge) << int(Qt::SizeHorCursor)
                               << QRectF(994, 12, 6, 676);
        QTest::newRow("top") << "top" << int(Qt::TopEdge) << int(Qt::SizeVerCursor) << QRectF(12, 0, 976, 6);
        QTest::newRow("bottom") << "bottom" << int(Qt::BottomEdge) << int(Qt::SizeVerCursor)
                                << QRectF(12, 694, 976, 6);
        // Opposite corners share a cursor: the F diagonal runs from top left to bottom right, the
        // B diagonal from top right to bottom left.
        QTest::newRow("topLeft") << "topLeft" << int(Qt::TopEdge | Qt::LeftEdge) << int(Qt::SizeFDiagCursor)
                                 << QRectF(0, 0, 12, 12);
        QTest::newRow("topRight") << "topRight" << int(Qt::TopEdge | Qt::RightEdge)
                                  << int(Qt::SizeBDiagCursor) << QRectF(988, 0, 12, 12);
        QTest::newRow("bottomLeft") << "bottomLeft" << int(Qt::BottomEdge | Qt::LeftEdge)
                                    << int(Qt::SizeBDiagCursor) << QRectF(0, 688, 12, 12);
        QTest::newRow("bottomRight") << "bottomRight" << int(Qt::BottomEdge | Qt::RightEdge)
                                     << int(Qt::SizeFDiagCursor) << QRectF(988, 688, 12, 12);
        // A name that is no grip gives no edges, the plain arrow and an empty area, so it can
        // neither be seen nor grabbed.
        QTest::newRow("unknown name") << "middle" << 0 << int(Qt::ArrowCursor) << QRectF();
    }
    void gripsResizeByTheirEdges() {
        QFETCH(QString, grip);
        QFETCH(int, edges);
        QFETCH(int, cursor);
        QFETCH(QRectF, area);
        FakeWindowManager window;
        WindowControls controls;
        QVERIFY(!controls.startSystemResize(grip)); // no window manager yet
        controls.setManager(&window);
        QCOMPARE(int(WindowControls::resizeEdges(grip)), edges);
        QCOMPARE(controls.resizeCursor(grip), cursor);
        QCOMPARE(controls.resizeGripRect(grip, 1000, 700), area);
        // With no edges there is nothing to resize: the call returns false, and the line below
        // checks that the window was not asked either.
        QCOMPARE(controls.startSystemResize(grip), edges != 0);
        QCOMPARE(window.resizes, edges ? QList<Qt::Edges>{Qt::Edges(edges)} : QList<Qt::Edges>{});
    }

    void gripsRestWhileMaximised() {
        FakeWindowManager window;
        WindowControls controls;
        controls.setManager(&window);
        QSignalSpy changed(&controls, &WindowControls::isMaximizedChanged);
        QVERIFY(controls.resizable());

        window.setState(true);
        QVERIFY(!controls.resizable());
        QCOMPARE(changed.count(), 1); // the grips' binding hears of it
        // Refused by the call itself and not just by hiding the grips, so a press that still gets
        // through has no effect.
        QVERIFY(!controls.startSystemResize(QStringLiteral("left")));

        window.setState(false);
        QVERIFY(controls.resizable());
        QVERIFY(controls.startSystemResize(QStringLiteral("bottomRight")));
        // Just one entry: the refused attempt from the left never reached the window.
        QCOMPARE(window.resizes, QList<Qt::Edges>{Qt::BottomEdge | Qt::RightEdge});

        // Maximised before these controls listened: the window's own answer still counts.
        FakeWindowManager maximisedEarlier;
        // Set directly and not through setState(), so nothing is announced and the controls cannot
        // have learned of it by signal. They have to ask the window when the resize starts.
        maximisedEarlier.maximizedNow = true;
        WindowControls late;
        late.setManager(&maximisedEarlier);
        QVERIFY(!late.startSystemResize(QStringLiteral("bottomRight")));
        QVERIFY(maximisedEarlier.resizes.isEmpty());
    }
};

// The window is a fake and the cursors are compared as plain numbers, so no GUI application is
// needed.
QTEST_GUILESS_MAIN(TestWindowControls)
#include "tst_windowcontrols.moc"
