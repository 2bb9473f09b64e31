// SPDX-License-Identifier: GPL-3.0-or-later
#include "screentestcase.h"

#include "platform/syncwait.h"
#include "support/imagefixtures.h"

#include <QAccessible>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <set>

namespace {

// Searches all descendants by object name. A null item gives null, so lookups can be nested, as in
// childNamed(tileAt(strip, 0), "removeButton"); a caller that uses the result directly needs the
// child to exist.
QQuickItem *childNamed(QQuickItem *item, const QString &name) {
    return item ? item->findChild<QQuickItem *>(name) : nullptr;
}

// Presses Tab until the keyboard is on the item; false if a round of the window never gets there.
bool tabTo(ScreenHarness &screen, QQuickItem *target) {
    // A null target ends the loop before any key is sent. Focus is tested before each Tab, so an
    // item that already has it returns true with no key press.
    for (int i = 0; target && i < 80; ++i) {
        if (screen.view.activeFocusItem() == target) {
            return true;
        }
        // Tab moves on from wherever the focus is, so a second call in one test continues from the
        // item the first call reached.
        QTest::keyClick(&screen.view, Qt::Key_Tab);
    }
    return false;
}

// Whether the item shows that the keyboard is on it.
bool showsFocus(QQuickItem *item) {
    // isVisible() also takes the parents into account: a ring inside a hidden parent counts as not
    // shown, and so does an item with no ring at all.
    QQuickItem *ring = childNamed(item, "focusRing");
    return ring && ring->isVisible();
}

} // namespace

// The home screen as a user sees it, built from a workspace filled with test data.
class TestHomeScreen : public ScreenTestCase {
    Q_OBJECT
private Q_SLOTS:
    // If this fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(startScreens()); }
    // Runs before every test function and every data row. The tests rely on the state it leaves: a
    // 1400 x 900 window, an empty queue, scale 4 and the split at 0.5. When loading fails, the
    // harness's error text becomes the failure message.
    void init() { QVERIFY2(m_harness->load(), qPrintable(m_harness->errors())); }
    void cleanupTestCase() { stopScreens(); }

    // Tests both sides of the limit: 900 is still wide, 899 is already narrow. Each half also
    // checks that the other layout's items are gone, so having both layouts at once would fail.
    void layoutSwitchesAt900() {
        ScreenHarness &screen = *m_harness;
        QVERIFY(screen.workspace);

        screen.resize(900);
        // The switch may need a few turns of the event loop, so the first check retries. The plain
        // checks after it don't wait: those items have to come and go together with their layout.
        QTRY_VERIFY(screen.find("wideLayout"));
        QVERIFY(!screen.find("narrowLayout"));
        QVERIFY(screen.find("minimizeButton"));
        QVERIFY(screen.find("dragArea"));
        QVERIFY(screen.find("previewPanel"));
        QVERIFY(!screen.find("shareButton")); // sharing is for the narrow layout only

        screen.resize(899);
        QTRY_VERIFY(screen.find("narrowLayout"));
        QVERIFY(!screen.find("wideLayout"));
        QVERIFY(!screen.find("minimizeButton"));
        QVERIFY(!screen.find("dragArea"));
        QVERIFY(!screen.find("previewPanel"));
        QVERIFY(screen.find("shareButton"));
    }

    // Adds no job, so it depends on init() giving a workspace with nothing in the queue.
    void emptyQueue() {
        ScreenHarness &screen = *m_harness;
        QVERIFY(screen.find("emptyQueue"));
        QVERIFY(!screen.find("queueStrip"));
        QVERIFY(screen.find("emptyPreview"));
        QCOMPARE(textOf(screen.find("progressPill")), QStringLiteral("No images"));
        QCOMPARE(textOf(screen.find("ribbonText")), QStringLiteral("Choose Anime or Photo, then add images"));
        QCOMPARE(textOf(screen.find("resolutionText")), QStringLiteral("No image"));
        QCOMPARE(textOf(screen.find("estimateText")), QStringLiteral("Select image"));
        QCOMPARE(textOf(screen.find("outputFolderText")), QStringLiteral("Downloads / Upscaled Images"));
        QVERIFY(!screen.find("upscaleButton")->isEnabled());
        QVERIFY(screen.find("addImageButton")->isEnabled());

        // 880 is below the limit of 900, so this switches to the narrow layout, the only one that
        // has a share button to check.
        screen.resize(880);
        QTRY_COMPARE(textOf(screen.find("topBarSubtitle")), QStringLiteral("No images added"));
        QVERIFY(!screen.find("shareButton")->isEnabled());
    }

