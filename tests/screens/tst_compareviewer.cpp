// SPDX-License-Identifier: GPL-3.0-or-later
#include "screentestcase.h"

#include "support/imagefixtures.h"

#include <QAccessible>
#include <QQuickImageProvider>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Walks the visual tree under the item depth first and returns each image in it, including images
// nested inside other images. The class is matched by name, because QQuickImage has no public
// header to cast to, and subclasses match too. The starting item itself is not tested.
QList<QObject *> allImages(QQuickItem *from) {
    QList<QObject *> images;
    for (QQuickItem *child : from->childItems()) {
        if (child->inherits("QQuickImage")) {
            images << child;
        }
        images << allImages(child);
    }
    return images;
}

// Counts the signals connected to it.
class Counter : public QObject {
    Q_OBJECT
public:
    // Runs on for the object's whole life, so use a new Counter wherever the count has to start
    // from zero.
    int count = 0;
public Q_SLOTS:
    // Takes no arguments, so signals with different parameters can all be connected to it.
    void hit() { ++count; }
};

} // namespace

// The full compare viewer on one job: what it says, and how zoom and the split behave.
class TestCompareViewer : public ScreenTestCase {
    Q_OBJECT
private Q_SLOTS:
    // Both pictures have the same 4:3 shape, the result four times larger each way, and the source
    // has the size makeJob() gives a job by default. QVERIFY leaves at once on failure, so no
    // picture is written when the screens did not start.
    void initTestCase() {
        QVERIFY(startScreens());
        m_source = fixtures::writePicture(m_dir.filePath("source.png"), QSize(160, 120));
        m_result = fixtures::writePicture(m_dir.filePath("result.png"), QSize(640, 480));
    }
    void cleanupTestCase() { stopScreens(); }

    void saysWhatItShows_data() {
        QTest::addColumn<bool>("hasResult");
        // Normally the message set on the job. The word "removed" is a marker instead: it picks a
        // result path with no file behind it and is never shown as an error.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("leftBadge");
        QTest::addColumn<bool>("afterBadge");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<bool>("footerInRed");
        const QString guidance = "Pinch to zoom, drag image to inspect, drag or tap the line to compare";
        const QString invitation = "Upscale this image to compare before and after";
        const QString failure = "Exception: Could not resize Windows output.";
        QTest::newRow("with a result") << true << ""
                                       << "Before / After"
                                       << "Before" << true << guidance << false;
        QTest::newRow("without a result") << false << ""
                                          << "Original preview"
                                          << "Original" << false << invitation << false;
        QTest::newRow("failed") << false << failure << "Original preview"
                                << "Original" << false << failure << true;
        // The job has a result path, but the file was removed since the run.
        QTest::newRow("result removed") << true << "removed"
                                        << "Original preview"
                                        << "Original" << false << invitation << false;
    }
    void saysWhatItShows() {
        QFETCH(bool, hasResult);
        QFETCH(QString, error);
        auto job = makeJob(m_source);
        if (hasResult) {
            // Nothing in this test case writes removed.png, so the job names a result that does
            // not exist.
            job->setOutputPath(error == "removed" ? m_dir.filePath("removed.png") : m_result);
            // From here on hasResult means that the viewer should show a result, no longer that
            // the job has a path. For the "result removed" row it goes from true to false, and the
            // split line check at the end expects no line.
            hasResult = error != "removed";
        }
        if (error == "removed") {
            // The marker is dropped before the next test, so setError() is called only for the row
            // with a real message.
            error.clear();
        }
        if (!error.isEmpty()) {
            job->setError(error);
        }
        ScreenHarness &screen = open(job);

        QTEST(textOf(screen.find("viewerTitle")), "title");
        QTEST(screen.find("viewerLeftBadge")->property("label").toString(), "leftBadge");
        // find() returns only visible items, so a badge that exists but is hidden counts as
        // absent.
        QTEST(screen.find("viewerRightBadge") != nullptr, "afterBadge");
        QTEST(textOf(screen.find("viewerFooter")), "footer");
        const QColor footerColour = screen.find("viewerFooter")->property("color").value<QColor>();
        QFETCH(bool, footerInRed);
        // Comparing two booleans checks both directions: a failed job must have the red footer,
        // and the other rows must not.
        QCOMPARE(footerColour == QColor::fromRgba(0xFFFF6B6B), footerInRed);
        QCOMPARE(screen.find("splitLine") != nullptr, hasResult);
        QVERIFY(screen.find("viewerCloseButton"));
    }

