// SPDX-License-Identifier: GPL-3.0-or-later
#include "screentestcase.h"

#include "support/imagefixtures.h"

#include "support/testsupport.h"

#include <QDirIterator>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

// A new user's first minutes, with the real engine on tiny pictures: drop three images, pick
// "Photos" and 2x, upscale, compare, zoom, and make the window narrow and wide again.
class TestUserJourney : public ScreenTestCase {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(startScreens()); }
    void cleanupTestCase() { stopScreens(); }

    // One long test, because each step starts from what the one before left: the drop fills the
    // queue, model and scale are set before the run, and comparing needs its results. A failed
    // check ends the journey there.
    void dropUpscaleCompareZoomResize() {
        ScopedFakeDirectories directories;
        ScreenHarness &screen = *m_harness;
        QVERIFY2(screen.load(), qPrintable(screen.errors()));
        UpscalerHomeScreenState *workspace = screen.workspace;
        const QDir root(directories.root());

        // The drag events keep only a pointer to this data, so it has to outlive both of them.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(fixtures::writePicture(root.filePath("a.png"), {12, 12})),
                       QUrl::fromLocalFile(fixtures::writePicture(root.filePath("b.png"), {16, 10})),
                       QUrl::fromLocalFile(fixtures::writePicture(root.filePath("c.png"), {10, 14}))});
        const QPoint overPreview(900, 400);
        QDragEnterEvent enter(overPreview, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers at once, so the drop layer can be checked without waiting. Adding
        // the files takes longer and is awaited after the drop.
        QCoreApplication::sendEvent(&screen.view, &enter);
        QVERIFY(screen.find("dropLayer"));
        QDropEvent drop(overPreview, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&screen.view, &drop);
        QTRY_COMPARE(workspace->jobCount(), 3);
        QVERIFY(!screen.find("dropLayer"));

        // "Photos" from the drop-down, 2x on the slider.
        QQuickItem *combo = screen.find("modelCombo");
        screen.click(combo);
        QTest::qWait(300); // the list opens
        // The entry is hit by position, not looked up: 4 + 6 + 52 + 26 puts the click 88 px below
        // the combo's lower edge. A change to the list's layout has to be followed here.
        const QPointF secondEntry(combo->width() / 2, combo->height() + 4 + 6 + 52 + 26);
        QTest::mouseClick(&screen.view, Qt::LeftButton, {}, combo->mapToScene(secondEntry).toPoint());
        QTRY_COMPARE(workspace->model(), ModelType::standard);
        // While the list is still open it could take the click meant for the slider.
        QTest::qWait(400); // the list closes
        QQuickItem *slider = screen.find("scaleSlider");
        // The 2x stop lies one fifteenth of the track from its start. On a track 300 px wide that
        // is 20 px past the left padding, plus one pixel.
        const double atTwo = slider->property("leftPadding").toDouble() +
                             slider->property("availableWidth").toDouble() / 15.0 + 1;
        QTest::mouseClick(&screen.view, Qt::LeftButton, {},
                          slider->mapToScene({atTwo, slider->height() / 2}).toPoint());
        QCOMPARE(workspace->scale(), 2);
        // The first picture is the selected one: 12x12 doubled is 24x24.
        QCOMPARE(textOf(screen.find("resolutionText")), QStringLiteral("12x12 -> 24x24"));

        screen.click(screen.find("upscaleButton"));
        // The start is awaited first. Otherwise the next wait could pass at once, before the run
        // has begun. That one allows five minutes for the real engine.
        QTRY_VERIFY(workspace->isUpscaling());
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->isUpscaling(), 300000);
        QCOMPARE(textOf(screen.find("ribbonText")), QStringLiteral("3 of 3 complete"));
        QCOMPARE(screen.find("progressPill")->property("label").toString(),
                 QStringLiteral("3 of 3 complete"));
        QStringList saved;
        // Searched at any depth, so the check does not depend on the subfolder the results are
        // saved in.
        QDirIterator found(directories->downloads().value_or(QString()), {"*.png"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (found.hasNext()) {
            saved << QFileInfo(found.next()).fileName();
        }
        QCOMPARE(saved.size(), 3);

        // Compare the first one and zoom in.
        QQuickItem *strip = screen.find("queueStrip");
        // The strip may build its tiles late, so the tile is awaited before it is clicked.
        QTRY_VERIFY(tileAt(strip, 0));
        screen.click(tileAt(strip, 0));
        QTRY_VERIFY(screen.find("compareViewer"));
        QCOMPARE(textOf(screen.find("viewerTitle")), QStringLiteral("Before / After"));
        QTRY_VERIFY(screen.find("splitLine"));
        QQuickItem *area = screen.find("viewingArea");
        for (int i = 0; i < 10; ++i) {
            // An angle of 120 is one notch of a usual mouse wheel. Ten notches at the centre of
            // the area must bring the zoom above 5.
            QWheelEvent wheel(area->mapToScene(QPointF(area->width() / 2, area->height() / 2)), QPointF(),
                              QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QCoreApplication::sendEvent(&screen.view, &wheel);
        }
        QVERIFY(screen.find("compareViewer")->property("zoom").toDouble() > 5);
        // Zoomed in this far, each side of the comparison has a detail image of its own. They load
        // on their own time, so their status is awaited too.
        QTRY_COMPARE(screen.findAll("detailImage").size(), 2);
        for (QQuickItem *detail : screen.findAll("detailImage")) {
            QTRY_COMPARE(detail->property("status").toInt(), 1); // Image.Ready
        }
        QTest::keyClick(&screen.view, Qt::Key_Escape);
        QTRY_VERIFY(!screen.find("compareViewer"));

        // Across 900 and back: the narrow page offers sharing, the wide one the preview.
        screen.resize(880);
        QTRY_VERIFY(screen.find("shareButton"));
        QVERIFY(screen.find("shareButton")->isEnabled());
        QCOMPARE(textOf(screen.find("topBarSubtitle")), QStringLiteral("3/3 complete"));
        screen.resize(1400);
        QTRY_VERIFY(screen.find("previewSlider"));
        QTRY_VERIFY(screen.find("splitLine"));
    }
};

QTEST_MAIN(TestUserJourney)
#include "tst_userjourney.moc"