    void countsInTopBarAndRibbon() {
        ScreenHarness &screen = *m_harness;
        const QString source = fixtures::writePicture(m_dir.filePath("count.png"));
        QList<QSharedPointer<UpscaleJob>> jobs;
        for (int i = 0; i < 5; ++i) {
            jobs << makeJob(source);
        }
        // An output path is enough for a job to count as complete, and the source file serves as
        // one that exists. Jobs 1 and 3 of the five have it, which gives "2 of 5".
        jobs[1]->setOutputPath(source);
        jobs[3]->setOutputPath(source);
        screen.workspace->jobs()->append(jobs);

        QTRY_VERIFY(screen.find("queueStrip"));
        QCOMPARE(textOf(screen.find("progressPill")), QStringLiteral("2 of 5 complete"));
        // In the wide layout the subtitle is a fixed text and the pill holds the count; the
        // subtitle shows the count only once the layout is narrow, below.
        QCOMPARE(textOf(screen.find("topBarSubtitle")), QStringLiteral("Private, on-device AI upscaling"));
        QCOMPARE(textOf(screen.find("ribbonText")), QStringLiteral("2 of 5 complete"));
        QVERIFY(screen.find("ribbonBolt"));
        QVERIFY(!screen.find("ribbonSpinner"));
        QVERIFY(screen.find("upscaleButton")->isEnabled());

        screen.resize(880);
        QTRY_COMPARE(textOf(screen.find("topBarSubtitle")), QStringLiteral("2/5 complete"));
    }

    // Four jobs cover how state maps to icon and bar: 0.4 stays 0.4, a finished job is at 1.0, a
    // failed one drops from 0.7 to 0.0, and 1.6 is cut to 1.0.
    void tilesShowEachJobsState() {
        ScreenHarness &screen = *m_harness;
        const QString source = fixtures::writePicture(m_dir.filePath("tiles.png"));
        auto waiting = makeJob(source, 1920, 1080);
        waiting->setProgress(0.4);
        auto done = makeJob(source);
        done->setOutputPath(source);
        done->setProgress(1.0);
        auto failed = makeJob(source);
        failed->setProgress(0.7);
        failed->setError(QStringLiteral("Exception: Could not resize Windows output."));
        auto overshoot = makeJob(source);
        overshoot->setProgress(1.6);
        screen.workspace->jobs()->append({waiting, done, failed, overshoot});
        QQuickItem *strip = nullptr;
        // The assignment is inside the macro because the expression runs again at each retry;
        // strip ends up with the item from the last try. The inner parentheses mark the assignment
        // as intended.
        QTRY_VERIFY((strip = screen.find("queueStrip")));

        struct Expected {
            QString icon;
            double bar;
        };
        const QList<Expected> expected{{"image", 0.4}, {"check_circle", 1.0}, {"error", 0.0}, {"image", 1.0}};
        for (int i = 0; i < expected.size(); ++i) {
            // A tile can appear later than the strip that holds it, so each index is waited for
            // before its children are read.
            QTRY_VERIFY(tileAt(strip, i));
            QQuickItem *tile = tileAt(strip, i);
            QCOMPARE(childNamed(tile, "stateMark")->property("icon").toString(), expected[i].icon);
            // QCOMPARE allows doubles a tiny relative error, but against 0.0 only an exact zero
            // passes, so the failed job's bar has to be really empty.
            QCOMPARE(childNamed(tile, "progressTrack")->property("value").toDouble(), expected[i].bar);
        }
        // Sizes before and after follow the scale at once.
        QQuickItem *first = tileAt(strip, 0);
        QCOMPARE(textOf(childNamed(first, "sourceSize")), QStringLiteral("1920x1080"));
        // The scale starts at 4: 1920 x 4 = 7680 and 1080 x 4 = 4320. At scale 2 the same source
        // gives 3840x2160.
        QCOMPARE(textOf(childNamed(first, "targetSize")), QStringLiteral("7680x4320"));
        screen.workspace->selectScale(2);
        QCOMPARE(textOf(childNamed(first, "targetSize")), QStringLiteral("3840x2160"));
        // The selection border is on the selected job only.
        QVERIFY(first->property("selected").toBool());
        // No job was selected by the test: adding jobs to an empty queue leaves the first one
        // selected.
        QVERIFY(!tileAt(strip, 1)->property("selected").toBool());
    }