    // zoomAt takes the zoom to reach, not a factor, and then the point to hold still. A request
    // for 20 ends at 8 and one for 0.2 ends at 1. The arguments go as QVariant because that is how
    // an untyped QML function receives them.
    void zoomStaysBetweenFittedAndEightTimes() {
        auto job = makeJob(m_source);
        job->setOutputPath(m_result);
        ScreenHarness &screen = open(job);
        QObject *viewer = screen.view.rootObject();
        QMetaObject::invokeMethod(viewer, "zoomAt", Q_ARG(QVariant, 20.0), Q_ARG(QVariant, 0.0),
                                  Q_ARG(QVariant, 0.0));
        QCOMPARE(viewer->property("zoom").toDouble(), 8.0);
        QMetaObject::invokeMethod(viewer, "zoomAt", Q_ARG(QVariant, 0.2), Q_ARG(QVariant, 0.0),
                                  Q_ARG(QVariant, 0.0));
        QCOMPARE(viewer->property("zoom").toDouble(), 1.0);

        // The wheel zooms in around the pointer and stops at eight times.
        QQuickItem *area = screen.find("viewingArea");
        // An angle of 120 is one notch of a common wheel. Each notch multiplies the zoom by about
        // e^0.2, so 8 is reached at the eleventh notch and the rest push against the limit.
        for (int i = 0; i < 40; ++i) {
            QWheelEvent wheel(QPointF(area->mapToScene(QPointF(100, 100))), QPointF(), QPoint(),
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&screen.view, &wheel);
        }
        QCOMPARE(viewer->property("zoom").toDouble(), 8.0);
    }

    // From the keyboard: + and - zoom in and out in steps, 0 shows the whole picture again,
    // and the picture's accessible name says the zoom.
    void keysZoom() {
        auto job = makeJob(m_source);
        job->setOutputPath(m_result);
        ScreenHarness &screen = open(job);
        QQuickItem *viewer = qobject_cast<QQuickItem *>(screen.view.rootObject());
        // Key events go to the item with active focus, so without this the key presses below might
        // not reach the viewer.
        viewer->forceActiveFocus();
        const auto zoom = [viewer] {
            return viewer->property("zoom").toDouble();
        };
        QTest::keyClick(&screen.view, Qt::Key_Plus);
        QTest::keyClick(&screen.view, Qt::Key_Plus);
        // Two steps double the zoom, so one step is a factor of the square root of 2.
        QCOMPARE(zoom(), 2.0);
        // From 2, four steps are enough to reach 8; the other six must change nothing.
        for (int i = 0; i < 10; ++i) {
            QTest::keyClick(&screen.view, Qt::Key_Equal); // + without Shift on many layouts
        }
        QCOMPARE(zoom(), 8.0);
        QTest::keyClick(&screen.view, Qt::Key_Minus);
        // One step down from 8 gives about 5.657. Had the presses beyond the limit been stored up,
        // the zoom would still be at 8 here.
        QVERIFY(qAbs(zoom() - 8.0 / std::sqrt(2.0)) < 1e-9);
        QTest::keyClick(&screen.view, Qt::Key_0);
        QCOMPARE(zoom(), 1.0);
        // Already fitted, so zooming out further has to leave the zoom at 1.
        QTest::keyClick(&screen.view, Qt::Key_Minus);
        QCOMPARE(zoom(), 1.0);
        QTest::keyClick(&screen.view, Qt::Key_Plus);
        QVERIFY(QAccessible::queryAccessibleInterface(viewer)->text(QAccessible::Name).contains("1.41"));
    }

    void tapOnTheZoomedPictureMovesTheSplitThere() {
        auto job = makeJob(m_source);
        job->setOutputPath(m_result);
        ScreenHarness &screen = open(job);
        QObject *viewer = screen.view.rootObject();
        // The signal is declared in QML and has no C++ member to point to, so the spy needs its
        // text signature.
        QSignalSpy moved(viewer, SIGNAL(splitMoved(double)));
        QMetaObject::invokeMethod(viewer, "zoomAt", Q_ARG(QVariant, 4.0), Q_ARG(QVariant, 0.0),
                                  Q_ARG(QVariant, 0.0));
        QQuickItem *area = screen.find("viewingArea");
        // Zoomed 4x on the top-left corner, the view starts at the picture's left edge (not at
        // the bar beside it): 200 px into the view are 50 px into the picture.
        const double pictureLeft =
            (area->width() - slider(screen)->property("pictureSize").toSizeF().width()) / 2;
        QTest::mouseClick(&screen.view, Qt::LeftButton, {}, area->mapToScene(QPointF(200, 120)).toPoint());
        QCOMPARE(moved.count(), 1);
        // The split is reported as a fraction of the whole viewing area, side bars included. With
        // an area 1000 wide and a picture 900 wide, pictureLeft is 50 and the tap reports (50 +
        // 50) / 1000 = 0.1.
        QCOMPARE(moved.first().first().toDouble(), (pictureLeft + 50.0) / area->width());
    }

