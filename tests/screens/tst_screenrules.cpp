// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/picturerequest.h"
#include "screens/progressring.h"
#include "screens/screenrules.h"
#include "workspace/displaytexts.h"

#include <QTest>

#include <cmath>
#include <limits>

// The numbers the screens show, what a queue tile shows for a job, and how pointer positions
// become values.
class TestScreenRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The width is compared as it comes, not rounded first: 899.5 would round up to 900 and count
    // as wide. 900 itself already belongs to the wide layout.
    void layoutBreakpoint() {
        ScreenRules rules;
        QVERIFY(!rules.isWide(899));
        QVERIFY(!rules.isWide(899.5));
        QVERIFY(rules.isWide(900));
        QVERIFY(rules.isWide(1400));
    }

    // The busy ring is drawn anew only when its arc grows by a visible step (about a pixel of
    // its circumference, at least 1/24 of the ring) or its bead moves on.
    void progressRingStepsAreVisibleOnes_data() {
        // The number of steps in a full ring is its circumference rounded to whole pixels: 72 × π
        // = 226.2 gives 226, and 18 × π = 56.5 gives 57. The part reached is then cut down, not
        // rounded.
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<int>("steps");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("empty") << 0.0 << 72.0 << 0;
        QTest::newRow("full ring of 72 px: its 226 px") << 1.0 << 72.0 << 226;
        QTest::newRow("half") << 0.5 << 72.0 << 113;
        // 0.18 + 0.25 / 45 is about 0.1856, and 0.1856 × 226 = 41.9, which counts as 41 because an
        // unfinished step isn't drawn yet.
        QTest::newRow("one timer tick (0.0056) is under a step") << 0.18 + 0.25 / 45 << 72.0 << 41;
        // 4 × π is only about 12.6, so the minimum of 24 steps applies and half of it is 12.
        QTest::newRow("small ring keeps 24 steps") << 0.5 << 4.0 << 12;
        QTest::newRow("above 1 is full") << 1.7 << 18.0 << 57;
        QTest::newRow("below 0 is empty") << -0.3 << 18.0 << 0;
        QTest::newRow("not a number is empty") << nan << 18.0 << 0;
    }
    void progressRingStepsAreVisibleOnes() {
        QFETCH(double, progress);
        QFETCH(double, diameter);
        QFETCH(int, steps);
        QCOMPARE(ProgressRing::arcSteps(progress, diameter), steps);
    }

    // The position is the beat halved and wrapped at 12: beat 61 gives 30, and 30 modulo 12 is 6.
    // A beat of -1 has to come back as -1; plain integer division would turn it into 0, the first
    // position.
    void progressRingBeadStepsEveryOtherBeat() {
        QCOMPARE(ProgressRing::beadPosition(-1), -1);
        QCOMPARE(ProgressRing::beadPosition(0), 0);
        QCOMPARE(ProgressRing::beadPosition(1), 0);
        QCOMPARE(ProgressRing::beadPosition(2), 1);
        QCOMPARE(ProgressRing::beadPosition(23), 11);
        QCOMPARE(ProgressRing::beadPosition(24), 0);
        QCOMPARE(ProgressRing::beadPosition(61), 6);
    }

    // The rows give what a job has (error, output, progress), then what its tile should show. The
    // last three columns are not fetched in the test; QTEST looks them up by name.
    void tileState_data() {
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<bool>("hasOutput");
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<double>("bar");
        QTest::newRow("waiting") << false << false << 0.0 << int(UpscaleJob::Pending) << "image" << 0.0;
        QTest::newRow("running") << false << false << 0.42 << int(UpscaleJob::Pending) << "image" << 0.42;
        QTest::newRow("done") << false << true << 1.0 << int(UpscaleJob::Done) << "check_circle" << 1.0;
        // The state depends on the output path and the bar on the progress, so a job can be Done
        // while its bar stands at 0.9.
        QTest::newRow("saving") << false << true << 0.9 << int(UpscaleJob::Done) << "check_circle" << 0.9;
        QTest::newRow("failed") << true << false << 0.0 << int(UpscaleJob::Failed) << "error" << 0.0;
        // With both an error and an output set, the error decides the state and icon, and it
        // empties the bar despite a progress of 0.8.
        QTest::newRow("failure beats result")
            << true << true << 0.8 << int(UpscaleJob::Failed) << "error" << 0.0;
        QTest::newRow("failed keeps bar empty")
            << true << false << 0.6 << int(UpscaleJob::Failed) << "error" << 0.0;
        QTest::newRow("progress above 1")
            << false << true << 1.7 << int(UpscaleJob::Done) << "check_circle" << 1.0;
        QTest::newRow("progress below 0")
            << false << false << -0.3 << int(UpscaleJob::Pending) << "image" << 0.0;
        // Comparisons with NaN are false, so a clamp made only of comparisons can let it through;
        // the bar needs a real number, here 0.
        QTest::newRow("progress not a number") << false << false << std::numeric_limits<double>::quiet_NaN()
                                               << int(UpscaleJob::Pending) << "image" << 0.0;
    }
    void tileState() {
        QFETCH(bool, hasError);
        QFETCH(bool, hasOutput);
        QFETCH(double, progress);
        // The job's state is never set directly: it has to follow from the error and the output
        // path given below.
        UpscaleJob job(FileReference::fromPath(QStringLiteral("/src/a.png")), 8, 8);
        if (hasError) {
            job.setError(QStringLiteral("Exception: failed"));
        }
        // The output comes after the error, so in the row with both a later result must not lift
        // the failure. The result file need not exist for the job to count as done.
        if (hasOutput) {
            job.setOutputPath(QStringLiteral("/tmp/no-such-result.png"));
        }
        QTEST(int(job.state()), "state");
        QTEST(DisplayTexts().tileIcon(job.state()), "icon");
        // The progress goes straight into the rule together with the state and is not stored in
        // the job.
        QTEST(ScreenRules().tileProgress(job.state(), progress), "bar");
    }

    // A reported position is rounded to the nearest whole scale and kept within 1 to 16.
    void sliderReportsWholeScales_data() {
        QTest::addColumn<double>("reported");
        QTest::addColumn<int>("scale");
        QTest::newRow("1") << 1.0 << 1;
        QTest::newRow("just below a half") << 1.49 << 1;
        QTest::newRow("half rounds up") << 1.5 << 2;
        // This row tells the rounding modes apart: rounding halves to the even number would give 2
        // here, while 1.5 gives 2 either way.
        QTest::newRow("2.5 rounds away from zero") << 2.5 << 3;
        QTest::newRow("15.5") << 15.5 << 16;
        QTest::newRow("16") << 16.0 << 16;
        QTest::newRow("past the end") << 16.4 << 16;
        // 1e12 doesn't fit into an int, so the limit has to be applied before the conversion;
        // converting first would be undefined behaviour. The NaN row below needs the same care.
        QTest::newRow("far past the end") << 1e12 << 16;
        QTest::newRow("before the start") << 0.2 << 1;
        QTest::newRow("negative") << -3.0 << 1;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1;
    }
    void sliderReportsWholeScales() {
        QFETCH(double, reported);
        QFETCH(int, scale);
        QCOMPARE(ScreenRules().sliderScale(reported), scale);
    }

    // The opposite direction of sliderScale: a whole scale becomes a slider position, and scales
    // outside 1 to 16 land on the nearest end.
    void sliderShowsTheScaleWithinItsRange() {
        ScreenRules rules;
        QCOMPARE(rules.sliderValue(4), 4.0);
        QCOMPARE(rules.sliderValue(0), 1.0);
        QCOMPARE(rules.sliderValue(40), 16.0);
    }

    // The split is x divided by the width, held between 0.04 and 0.96 so that neither side of the
    // comparison vanishes. At x = 16 of 400 the quotient is exactly the lower limit.
    void splitFollowsThePointerWithinLimits_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("split");
        QTest::newRow("middle") << 200.0 << 400.0 << 0.5;
        QTest::newRow("a quarter") << 100.0 << 400.0 << 0.25;
        QTest::newRow("left edge") << 0.0 << 400.0 << 0.04;
        QTest::newRow("just inside the left limit") << 16.0 << 400.0 << 0.04;
        QTest::newRow("left of the box") << -50.0 << 400.0 << 0.04;
        QTest::newRow("right edge") << 400.0 << 400.0 << 0.96;
        QTest::newRow("right of the box") << 900.0 << 400.0 << 0.96;
        // A box without width, as before its first layout, would mean dividing by zero; the split
        // falls back to the middle.
        QTest::newRow("empty box") << 10.0 << 0.0 << 0.5;
    }
    void splitFollowsThePointerWithinLimits() {
        QFETCH(double, x);
        QFETCH(double, width);
        QFETCH(double, split);
        QCOMPARE(ScreenRules().splitAt(x, width), split);
    }

    // The second argument counts wheel angle and the third pixels; each call here uses one and
    // leaves the other at 0. The zoom is multiplied by exp(pixels / 200), so scrolling back the
    // same distance undoes a step unless a limit was hit.
    void wheelZoomStaysBetweenOneAndEight() {
        ScreenRules rules;
        // 200 logical pixels of wheel change the zoom by a factor of e.
        QCOMPARE(rules.zoomAfterWheel(2.0, 0, 200), 2.0 * std::exp(1.0));
        QCOMPARE(rules.zoomAfterWheel(4.0, 0, -200), 4.0 / std::exp(1.0));
        // A mouse notch (120) counts as 40 pixels.
        QCOMPARE(rules.zoomAfterWheel(1.0, 120, 0), std::exp(0.2));
        // One notch out would give exp(-0.2), about 0.82, which is held at 1. The next line hits
        // the other end: 7 × exp(2) is about 51.7, held at 8.
        QCOMPARE(rules.zoomAfterWheel(1.0, -120, 0), 1.0);
        QCOMPARE(rules.zoomAfterWheel(7.0, 0, 400), 8.0);
        QCOMPARE(rules.clampZoom(0.3), 1.0);
        QCOMPARE(rules.clampZoom(12), 8.0);
    }

    // The compare viewer pans over the magnified picture only: at every zoom, as far as a pan
    // can go in any direction, the view shows picture and no empty strip along a side where
    // the picture is larger than the view, and the picture's middle along a side where it is
    // smaller. Each row: the view, the picture fitted into it, the zoom.
    void panStopsAtThePicturesEdges_data() {
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<double>("zoom");
        const QSizeF view(1000, 600);
        const QSizeF wide(1000, 500); // bars above and below
        const QSizeF tall(450, 600);  // bars left and right
        for (double zoom : {1.0, 1.05, 1.2, 1.5, 2.0, 2.3, 4.0, 8.0}) {
            const QByteArray at = QByteArray::number(zoom) + "x";
            QTest::newRow("wide picture, " + at) << view << wide << zoom;
            QTest::newRow("tall picture, " + at) << view << tall << zoom;
            QTest::newRow("picture fills the view, " + at) << view << view << zoom;
        }
        QTest::newRow("picture not loaded yet: the whole box") << view << QSizeF() << 3.0;
    }
    void panStopsAtThePicturesEdges() {
        QFETCH(QSizeF, view);
        QFETCH(QSizeF, picture);
        QFETCH(double, zoom);
        ScreenRules rules;
        const QSizeF fitted = picture.isEmpty() ? view : picture;
        // The picture in the box: fitted and centred.
        const QRectF inBox(
            QPointF((view.width() - fitted.width()) / 2, (view.height() - fitted.height()) / 2), fitted);
        const QList<QPointF> pans{{-1e9, -1e9}, {1e9, 1e9}, {-1e9, 1e9}, {1e9, -1e9}, {0, 0}, {123, 45}};
        for (const QPointF &wanted : pans) {
            const QPointF pan = rules.clampPan(wanted, view, picture, zoom);
            const QRectF shown = rules.visibleBoxPart(view, picture, zoom, pan);
            QVERIFY(qFuzzyCompare(shown.width(), view.width() / zoom));
            // Along one side, in the box's units: where the view starts and how long the view is.
            const auto check = [zoom](double start, double length, double pictureStart,
                                      double pictureLength) {
                const double shownLength = length / zoom;
                if (pictureLength * zoom >= length) {
                    return start >= pictureStart - 1e-9 &&
                           start + shownLength <= pictureStart + pictureLength + 1e-9;
                }
                return qAbs(start + shownLength / 2 - (pictureStart + pictureLength / 2)) < 1e-9;
            };
            QVERIFY2(check(shown.x(), view.width(), inBox.x(), inBox.width()),
                     qPrintable(QStringLiteral("x %1 at pan %2").arg(shown.x()).arg(pan.x())));
            QVERIFY2(check(shown.y(), view.height(), inBox.y(), inBox.height()),
                     qPrintable(QStringLiteral("y %1 at pan %2").arg(shown.y()).arg(pan.y())));
        }
        // The extremes reach the picture's edges: everything of it can be seen.
        const QRectF first =
            rules.visibleBoxPart(view, picture, zoom, rules.clampPan({-1e9, -1e9}, view, picture, zoom));
        const QRectF last =
            rules.visibleBoxPart(view, picture, zoom, rules.clampPan({1e9, 1e9}, view, picture, zoom));
        if (fitted.width() * zoom >= view.width()) {
            QVERIFY(qAbs(first.left() - inBox.left()) < 1e-9 && qAbs(last.right() - inBox.right()) < 1e-9);
        }
        if (fitted.height() * zoom >= view.height()) {
            QVERIFY(qAbs(first.top() - inBox.top()) < 1e-9 && qAbs(last.bottom() - inBox.bottom()) < 1e-9);
        }
        // The area that can be panned over is the magnified picture, or the view where that is larger.
        QCOMPARE(rules.panArea(view, picture, zoom), QSizeF(std::max(view.width(), fitted.width() * zoom),
                                                            std::max(view.height(), fitted.height() * zoom)));
    }

    // Worked numbers: a 900 x 600 picture in a 1000 x 600 view, with 50 px bars left and right.
    void zoomedViewInNumbers() {
        ScreenRules rules;
        const QSizeF view(1000, 600);
        const QSizeF picture(900, 600);
        // 2x: the picture is 1800 x 1200, the box's corner 100 px left of the picture's.
        QCOMPARE(rules.panArea(view, picture, 2.0), QSizeF(1800, 1200));
        QCOMPARE(rules.zoomedBoxOrigin(view, picture, 2.0), QPointF(-100, 0));
        QCOMPARE(rules.clampPan({5000, -20}, view, picture, 2.0), QPointF(800, 0));
        // 1.05x: 945 px wide, narrower than the view: centred, 27.5 px bars, no sideways pan.
        QCOMPARE(rules.zoomedBoxOrigin(view, picture, 1.05), QPointF(27.5 - 52.5, 0));
        QCOMPARE(rules.clampPan({300, 300}, view, picture, 1.05), QPointF(0, 30));
        // Zooming in on the middle keeps the middle; on the top-left corner, the view stops at
        // the picture's left edge instead of showing the bar.
        QCOMPARE(rules.panAfterZoom({0, 0}, {500, 300}, view, picture, 1.0, 2.0), QPointF(400, 300));
        QCOMPARE(rules.panAfterZoom({0, 0}, {0, 0}, view, picture, 1.0, 4.0), QPointF(0, 0));
        QCOMPARE(rules.visibleBoxPart(view, picture, 4.0, {0, 0}).topLeft(), QPointF(50, 0));
        // Back out to 1x: everything in view again.
        QCOMPARE(rules.panAfterZoom({400, 300}, {10, 10}, view, picture, 2.0, 1.0), QPointF(0, 0));
        // The split in the middle of the box shows in the middle of the view at 2x panned to
        // the middle, and off the view's left edge when panned to the right end.
        QCOMPARE(rules.viewPointOf({500, 0}, view, picture, 2.0, {400, 300}), QPointF(500, -300));
        QCOMPARE(rules.viewPointOf({500, 0}, view, picture, 2.0, {800, 0}).x(), 100.0);
    }

    // In a zoomed view the line is grabbed within 24 pixels of it on screen, whatever the zoom.
    void splitIsGrabbedNearItsLineOnScreen_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("onSplit");
        QTest::newRow("24 px off at 1x") << 524.0 << 1.0 << true;
        QTest::newRow("25 px off at 1x") << 475.0 << 1.0 << false;
        QTest::newRow("the same 24 box px at 2x are 48 on screen") << 524.0 << 2.0 << false;
        QTest::newRow("3 box px at 8x") << 503.0 << 8.0 << true;
        QTest::newRow("4 box px at 8x") << 496.0 << 8.0 << false;
    }
    void splitIsGrabbedNearItsLineOnScreen() {
        QFETCH(double, x);
        QFETCH(double, zoom);
        QTEST(ScreenRules().isOnSplit(x, 0.5, 1000, zoom), "onSplit");
    }

    // The result is in fractions of the picture, not of the box: the visible rectangle is cut to
    // the painted one, then measured from its corner and divided by its size.
    void visiblePartOfAPicture() {
        ScreenRules rules;
        const QRectF painted(100, 0, 800, 600); // a 4:3 picture letterboxed in a 1000 x 600 box
        // Zoomed 2x on the box's top-left quarter: the left 400 px of the picture's top half.
        QCOMPARE(rules.pictureRegion(painted, QRectF(0, 0, 500, 300)), QRectF(0, 0, 0.5, 0.5));
        // Only the letterbox bar in view: nothing of the picture.
        QVERIFY(rules.pictureRegion(painted, QRectF(0, 0, 90, 600)).isEmpty());
        // With the picture's pixel size the part grows to whole pixels.
        const QRectF snapped = rules.pictureRegion(painted, QRectF(100.5, 0, 110, 105), QSize(80, 60));
        // One picture pixel covers 10 units of the box. The edges move outwards, so 0.05 goes down
        // to 0, 11.05 up to 12 and 10.5 up to 11; no partly visible pixel is lost.
        QCOMPARE(snapped, QRectF(0, 0, 12.0 / 80, 11.0 / 60)); // pixels 0..11.05 and 0..10.5
    }

    void pictureAddressesSurviveAwkwardPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/images/a.png";
        QTest::newRow("windows") << "C:\\Users\\Ana\\Pictures\\holiday 2024.jpg";
        QTest::newRow("url characters") << "/tmp/50% off #1?.png";
        QTest::newRow("non-latin") << "/tmp/фото/写真.webp";
    }
    void pictureAddressesSurviveAwkwardPaths() {
        QFETCH(QString, path);
        ScreenRules rules;
        for (const QUrl &url : {rules.pictureUrl(path), rules.coverPictureUrl(path, QSizeF(104, 75), 5),
                                rules.pictureRegionUrl(path, QRectF(0.25, 0.5, 0.5, 0.25))}) {
            QCOMPARE(url.scheme(), QStringLiteral("image"));
            QCOMPARE(url.host(), QStringLiteral("picture"));
            // What the engine hands the provider: everything after "image://picture/".
            const QString id = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
            const auto request = PictureRequest::fromId(id);
            QVERIFY2(request, qPrintable(id));
            QCOMPARE(request->path, path);
        }
        const auto region =
            PictureRequest::fromId(rules.pictureRegionUrl(path, QRectF(0.25, 0.5, 0.5, 0.25)).path().mid(1));
        QCOMPARE(region->mode, PictureRequest::Mode::Region);
        QCOMPARE(region->region, QRectF(0.25, 0.5, 0.5, 0.25));
        const auto cover =
            PictureRequest::fromId(rules.coverPictureUrl(path, QSizeF(104, 75), 5).path().mid(1));
        QCOMPARE(cover->mode, PictureRequest::Mode::Cover);
        QCOMPARE(cover->box, QSizeF(104, 75));
        QCOMPARE(cover->cornerRadius, 5.0);
        // A file changed on disk is another address, for the same file.
        for (int revision : {1, 2, 9999}) {
            const QUrl changed = rules.coverPictureUrl(path, QSizeF(104, 75), 5, revision);
            QVERIFY(changed != rules.coverPictureUrl(path, QSizeF(104, 75), 5, revision - 1));
            const auto request =
                PictureRequest::fromId(changed.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1));
            QVERIFY(request);
            QCOMPARE(request->path, path);
            QCOMPARE(request->revision, revision);
            QCOMPARE(request->box, QSizeF(104, 75));
        }
    }

    void malformedPictureAddressesAreRefused() {
        for (const QString id :
             {"", "fit", "fit/", "zoom/L2E", "region/0,0,2,2/L2E", "region/0,0,0,0/L2E", "region/x,0,1,1/L2E",
              "cover/0,10,2/L2E", "fit/!!!", "fit/L2E@", "fit/L2E@0", "fit/L2E@-1", "fit/L2E@x", "fit/@2"}) {
            QVERIFY2(!PictureRequest::fromId(id), qPrintable(id));
        }
    }

    void emptyPathsGiveNoAddress() {
        ScreenRules rules;
        QVERIFY(rules.pictureUrl(QString()).isEmpty());
        // An empty region is what pictureRegion returns when only the letterbox bar is in view; it
        // gives no address, so there is nothing to load.
        QVERIFY(rules.pictureRegionUrl(QStringLiteral("/a.png"), QRectF()).isEmpty());
    }
};

// Runs with a QCoreApplication only, which suffices while the tests call plain rules and static
// functions; a test that opens a window would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestScreenRules)
#include "tst_screenrules.moc"