    // A queued source written anew on disk shows its new size on its tile and in the side
    // panel, with the estimate, and the preview shows the new picture; one that goes shows its
    // job as failed at once.
    void aSourceChangedOnDiskShowsWhatItIsNow() {
        ScreenHarness &screen = *m_harness;
        const QString source = fixtures::writePicture(m_dir.filePath("rewritten.png"), QSize(160, 120));
        const QString other = fixtures::writePicture(m_dir.filePath("vanishing.png"), QSize(160, 120));
        // Adding images is a task that finishes later. Waiting for it makes sure both jobs are in
        // the queue, in the order given, before one is selected by index.
        waitForTask(
            screen.workspace->addImages({FileReference::fromPath(source), FileReference::fromPath(other)}));
        // Job 0 is the one that gets rewritten, and it has to be the selected one because the side
        // panel and the preview are checked for its new size.
        screen.workspace->selectJob(0);
        QQuickItem *strip = nullptr;
        QTRY_VERIFY((strip = screen.find("queueStrip")));
        QTRY_VERIFY(tileAt(strip, 1));
        QQuickItem *tile = tileAt(strip, 0);
        // 160 x 120 at the starting scale of 4.
        QCOMPARE(textOf(childNamed(tile, "targetSize")), QStringLiteral("640x480"));
        // The preview shows the picture as it is on disk: 4:3 now, 3:2 once rewritten.
        const auto shownAspect = [&screen] {
            // The image is looked up at each call, so a retry sees its current state. While
            // nothing is painted the height is 0, and the lambda returns 0.0, which matches
            // neither expected ratio, instead of dividing by zero.
            const QRectF painted = screen.find("lowerImage")->property("painted").toRectF();
            return painted.height() > 0 ? painted.width() / painted.height() : 0.0;
        };
        // The two ratios, 1.333 and 1.5, are far enough apart that a tolerance of 0.01 absorbs
        // pixel rounding without taking one for the other.
        QTRY_VERIFY(qAbs(shownAspect() - 4.0 / 3) < 0.01);

        fixtures::writePicture(source, QSize(3000, 2000));
        // Only the first check waits for the change on disk to be noticed. Once the source size is
        // new, the target size (3000 x 4 = 12000, 2000 x 4 = 8000), the panel and the estimate
        // have to agree at once.
        QTRY_COMPARE(textOf(childNamed(tile, "sourceSize")), QStringLiteral("3000x2000"));
        QCOMPARE(textOf(childNamed(tile, "targetSize")), QStringLiteral("12000x8000"));
        QCOMPARE(textOf(screen.find("resolutionText")), QStringLiteral("3000x2000 -> 12000x8000"));
        QCOMPARE(textOf(screen.find("estimateText")), QStringLiteral("~1.6m"));
        // The accessible name carries the target size too, so a screen reader must not be left
        // with the old one.
        QVERIFY(QAccessible::queryAccessibleInterface(tile)->text(QAccessible::Name).contains("12000x8000"));
        // Waits again, because the new picture may be decoded later than its size is known.
        QTRY_VERIFY(qAbs(shownAspect() - 1.5) < 0.01);

        // No upscaling has been started: the missing file alone has to turn the job to failed.
        QVERIFY(QFile::remove(other));
        QQuickItem *gone = tileAt(strip, 1);
        QTRY_COMPARE(childNamed(gone, "stateMark")->property("icon").toString(), QStringLiteral("error"));
        QCOMPARE(screen.workspace->jobs()->get(1)->errorText(),
                 QStringLiteral("vanishing.png was moved or deleted"));
    }