    // The split line, its handle and the badges are as large on screen at every zoom, and the
    // handle and badges stay in the view; the line is where the split of the picture is.
    void splitLineAndBadgesKeepTheirSizeAtEveryZoom() {
        auto job = makeJob(m_source);
        job->setOutputPath(m_result);
        ScreenHarness &screen = open(job);
        QQuickItem *viewer = qobject_cast<QQuickItem *>(screen.view.rootObject());
        QQuickItem *area = screen.find("viewingArea");
        // The picture may not be laid out yet when open() returns, and the positions measured
        // below depend on its size.
        QTRY_VERIFY(!slider(screen)->property("pictureSize").toSizeF().isEmpty());
        const QRectF view = onScreen(area);
        // Sizes at the fitted zoom, the baseline for each later zoom. The keys are object names,
        // so checkSplitMarks() can look the badges up again.
        const QMap<QString, QSizeF> badges{
            {"viewerLeftBadge", onScreen(screen.find("viewerLeftBadge")).size()},
            {"viewerRightBadge", onScreen(screen.find("viewerRightBadge")).size()}};
        const QPointF middle(area->width() / 2, area->height() / 2);

        // The wheel's steps, as a user turns it, then keys, each around the view's middle.
        for (int step = 1; step <= 8; ++step) {
            QWheelEvent wheel(area->mapToScene(middle), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&screen.view, &wheel);
            checkSplitMarks(screen, view, badges);
            // A failed check inside checkSplitMarks() only returns from that helper, so the loop
            // has to ask and stop by itself.
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QVERIFY(viewer->property("zoom").toDouble() > 4.9); // e^1.6
        // Goes straight from the largest zoom to the fitted one and up again, so marks that only
        // follow small steps would be caught.
        for (double zoom : {8.0, 1.0, 1.3, 2.0, 3.0}) {
            QMetaObject::invokeMethod(viewer, "zoomAt", Q_ARG(QVariant, zoom), Q_ARG(QVariant, middle.x()),
                                      Q_ARG(QVariant, middle.y()));
            QCOMPARE(viewer->property("zoom").toDouble(), zoom);
            checkSplitMarks(screen, view, badges);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }

    // However far the zoomed picture is dragged, it covers the view: panning stops at its edges.
    void draggingStopsAtThePicturesEdges() {
        auto job = makeJob(m_source);
        job->setOutputPath(m_result);
        ScreenHarness &screen = open(job);
        QQuickItem *viewer = screen.view.rootObject();
        QQuickItem *area = screen.find("viewingArea");
        QTRY_VERIFY(!slider(screen)->property("pictureSize").toSizeF().isEmpty());
        const QRectF view = onScreen(area);
        for (double zoom : {1.2, 3.0, 8.0}) {
            QMetaObject::invokeMethod(viewer, "zoomAt", Q_ARG(QVariant, zoom),
                                      Q_ARG(QVariant, area->width() / 2),
                                      Q_ARG(QVariant, area->height() / 2));
            // Each direction is a diagonal, so both axes are pushed against their limits in the
            // same drag.
            for (const QPointF &towards : {QPointF(1, 1), QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1)}) {
                // Across the view and again, starting off the split line, so that it pans: far
                // enough to pass the picture's edge even at 8x.
                const QPointF start = view.center() - QPointF(towards.x() * view.width() * 0.4,
                                                              towards.y() * view.height() * 0.4);
                const QPointF end = view.center() + QPointF(towards.x() * view.width() * 0.4,
                                                            towards.y() * view.height() * 0.4);
                // One drag covers 80 percent of the view on each axis, so six add up to 4.8 view
                // widths and heights.
                for (int i = 0; i < 6; ++i) {
                    drag(screen, start, end);
                }
                const QRectF picture = onScreen(screen.find("lowerImage"), "painted");
                // Each axis is judged alone. In a view from 0 to 1000, a picture from -80 to 1000
                // covers it, while one from 10 to 1090 leaves a gap and fails. Where the picture
                // is smaller than the view, its own extent is used, so that axis passes here.
                const QRectF expected(picture.width() >= view.width() ? view.left() : picture.left(),
                                      picture.height() >= view.height() ? view.top() : picture.top(),
                                      std::min(picture.width(), view.width()),
                                      std::min(picture.height(), view.height()));
                // Covered where the picture is larger than the view, centred where smaller.
                QVERIFY2(picture.contains(expected.adjusted(0.5, 0.5, -0.5, -0.5)),
                         qPrintable(QStringLiteral("%1x at %2,%3: picture %4,%5 %6x%7")
                                        .arg(zoom)
                                        .arg(towards.x())
                                        .arg(towards.y())
                                        .arg(picture.x())
                                        .arg(picture.y())
                                        .arg(picture.width())
                                        .arg(picture.height())));
                // The check above says nothing about a picture narrower than the view, so its
                // horizontal centring is tested separately.
                if (picture.width() < view.width()) {
                    QVERIFY(qAbs(picture.center().x() - view.center().x()) < 1);
                }
            }
        }
    }

    void zoomedInTheVisiblePartIsDecodedSharper() {
        auto job = makeJob(m_source);
        job->setOutputPath(m_result);
        ScreenHarness &screen = open(job);
        QVERIFY(screen.findAll("detailImage").isEmpty());
        QObject *viewer = screen.view.rootObject();
        QQuickItem *area = screen.find("viewingArea");
        QMetaObject::invokeMethod(viewer, "zoomAt", Q_ARG(QVariant, 4.0), Q_ARG(QVariant, area->width() / 2),
                                  Q_ARG(QVariant, area->height() / 2));
        QList<QQuickItem *> details;
        // The macro evaluates its expression again on each try, so details ends up holding the
        // list that had two items.
        QTRY_COMPARE((details = screen.findAll("detailImage")).size(), 2); // after and before
        for (QQuickItem *detail : details) {
            QVERIFY(detail->property("source").toString().startsWith("image://picture/region/"));
            // Decoded at the zoomed size, so it is sharper than the fitted picture under it.
            QVERIFY(detail->property("sourceSize").toSize().width() > detail->width() * 3);
        }
        QMetaObject::invokeMethod(viewer, "zoomAt", Q_ARG(QVariant, 1.0), Q_ARG(QVariant, 0.0),
                                  Q_ARG(QVariant, 0.0));
        QTRY_VERIFY(screen.findAll("detailImage").isEmpty());
    }

    void movingTheSplitNeverReloadsAPicture() {
        auto job = makeJob(m_source);
        job->setOutputPath(m_result);
        ScreenHarness &screen = open(job);
        QQuickItem *root = screen.view.rootObject();
        // Both pictures must have finished loading before the counter is connected, or their first
        // load would be counted as a reload.
        QTRY_VERIFY(screen.find("lowerImage")->property("loaded").toBool());
        QTRY_VERIFY(screen.find("beforeImage")->property("loaded").toBool());

        Counter statusChanges;
        const QList<QObject *> images = allImages(root);
        // Guards against an empty search, which would connect nothing and let the count stay at
        // zero for the wrong reason.
        QVERIFY(images.size() >= 4);
        for (QObject *image : images) {
            // Text signatures are needed because the image class is private. A signature that does
            // not match makes connect() return a false connection, which QVERIFY turns into a
            // failure.
            QVERIFY(
                connect(image, SIGNAL(statusChanged(QQuickImageBase::Status)), &statusChanges, SLOT(hit())));
            QVERIFY(connect(image, SIGNAL(sourceChanged(QUrl)), &statusChanges, SLOT(hit())));
        }
        // The last value must stay 0.5, because the clipper's width is compared with half the
        // slider after the loop.
        for (double split : {0.1, 0.3, 0.7, 0.96, 0.04, 0.5}) {
            root->setProperty("split", split);
            // Runs the event loop, so that a reload started by the new split has time to show up
            // in the count.
            QTest::qWait(20);
        }
        QCOMPARE(statusChanges.count, 0);
        QCOMPARE(screen.find("beforeClipper")->width(), 0.5 * screen.find("viewerSlider")->width());
    }

private:
    // Looks the item up on each call, since each load of the screens replaces it.
    static QQuickItem *slider(ScreenHarness &screen) { return screen.find("viewerSlider"); }

    // An item's rectangle (or a rectangle property of it) in the window, zoom included.
    static QRectF onScreen(QQuickItem *item, const char *rectProperty = nullptr) {
        const QRectF local = rectProperty ? item->property(rectProperty).toRectF()
                                          : QRectF(0, 0, item->width(), item->height());
        // The mapping applies the scale of the item and its parents: a rectangle 100 wide inside a
        // picture scaled 4x comes out 400 wide.
        return item->mapRectToScene(local);
    }

    // Expects a loaded job with a result, and sizes in badges that were measured by onScreen(). It
    // reports failure through the test's state, so callers must check QTest::currentTestFailed()
    // after it.
    void checkSplitMarks(ScreenHarness &screen, const QRectF &view, const QMap<QString, QSizeF> &badges) {
        const double zoom = screen.view.rootObject()->property("zoom").toDouble();
        const QString at = QString::number(zoom);
        QQuickItem *handle = screen.find("splitHandle");
        QQuickItem *line = screen.find("splitLine");
        QVERIFY2(handle && line, qPrintable(at));
        QCOMPARE(screen.findAll("splitHandle").size(), 1);
        const QRectF handleRect = onScreen(handle);
        // Measured in the window, so a handle that grew with the picture would be 288 wide at 8x
        // and fail.
        QCOMPARE(handleRect.size(), QSizeF(36, 36));
        QCOMPARE(onScreen(line).width(), 2.0);
        QCOMPARE(onScreen(line).height(), view.height());
        QVERIFY2(view.top() <= handleRect.top() && handleRect.bottom() <= view.bottom(), qPrintable(at));
        // Where the split of the zoomed picture is on screen.
        QQuickItem *box = slider(screen);
        const double split = screen.view.rootObject()->property("split").toDouble();
        // The split is a fraction of the slider's unzoomed width. Mapping that point to the scene
        // adds zoom and panning, which gives the place where the line must be drawn.
        const QPointF splitOnScreen = box->mapToScene(QPointF(split * box->width(), 0));
        QVERIFY2(qAbs(handleRect.center().x() - splitOnScreen.x()) < 0.01, qPrintable(at));
        QVERIFY2(qAbs(onScreen(line).center().x() - splitOnScreen.x()) < 0.01, qPrintable(at));
        for (auto badge = badges.begin(); badge != badges.end(); ++badge) {
            const QRectF placed = onScreen(screen.find(badge.key()));
            QCOMPARE(placed.size(), badge.value());
            QVERIFY2(view.contains(placed), qPrintable(at + badge.key()));
        }
    }

    // A mouse drag in small steps, as a hand makes it.
    static void drag(ScreenHarness &screen, const QPointF &from, const QPointF &to) {
        constexpr int steps = 30;
        QTest::mousePress(&screen.view, Qt::LeftButton, {}, from.toPoint());
        for (int i = 1; i <= steps; ++i) {
            // The multiplication comes first and is done in floating point, so i / steps is never
            // cut to zero, and the last step lands exactly on the end point.
            QTest::mouseMove(&screen.view, (from + (to - from) * i / steps).toPoint(), 5);
        }
        QTest::mouseRelease(&screen.view, Qt::LeftButton, {}, to.toPoint(), 5);
        // Lets the viewer settle before the caller measures it or starts the next drag.
        QTest::qWait(50);
    }

    ScreenHarness &open(const QSharedPointer<UpscaleJob> &job) {
        // The viewer is given only a raw pointer, so this member keeps the job alive after the
        // caller's own reference is gone.
        m_job = job;
        ScreenHarness &screen = *m_harness;
        // Loading afresh gives each test a new viewer, so zoom and split do not carry over. The
        // viewer is itself the root object, which is why tests read its properties from there.
        if (!screen.load(QStringLiteral("FullCompareViewer.qml"), QSize(1000, 760))) {
            qWarning().noquote() << screen.errors();
        }
        screen.view.rootObject()->setProperty("job", QVariant::fromValue(job.data()));
        QTest::qWait(50);
        return screen;
    }

    QString m_source;
    QString m_result;
    QSharedPointer<UpscaleJob> m_job;
};

QTEST_MAIN(TestCompareViewer)
#include "tst_compareviewer.moc"
