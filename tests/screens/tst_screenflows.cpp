// SPDX-License-Identifier: GPL-3.0-or-later
#include "screentestcase.h"

#include "support/imagefixtures.h"

#include "workspace/fakes.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QMimeData>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// What the screens set going in the workspace: runs, the compare viewer, drops, dialogs.
class TestScreenFlows : public ScreenTestCase {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(startScreens()); }
    void init() {
        QVERIFY2(m_harness->load(), qPrintable(m_harness->errors()));
        m_bridge = std::make_shared<FakeBridge>(m_dir.path());
        m_harness->workspace->setBridge(m_bridge);
        m_dialogs = std::make_shared<FakeDialogs>();
        m_share = std::make_shared<FakeShare>();
        FileDialogService::setInstance(m_dialogs);
        ShareService::setInstance(m_share);
    }
    void cleanup() {
        FileDialogService::setInstance(nullptr);
        ShareService::setInstance(nullptr);
    }
    void cleanupTestCase() { stopScreens(); }

    void duringARunTheInputsOfTheRunAreDisabled() {
        ScreenHarness &screen = *m_harness;
        UpscalerHomeScreenState *workspace = screen.workspace;
        const QStringList sources = queueThree(QStringLiteral("run"));
        Gate second;
        m_bridge->engineGates[sources[1]] = &second;

        screen.click(screen.find("upscaleButton"));
        QTRY_VERIFY(workspace->isUpscaling());
        QTRY_COMPARE(workspace->selectedIndex(), 1);
        QCOMPARE(textOf(screen.find("ribbonText")), QStringLiteral("Upscaling 2 of 3"));
        QVERIFY(screen.find("ribbonSpinner"));
        QVERIFY(screen.find("busyLayer"));
        for (const char *name : {"addImageButton", "batchAddButton", "modelCombo", "scaleSlider"}) {
            QVERIFY2(!screen.find(name)->isEnabled(), name);
        }
        // The button that started the run is the one that stops it.
        QVERIFY(screen.find("upscaleButton")->isEnabled());
        QCOMPARE(screen.find("upscaleButton")->property("text").toString(), QStringLiteral("Stop"));
        screen.click(screen.find("outputFolderLine"));
        QTest::qWait(50);
        QVERIFY(m_dialogs->calls.isEmpty()); // the folder line does not react either

        QQuickItem *strip = screen.find("queueStrip");
        QTRY_VERIFY(tileAt(strip, 1));
        QVERIFY(tileAt(strip, 1)->property("selected").toBool());
        // Removing is refused, and the remove buttons say so: dimmed, out of the Tab order and
        // described as unavailable to a screen reader; a click on one does nothing (it opens no
        // viewer either).
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY(tileAt(strip, i));
            QQuickItem *remove = tileAt(strip, i)->findChild<QQuickItem *>("removeButton");
            QVERIFY(!remove->isEnabled());
            QVERIFY(remove->opacity() < 0.5);
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(remove);
            QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Remove run-%1.png").arg(i + 1));
            QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Unavailable while upscaling"));
            QVERIFY(!accessible->state().focusable);
        }
        screen.click(tileAt(strip, 0)->findChild<QQuickItem *>("removeButton"));
        QTest::qWait(50);
        QCOMPARE(workspace->jobCount(), 3);
        QVERIFY(!screen.find("compareViewer"));
        // The tiles stay usable: a long press selects, a click compares.
        const QPoint first = screen.pointIn(tileAt(strip, 0), 0.5, 0.85);
        QTest::mousePress(&screen.view, Qt::LeftButton, {}, first);
        QTest::qWait(1000);
        QTest::mouseRelease(&screen.view, Qt::LeftButton, {}, first);
        QCOMPARE(workspace->selectedIndex(), 0);
        QVERIFY(!screen.find("compareViewer"));
        screen.click(tileAt(strip, 2));
        QTRY_VERIFY(screen.find("compareViewer"));
        QCOMPARE(workspace->selectedIndex(), 2);
        QTest::keyClick(&screen.view, Qt::Key_Escape);
        QTRY_VERIFY(!screen.find("compareViewer"));

        // Files dropped during the run are still taken, and the run picks them up.
        drop({QUrl::fromLocalFile(picture("run-4.png")), QUrl::fromLocalFile(picture("run-5.png"))});
        QTRY_COMPARE(workspace->jobCount(), 5);

        second.open();
        QTRY_VERIFY(!workspace->isUpscaling());
        QCOMPARE(textOf(screen.find("ribbonText")), QStringLiteral("5 of 5 complete"));
        QVERIFY(!screen.find("busyLayer"));
        for (const char *name :
             {"addImageButton", "batchAddButton", "modelCombo", "scaleSlider", "upscaleButton"}) {
            QVERIFY2(screen.find(name)->isEnabled(), name);
        }
        QCOMPARE(screen.find("upscaleButton")->property("text").toString(), QStringLiteral("Upscale"));
        QQuickItem *remove = tileAt(strip, 0)->findChild<QQuickItem *>("removeButton");
        QVERIFY(remove->isEnabled() && remove->opacity() == 1.0);
        QVERIFY(QAccessible::queryAccessibleInterface(remove)->text(QAccessible::Description).isEmpty());
        QVERIFY(QAccessible::queryAccessibleInterface(remove)->state().focusable);
        screen.click(remove);
        QCOMPARE(workspace->jobCount(), 4);
    }

    // "Stop" sits where "Upscale" was, at its size; pressing it ends the run at the job in
    // progress, and the controls come back.
    void stopEndsTheRunAtTheCurrentJob() {
        ScreenHarness &screen = *m_harness;
        UpscalerHomeScreenState *workspace = screen.workspace;
        const QStringList sources = queueThree(QStringLiteral("stop"));
        Gate never;
        m_bridge->engineGates[sources[1]] = &never;
        QQuickItem *button = screen.find("upscaleButton");
        const auto place = [button] {
            return QRectF(button->mapToScene(QPointF(0, 0)), button->size());
        };

        screen.click(button);
        QTRY_COMPARE(workspace->selectedIndex(), 1);
        QTRY_COMPARE(button->property("text").toString(), QStringLiteral("Stop"));
        const QRectF running = place();
        screen.click(button);

        QTRY_VERIFY(!workspace->isUpscaling());
        QCOMPARE(button->property("text").toString(), QStringLiteral("Upscale"));
        QTRY_COMPARE(place(), running);
        QVERIFY(button->isEnabled() && screen.find("scaleSlider")->isEnabled());
        QCOMPARE(workspace->jobs()->get(0)->state(), UpscaleJob::Done);
        QCOMPARE(workspace->jobs()->get(1)->state(), UpscaleJob::Stopped);
        QCOMPARE(workspace->jobs()->get(2)->state(), UpscaleJob::Pending);
        QCOMPARE(m_bridge->upscaleCalls.size(), 2);
        QQuickItem *strip = screen.find("queueStrip");
        QTRY_COMPARE(textOf(tileAt(strip, 1)->findChild<QQuickItem *>("targetSize")),
                     QStringLiteral("Stopped"));
        QVERIFY(!screen.find("busyLayer"));

        // Upscale again goes on with the stopped job and the next, counting the whole queue; the
        // saved one keeps its result.
        const QString saved = *workspace->jobs()->get(0)->outputPath();
        m_bridge->engineGates.clear();
        QStringList ribbon;
        m_bridge->onEngineStep = [&](const QString &) {
            ribbon << textOf(screen.find("ribbonText"));
        };
        screen.click(button);
        QTRY_VERIFY(!workspace->isUpscaling());
        QCOMPARE(ribbon, QStringList({"Upscaling 2 of 3", "Upscaling 3 of 3"}));
        QCOMPARE(m_bridge->upscaleCalls.size(), 4);
        QCOMPARE(*workspace->jobs()->get(0)->outputPath(), saved);
        QCOMPARE(textOf(screen.find("ribbonText")), QStringLiteral("3 of 3 complete"));
    }

    // With software rendering every frame costs the engine CPU time: while a run waits on its
    // engine, the window is drawn anew only when what it shows moves, not at the frame rate.
    void aWaitingRunDrawsOnlyWhenItsProgressMoves() {
        ScreenHarness &screen = *m_harness;
        UpscalerHomeScreenState *workspace = screen.workspace;
        const auto clock = std::make_shared<FakeClock>();
        workspace->setClock(clock);
        const QString first = fixtures::writePicture(m_dir.filePath("long-1.png"), QSize(1200, 900));
        workspace->jobs()->append({makeJob(first, 1200, 900), makeJob(picture("long-2.png"))});
        Gate engine;
        m_bridge->engineGates[first] = &engine;
        int frames = 0;
        QObject counting; // ends the counting with this test
        connect(&screen.view, &QQuickWindow::frameSwapped, &counting, [&frames] { ++frames; });

        screen.click(screen.find("upscaleButton"));
        QTRY_VERIFY(workspace->isUpscaling());
        QVERIFY(screen.find("ribbonSpinner"));
        QQuickItem *ring = screen.find("busyRing");
        QVERIFY(ring);
        QVERIFY2(settles(frames), "the window kept drawing while the run's progress stood still");
        frames = 0;
        QTest::qWait(1000);
        QCOMPARE(frames, 0);

        // Two seconds of the engine step: the bar creeps and the ring's bead steps, drawn in a
        // frame or two, then all is still again.
        const int paints = ring->property("paintCount").toInt();
        clock->advance(2000);
        QTRY_COMPARE(ring->property("paintCount").toInt(), paints + 1);
        QVERIFY(settles(frames));
        frames = 0;
        QTest::qWait(1000);
        QCOMPARE(frames, 0);

        // The compare viewer, zoomed in while its sharper part loads, comes to rest as well.
        screen.click(tileAt(screen.find("queueStrip"), 0));
        QQuickItem *viewer = nullptr;
        QTRY_VERIFY((viewer = screen.find("compareViewer")));
        QMetaObject::invokeMethod(viewer, "zoomAt", Q_ARG(QVariant, 3.0), Q_ARG(QVariant, 300.0),
                                  Q_ARG(QVariant, 300.0));
        QTRY_VERIFY(screen.find("detailImage"));
        QVERIFY2(settles(frames), "the compare viewer kept drawing");
        frames = 0;
        QTest::qWait(1000);
        QCOMPARE(frames, 0);
        QTest::keyClick(&screen.view, Qt::Key_Escape);
        QTRY_VERIFY(!screen.find("compareViewer"));

        engine.open();
        QTRY_VERIFY(!workspace->isUpscaling());
        QVERIFY(settles(frames));
    }

    // Shortcuts with Ctrl work wherever the focus is; plain keys go to the control in focus
    // first (the slider's arrows change the scale, not the selection) and to the screen when
    // no control takes them, also once a dialog or the viewer has closed.
    void keysReachTheScreenWhereverTheFocusIs() {
        ScreenHarness &screen = *m_harness;
        UpscalerHomeScreenState *workspace = screen.workspace;
        queueThree(QStringLiteral("keys"));
        workspace->selectJob(1);
        QQuickItem *slider = screen.find("scaleSlider");
        slider->forceActiveFocus();
        QTest::keyClick(&screen.view, Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE(m_dialogs->calls.size(), 1);
        QTest::keyClick(&screen.view, Qt::Key_Left);
        QCOMPARE(workspace->scale(), 3);
        QCOMPARE(workspace->selectedIndex(), 1);

        // With no control in focus the screen takes the keys: Right selects, Space compares,
        // Escape closes the viewer and the screen has the keys again.
        slider->setFocus(false);
        QTest::keyClick(&screen.view, Qt::Key_Right);
        QCOMPARE(workspace->selectedIndex(), 2);
        QTest::keyClick(&screen.view, Qt::Key_Space);
        QTRY_VERIFY(screen.find("compareViewer"));
        QTest::keyClick(&screen.view, Qt::Key_Escape);
        QTRY_VERIFY(!screen.find("compareViewer"));
        QTest::keyClick(&screen.view, Qt::Key_Left);
        QCOMPARE(workspace->selectedIndex(), 1);
        QTest::keyClick(&screen.view, Qt::Key_F1);
        QTRY_VERIFY(workspace->helpShown());
    }

    void aTileOpensTheViewerWhichEscapeCloses() {
        ScreenHarness &screen = *m_harness;
        UpscalerHomeScreenState *workspace = screen.workspace;
        const QString result = fixtures::writePicture(m_dir.filePath("viewer-result.png"), QSize(640, 480));
        auto plain = makeJob(picture("viewer-1.png"));
        auto done = makeJob(picture("viewer-2.png"));
        done->setOutputPath(result);
        workspace->jobs()->append({plain, done});
        QQuickItem *strip = nullptr;
        QTRY_VERIFY((strip = screen.find("queueStrip")) && tileAt(strip, 1));

        screen.click(tileAt(strip, 1));
        QTRY_VERIFY(screen.find("compareViewer"));
        QCOMPARE(workspace->selectedIndex(), 1);
        QCOMPARE(workspace->compareJob(), done.data());
        QCOMPARE(textOf(screen.find("viewerTitle")), QStringLiteral("Before / After"));

        // The split moved in the viewer is the one the preview shows afterwards.
        QQuickItem *slider = screen.find("viewerSlider");
        QTest::mouseClick(&screen.view, Qt::LeftButton, {}, screen.pointIn(slider, 0.3, 0.5));
        QVERIFY(qAbs(workspace->compareSplit() - 0.3) < 0.01);
        QTest::keyClick(&screen.view, Qt::Key_Escape);
        QTRY_VERIFY(!screen.find("compareViewer"));
        QVERIFY(!workspace->compareJob());
        QQuickItem *preview = screen.find("previewSlider");
        QTRY_COMPARE(screen.find("splitLine")->x(), workspace->compareSplit() * preview->width() - 1);

        // The other way out: its "Close" button.
        screen.click(tileAt(strip, 0));
        QTRY_VERIFY(screen.find("compareViewer"));
        QCOMPARE(textOf(screen.find("viewerTitle")), QStringLiteral("Original preview"));
        screen.click(screen.find("viewerCloseButton"));
        QTRY_VERIFY(!screen.find("compareViewer"));
        QVERIFY(!workspace->compareJob());
    }

    void droppedFilesAreAddedAfterTheHighlightClears() {
        ScreenHarness &screen = *m_harness;
        QSignalSpy dragging(screen.workspace, &UpscalerHomeScreenState::isDraggingChanged);
        drop({QUrl::fromLocalFile(picture("drop-1.png")), QUrl::fromLocalFile(m_dir.filePath("notes.txt")),
              QUrl::fromLocalFile(picture("drop-2.png"))});
        QCOMPARE(dragging.count(), 2); // on while over the window, off before the files go in
        QVERIFY(!screen.workspace->isDragging());
        QTRY_COMPARE(screen.workspace->jobCount(), 2);
        QCOMPARE(screen.workspace->selectedIndex(), 0);
    }

    // A folder dropped on the window fills the queue with its images; one with more images than
    // the limit asks first, and "Add all" adds them.
    void droppedFolderFillsTheQueue() {
        ScreenHarness &screen = *m_harness;
        for (const char *name : {"folder/a.png", "folder/sub/b.png", "folder/sub/c.png"}) {
            QDir().mkpath(QFileInfo(m_dir.filePath(name)).path());
            picture(name);
        }
        drop({QUrl::fromLocalFile(m_dir.filePath("folder/sub"))});
        QTRY_COMPARE(screen.workspace->jobCount(), 2);
        QTRY_COMPARE(screen.findAll("tileArea").size(), 2);

        screen.workspace->folderDrop()->setAskAbove(2);
        drop({QUrl::fromLocalFile(m_dir.filePath("folder"))});
        QTRY_VERIFY(screen.find("folderQuestionText"));
        QCOMPARE(textOf(screen.find("folderQuestionText")),
                 QStringLiteral("“folder” holds 3 images. Add them all to the queue?"));
        QCOMPARE(screen.workspace->jobCount(), 2);
        screen.click(screen.find("folderQuestionAddAll"));
        QTRY_COMPARE(screen.workspace->jobCount(), 5);
        QTRY_VERIFY(!screen.find("folderQuestionText"));

        drop({QUrl::fromLocalFile(m_dir.filePath("folder"))});
        QTRY_VERIFY(screen.find("folderQuestionText"));
        screen.click(screen.find("folderQuestionCancel"));
        QTRY_VERIFY(!screen.find("folderQuestionText"));
        QCOMPARE(screen.workspace->jobCount(), 5);
        screen.workspace->folderDrop()->setAskAbove(10000);
    }

    void buttonsReachTheirOperations() {
        ScreenHarness &screen = *m_harness;
        UpscalerHomeScreenState *workspace = screen.workspace;
        m_dialogs->file = FileReference::fromPath(picture("one.png"));
        m_dialogs->files = {FileReference::fromPath(picture("two.png")),
                            FileReference::fromPath(picture("three.png"))};
        m_dialogs->folder = m_dir.filePath("chosen");

        screen.click(screen.find("addImageButton"));
        QTRY_COMPARE(workspace->jobCount(), 1);
        screen.click(screen.find("batchAddButton"));
        QTRY_COMPARE(workspace->jobCount(), 3);
        screen.click(screen.find("outputFolderLine"));
        QTRY_COMPARE(textOf(screen.find("outputFolderText")), m_dir.filePath("chosen"));
        QCOMPARE(m_dialogs->calls.last().confirmButtonText, QStringLiteral("Use this folder"));

        // The narrow layout's share button, for the selected job's result only.
        workspace->jobs()->get(2)->setOutputPath(picture("three-result.png"));
        screen.resize(880);
        QTRY_VERIFY(screen.find("shareButton"));
        QVERIFY(!screen.find("shareButton")->isEnabled());
        workspace->selectJob(2);
        QTRY_VERIFY(screen.find("shareButton")->isEnabled());
        screen.click(screen.find("shareButton"));
        QTRY_COMPARE(m_share->calls.size(), 1);
        QCOMPARE(m_share->calls[0].paths, QStringList({picture("three-result.png")}));
    }

    void aFailedEngineSetUpIsToldAtTheFoot() {
        ScreenHarness &screen = *m_harness;
        screen.workspace->jobs()->append({makeJob(picture("notice.png"))});
        m_bridge->prepareFailure = QStringLiteral("Could not install the engine.");
        screen.click(screen.find("upscaleButton"));
        QTRY_VERIFY(screen.find("snackBar"));
        QCOMPARE(screen.find("snackBar")->property("text").toString(),
                 QStringLiteral("Engine failed: Exception: Could not install the engine."));
        QVERIFY(!screen.workspace->isUpscaling());
    }

private:
    QString picture(const QString &name) { return fixtures::writePicture(m_dir.filePath(name)); }

    // Three pictures <prefix>-1.png to -3.png queued as jobs; their paths.
    QStringList queueThree(const QString &prefix) {
        QStringList sources;
        for (int i = 1; i <= 3; ++i) {
            sources << picture(prefix + QLatin1Char('-') + QString::number(i) + QStringLiteral(".png"));
            m_harness->workspace->jobs()->append({makeJob(sources.back())});
        }
        return sources;
    }

    // Waits until no frame has been drawn for half a second; false when that does not happen
    // within ten seconds (something keeps animating).
    static bool settles(int &frames) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            const int before = frames;
            QTest::qWait(500);
            if (frames == before) {
                return true;
            }
        }
        return false;
    }

    // Files dragged in over the top bar and dropped there: the whole window takes them.
    void drop(const QList<QUrl> &urls) {
        QMimeData files;
        files.setUrls(urls);
        const QPoint at(300, 30);
        QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_harness->view, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_harness->view, &move);
        QDropEvent dropped(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_harness->view, &dropped);
    }

    std::shared_ptr<FakeBridge> m_bridge;
    std::shared_ptr<FakeDialogs> m_dialogs;
    std::shared_ptr<FakeShare> m_share;
};

QTEST_MAIN(TestScreenFlows)
#include "tst_screenflows.moc"