    // Uses the third tile because the first is selected from the start, so a press that did
    // nothing would be noticed.
    void longPressSelectsATile() {
        ScreenHarness &screen = *m_harness;
        const QString source = fixtures::writePicture(m_dir.filePath("press.png"));
        screen.workspace->jobs()->append({makeJob(source), makeJob(source), makeJob(source)});
        QQuickItem *strip = nullptr;
        QTRY_VERIFY((strip = screen.find("queueStrip")));
        QTRY_VERIFY(tileAt(strip, 2));
        QQuickItem *third = tileAt(strip, 2);
        const QPoint at = screen.pointIn(third, 0.5, 0.85);
        QTest::mousePress(&screen.view, Qt::LeftButton, {}, at);
        // Longer than Qt's default press-and-hold interval of 800 ms. qWait() keeps the event loop
        // running, without which the hold timer could not fire.
        QTest::qWait(1000);
        QTest::mouseRelease(&screen.view, Qt::LeftButton, {}, at);
        // Read after the release, so letting go must not undo or change the selection.
        QCOMPARE(screen.workspace->selectedIndex(), 2);
        QTRY_VERIFY(third->property("selected").toBool());
        QVERIFY(!tileAt(strip, 0)->property("selected").toBool());
    }

    // Drags the thumb across the whole range and records the scale at every change signal. The
    // list keeps the order of the values, the set shows which ones occurred.
    void scaleSliderReportsOnlyWholeFactors() {
        ScreenHarness &screen = *m_harness;
        QQuickItem *slider = screen.find("scaleSlider");
        QVERIFY(slider);
        std::set<int> seen;
        QList<int> reported;
        QObject::connect(screen.workspace, &UpscalerHomeScreenState::scaleChanged, screen.workspace,
                         [&] { reported << screen.workspace->scale(); });

        // From the thumb at 4 to far past the right end, then far past the left end.
        const QPoint start = slider
                                 ->mapToScene(QPointF(slider->property("leftPadding").toDouble() +
                                                          slider->property("visualPosition").toDouble() *
                                                              slider->property("availableWidth").toDouble(),
                                                      slider->height() / 2))
                                 .toPoint();
        // The press is at the left padding plus visualPosition times the available width, which is
        // where the thumb stands. It must not change the value itself, since the first reported
        // scale has to be 5.
        QTest::mousePress(&screen.view, Qt::LeftButton, {}, start);
        // Steps of 3 pixels make the drag pass through the factors one by one instead of jumping
        // over some. This way right covers 5 to 16, and the extra 200 pixels test that the value
        // stops at the end.
        for (int dx = 0; dx <= int(slider->width()) + 200; dx += 3) {
            QTest::mouseMove(&screen.view, start + QPoint(dx, 0));
        }
        // Back from beyond the right end to beyond the left one. Only this sweep reaches 1, 2 and
        // 3, which lie left of the starting point.
        for (int dx = int(slider->width()) + 200; dx >= -int(slider->width()) - 200; dx -= 3) {
            QTest::mouseMove(&screen.view, start + QPoint(dx, 0));
        }
        // Released at the left end of the path, so that the release leaves the scale at 1.
        QTest::mouseRelease(&screen.view, Qt::LeftButton, {}, start - QPoint(int(slider->width()) + 200, 0));

        for (int scale : reported) {
            QVERIFY2(scale >= 1 && scale <= 16, qPrintable(QString::number(scale)));
            seen.insert(scale);
        }
        // With every value between 1 and 16, sixteen different ones can only be all of them. The
        // check also stops the test when nothing was reported, before first() is called on an
        // empty list.
        QCOMPARE(int(seen.size()), 16); // every whole factor on the way, and nothing else
        QCOMPARE(reported.first(), 5);
        QVERIFY(reported.contains(16));
        QCOMPARE(reported.last(), 1);
        // Without an image there is nothing to estimate, whatever the scale.
        QCOMPARE(textOf(screen.find("estimateText")), QStringLiteral("Select image"));
    }

    void tapsAndDragsMoveTheSplitWithinLimits() {
        ScreenHarness &screen = *m_harness;
        const QString source = fixtures::writePicture(m_dir.filePath("split-before.png"));
        const QString result = fixtures::writePicture(m_dir.filePath("split-after.png"), QSize(640, 480));
        auto job = makeJob(source);
        job->setOutputPath(result);
        screen.workspace->jobs()->append({job});
        QQuickItem *slider = nullptr;
        QTRY_VERIFY((slider = screen.find("previewSlider")));
        QVERIFY(screen.find("splitLine"));
        QCOMPARE(textOf(screen.find("leftBadge")), QStringLiteral("Before"));
        QCOMPARE(textOf(screen.find("rightBadge")), QStringLiteral("After"));

        // Created after the job is in place, so it counts only the changes the mouse makes.
        QSignalSpy moved(screen.workspace, &UpscalerHomeScreenState::compareSplitChanged);
        QTest::mouseClick(&screen.view, Qt::LeftButton, {}, screen.pointIn(slider, 0.25, 0.7));
        // Press and release of one click together make a single change, not one each.
        QCOMPARE(moved.count(), 1);
        // Mouse positions are whole pixels, hence the tolerance. The limits 0.04 and 0.96 further
        // down are fixed values and are compared without it.
        QVERIFY(qAbs(screen.workspace->compareSplit() - 0.25) < 0.01);
        QTRY_COMPARE(screen.find("splitLine")->x(), screen.workspace->compareSplit() * slider->width() - 1);

        // Drags past either edge stop at 4 % and 96 % of the width.
        const QPoint middle = screen.pointIn(slider, 0.5, 0.5);
        QTest::mousePress(&screen.view, Qt::LeftButton, {}, middle);
        // Half the width plus 8 pixels from the middle is 8 pixels outside the slider. The move to
        // the left uses the same distance; the item that took the press keeps getting the moves
        // out there.
        const QPoint pastRight = middle + QPoint(int(slider->width() / 2) + 8, 0);
        QTest::mouseMove(&screen.view, middle - QPoint(int(slider->width() / 2) + 8, 0));
        QCOMPARE(screen.workspace->compareSplit(), 0.04);
        // A point inside the slider but below the limit: 0.03 still gives 0.04, so the limit is
        // not just an effect of leaving the item.
        QTest::mouseMove(&screen.view, screen.pointIn(slider, 0.03, 0.5));
        QCOMPARE(screen.workspace->compareSplit(), 0.04);
        QTest::mouseMove(&screen.view, screen.pointIn(slider, 0.6, 0.5));
        QVERIFY(qAbs(screen.workspace->compareSplit() - 0.6) < 0.01);
        QTest::mouseMove(&screen.view, pastRight);
        QCOMPARE(screen.workspace->compareSplit(), 0.96);
        QTest::mouseRelease(&screen.view, Qt::LeftButton, {}, pastRight);
    }

    // The views follow the result file, not only the job: one removed since the run (by the
    // user, a cleaner of the temporary folder) leaves the source alone, and taps do nothing.
    void withoutAResultFileTheComparisonShowsTheSourceAlone() {
        ScreenHarness &screen = *m_harness;
        const QString source = fixtures::writePicture(m_dir.filePath("alone.png"));
        // Only a path; no file is ever written there.
        const QString gone = m_dir.filePath("deleted-result.png");
        const QString kept = fixtures::writePicture(m_dir.filePath("kept-result.png"));
        auto original = makeJob(source);
        auto deleted = makeJob(source);
        deleted->setOutputPath(gone); // the result file was removed since the run
        auto removedLater = makeJob(source);
        removedLater->setOutputPath(kept);
        screen.workspace->jobs()->append({original, deleted, removedLater});
        QQuickItem *slider = nullptr;
        QTRY_VERIFY((slider = screen.find("previewSlider")));

        QSignalSpy moved(screen.workspace, &UpscalerHomeScreenState::compareSplitChanged);
        // A job without an output path and one whose output file is missing have to look and
        // behave the same.
        for (int position : {0, 1}) {
            screen.workspace->selectJob(position);
            QTRY_COMPARE(textOf(screen.find("leftBadge")), QStringLiteral("Original"));
            QVERIFY(!screen.find("rightBadge"));
            QVERIFY(!screen.find("splitLine"));
            QVERIFY(!screen.find("splitHandle"));
            QCOMPARE(screen.find("lowerImage")->property("tag").toString(), QStringLiteral("preview"));
            // With a comparison on show, this click would move the split to 0.2. The signal count
            // and the value of 0.5 after the loop show that neither click did.
            QTest::mouseClick(&screen.view, Qt::LeftButton, {}, screen.pointIn(slider, 0.2, 0.5));
        }
        QCOMPARE(moved.count(), 0);
        QCOMPARE(screen.workspace->compareSplit(), 0.5);

        // The comparison has to be seen first, so that the later return to "Original" can only
        // come from the file's removal.
        screen.workspace->selectJob(2);
        QTRY_COMPARE(textOf(screen.find("leftBadge")), QStringLiteral("Before"));
        QCOMPARE(textOf(screen.find("rightBadge")), QStringLiteral("After"));
        // The job keeps its output path and the selection stays as it is; the view has to notice
        // the deletion by itself.
        QVERIFY(QFile::remove(kept));
        QTRY_COMPARE(textOf(screen.find("leftBadge")), QStringLiteral("Original"));
        QVERIFY(!screen.find("rightBadge"));
    }

    void undecodableResultSaysSoBesideTheSource() {
        ScreenHarness &screen = *m_harness;
        const QString source = fixtures::writePicture(m_dir.filePath("good-source.png"));
        const QString broken = m_dir.filePath("broken-result.png");
        // The file exists, so the comparison is shown, but its content is plain text and decoding
        // it fails.
        QVERIFY(!writeFile(broken, "not a png").isEmpty());
        auto job = makeJob(source);
        job->setOutputPath(broken);
        screen.workspace->jobs()->append({job});

        QQuickItem *lower = nullptr;
        QTRY_VERIFY((lower = screen.find("lowerImage")));
        // Existence and decoding are separate steps: the image item is there first and reports the
        // failure only after it has tried to load.
        QTRY_VERIFY(lower->property("failed").toBool());
        QCOMPARE(textOf(childNamed(lower, "compareImageError")),
                 QStringLiteral("Upscaled image could not be loaded"));
        QQuickItem *before = screen.find("beforeImage");
        // The source loads on its own, and the broken result must not make it fail too.
        QTRY_VERIFY(before->property("loaded").toBool());
        QVERIFY(!before->property("failed").toBool());
    }

    // Sends the drag events straight to the window. sendEvent() returns only after they are
    // handled, so the checks need no retries.
    void draggingFilesOverTheWindowShowsTheDropLayer() {
        ScreenHarness &screen = *m_harness;
        QSignalSpy dragging(screen.workspace, &UpscalerHomeScreenState::isDraggingChanged);
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(fixtures::writePicture(m_dir.filePath("dragged.png")))});
        const QPoint overTopBar(300, 30);

        // The event only points to the mime data and does not own it, so the data has to outlive
        // the call.
        QDragEnterEvent enter(overTopBar, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&screen.view, &enter);
        QVERIFY(screen.workspace->isDragging());
        QVERIFY(screen.find("dropLayer"));
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&screen.view, &leave);
        QVERIFY(!screen.workspace->isDragging());
        QVERIFY(!screen.find("dropLayer"));
        // One change for entering and one for leaving.
        QCOMPARE(dragging.count(), 2);

        // A drag of text is no drag of files.
        QMimeData text;
        text.setText(QStringLiteral("hello"));
        QDragEnterEvent enterText(overTopBar, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&screen.view, &enterText);
        QVERIFY(!screen.workspace->isDragging());
        // Still 2: a drag that is not accepted must not switch the state on and off again, which
        // the check of isDragging() alone would not show.
        QCOMPARE(dragging.count(), 2);
    }

    // The window manager here records each request in order and the list is not cleared during the
    // test, so every comparison names all requests so far and an extra one would fail.
    void maximiseButtonFollowsTheWindow() {
        ScreenHarness &screen = *m_harness;
        QQuickItem *button = screen.find("maximizeButton");
        QVERIFY(button);
        QCOMPARE(button->property("tooltip").toString(), QStringLiteral("Maximize"));
        // Maximised by a double click on the drag area: the listener turns the button.
        QTest::mouseDClick(&screen.view, Qt::LeftButton, {},
                           screen.pointIn(screen.find("dragArea"), 0.5, 0.5));
        QTRY_COMPARE(screen.windowManager.calls, QStringList({"maximize"}));
        // The tooltip follows the reported window state, not the request, so it is waited for
        // separately.
        QTRY_COMPARE(button->property("tooltip").toString(), QStringLiteral("Restore"));
        screen.click(button);
        // The same button now asks for the opposite, since the window is maximised.
        QTRY_COMPARE(screen.windowManager.calls, QStringList({"maximize", "unmaximize"}));
        QTRY_COMPARE(button->property("tooltip").toString(), QStringLiteral("Maximize"));
        screen.click(screen.find("minimizeButton"));
        screen.click(screen.find("closeButton"));
        QTRY_COMPARE(screen.windowManager.calls,
                     QStringList({"maximize", "unmaximize", "minimize", "close"}));

        // Narrow and wide again: fresh buttons start at "Maximize" whatever the window is.
        screen.windowManager.setState(true);
        screen.resize(880);
        // Waiting until the old button is gone matters: otherwise the search after widening could
        // find that one instead of a fresh one.
        QTRY_VERIFY(!screen.find("maximizeButton"));
        screen.resize(1400);
        QTRY_VERIFY(screen.find("maximizeButton"));
        QCOMPARE(screen.find("maximizeButton")->property("tooltip").toString(), QStringLiteral("Maximize"));
    }

    // Each row runs the test once, with init() before it. The points lie at most 4 pixels in from
    // the edges: 1397 is 1400 - 3 and 896 is 900 - 4. Edges and cursor shapes travel as int and
    // are compared or turned back in the test.
    void gripsResizeTheWindowByItsEdges_data() {
        QTest::addColumn<QString>("grip");
        QTest::addColumn<QPoint>("at"); // in the 1400 x 900 window
        QTest::addColumn<int>("edges");
        QTest::addColumn<int>("cursor");
        QTest::newRow("left") << "left" << QPoint(2, 450) << int(Qt::LeftEdge) << int(Qt::SizeHorCursor);
        QTest::newRow("right") << "right" << QPoint(1397, 450) << int(Qt::RightEdge)
                               << int(Qt::SizeHorCursor);
        QTest::newRow("top, over the drag area")
            << "top" << QPoint(700, 2) << int(Qt::TopEdge) << int(Qt::SizeVerCursor);
        QTest::newRow("bottom") << "bottom" << QPoint(700, 897) << int(Qt::BottomEdge)
                                << int(Qt::SizeVerCursor);
        // Opposite corners share a cursor: top left and bottom right use the falling diagonal, the
        // other two the rising one.
        QTest::newRow("top left") << "topLeft" << QPoint(3, 3) << int(Qt::TopEdge | Qt::LeftEdge)
                                  << int(Qt::SizeFDiagCursor);
        QTest::newRow("top right, over the close button")
            << "topRight" << QPoint(1396, 3) << int(Qt::TopEdge | Qt::RightEdge) << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom left") << "bottomLeft" << QPoint(3, 896) << int(Qt::BottomEdge | Qt::LeftEdge)
                                     << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom right") << "bottomRight" << QPoint(1396, 896)
                                      << int(Qt::BottomEdge | Qt::RightEdge) << int(Qt::SizeFDiagCursor);
    }
    void gripsResizeTheWindowByItsEdges() {
        QFETCH(QString, grip);
        QFETCH(QPoint, at);
        QFETCH(int, edges);
        QFETCH(int, cursor);
        ScreenHarness &screen = *m_harness;
        // The points in the table are only right for this window size.
        QCOMPARE(screen.view.size(), QSize(1400, 900));
        QQuickItem *area = screen.find("resizeGrip_" + grip);
        QVERIFY(area);
        QCOMPARE(int(area->cursor().shape()), cursor);

        QTest::mousePress(&screen.view, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&screen.view, Qt::LeftButton, {}, at);
        QCOMPARE(screen.windowManager.resizes, QList<Qt::Edges>{Qt::Edges(edges)});
        // The grip has to take the press alone. In the top right row, for example, a close button
        // that also reacted would add "close" to the list.
        QCOMPARE(screen.windowManager.calls, QStringList({"resize"})); // nothing beneath reacted

        // Maximised, the grips rest; restored, they work again.
        screen.windowManager.setState(true);
        // A mouse area's own "enabled" only stops its mouse handling.
        QTRY_VERIFY(!area->property("enabled").toBool());
        QTest::mousePress(&screen.view, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&screen.view, Qt::LeftButton, {}, at);
        // Only the resizes are compared: a disabled mouse area lets the press through, so whatever
        // lies beneath the grip may react now.
        QCOMPARE(screen.windowManager.resizes.size(), 1);
        screen.windowManager.setState(false);
        QTRY_VERIFY(area->property("enabled").toBool());
        QTest::mousePress(&screen.view, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&screen.view, Qt::LeftButton, {}, at);
        // One from the first press and one from after restoring; the press while maximised added
        // none.
        QCOMPARE(screen.windowManager.resizes.size(), 2);
    }

    // Goes through the window with Tab alone and presses a different key on each kind of control:
    // Space and Return on window buttons, Enter on a tile, Space on a remove button.
    void keyboardPressesWindowButtonsAndTiles() {
        ScreenHarness &screen = *m_harness;
        const QString source = fixtures::writePicture(m_dir.filePath("keys.png"));
        auto first = makeJob(source);
        auto second = makeJob(source);
        screen.workspace->jobs()->append({first, second});
        QQuickItem *strip = nullptr;
        // The strip is tested first, so tileAt() is not called with null while the strip is still
        // missing.
        QTRY_VERIFY((strip = screen.find("queueStrip")) && tileAt(strip, 1));
        screen.view.requestActivate();
        // Activation happens asynchronously, and an item gets active focus only in an active
        // window; without the wait tabTo() could fail by chance.
        QVERIFY(QTest::qWaitForWindowActive(&screen.view));

        QQuickItem *maximize = screen.find("maximizeButton");
        QVERIFY(tabTo(screen, maximize));
        QVERIFY(showsFocus(maximize));
        QTest::keyClick(&screen.view, Qt::Key_Space);
        QTRY_COMPARE(screen.windowManager.calls, QStringList({"maximize"}));
        QTRY_COMPARE(maximize->property("tooltip").toString(), QStringLiteral("Restore"));
        QVERIFY(tabTo(screen, screen.find("minimizeButton")));
        // The ring has to leave the old button when the focus moves on.
        QVERIFY(!showsFocus(maximize));
        QTest::keyClick(&screen.view, Qt::Key_Return);
        QTRY_COMPARE(screen.windowManager.calls, QStringList({"maximize", "minimize"}));

        QQuickItem *tile = tileAt(strip, 1);
        QVERIFY(tabTo(screen, tile));
        QVERIFY(showsFocus(tile));
        QTest::keyClick(&screen.view, Qt::Key_Enter);
        QTRY_VERIFY(screen.find("compareViewer"));
        // The second job was not selected before, so Enter must both open the viewer for this
        // tile's job and select it.
        QCOMPARE(screen.workspace->compareJob(), second.data());
        QCOMPARE(screen.workspace->selectedIndex(), 1);
        QTest::keyClick(&screen.view, Qt::Key_Escape);
        // The viewer has to be gone before the next tabTo(), which needs the keyboard back on the
        // home screen.
        QTRY_VERIFY(!screen.find("compareViewer"));

        QVERIFY(tabTo(screen, childNamed(tileAt(strip, 0), "removeButton")));
        QTest::keyClick(&screen.view, Qt::Key_Space);
        QCOMPARE(screen.workspace->jobCount(), 1);
        // The second job moves up to index 0. Comparing pointers proves that the right job was
        // removed, which the count alone would not, as both have the same source.
        QCOMPARE(screen.workspace->jobs()->get(0), second.data());
    }
};

// Supplies main() with the application object. The include after it is needed because a class with
// Q_OBJECT in a .cpp file has its generated code compiled in from there.
QTEST_MAIN(TestHomeScreen)
#include "tst_homescreen.moc"
