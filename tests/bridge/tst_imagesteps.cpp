// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/nativebridge.h"
#include "imaging/imagecodec.h"
#include "platform/errors.h"
#include "platform/syncwait.h"

#include "enginetestsupport.h"
#include "support/imagefixtures.h"
#include "support/testsupport.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTest>

using namespace EngineTest;

// Exercises the bridge's image steps without running an engine: the upright PNG copy, the size
// queries and the resize to a given target. The tests write pictures into one temporary folder
// shared by the whole run, wait for the bridge's task, then reload the written file to check its
// size, format, pixels and metadata. Several data-driven tests reuse the same file names from row
// to row, so each row writes its own source first. Copies go to a new engine folder per call,
// which lets the failing cases demand that it stays empty.
class TestImageSteps : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The engine folder is just a folder here; a fresh one per call keeps outputs apart.
    QString freshFolder() {
        // The counter goes up before use, so the first folder is engine-1. It runs on across tests
        // and rows, because one object serves them all.
        const QString folder = path(QStringLiteral("engine-%1").arg(++m_folders));
        // QTemporaryDir::filePath only builds a path, so the folder has to be made here.
        QDir().mkpath(folder);
        return folder;
    }
    int m_folders = 0;

private Q_SLOTS:
    // Qt Test skips every other test when this one fails, so none of them works with paths in a
    // folder that was never made.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Stored 40 x 30 with a red block top-left and a green block top-right; where the blocks
    // end up shows which transformation was applied.
    void uprightCopyFollowsOrientation_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("corners"); // top-left, top-right, bottom-left, bottom-right

        const QSize wide(40, 30);
        // Orientations 5 to 8 exchange the axes, so the 40 x 30 source comes out 30 x 40; the
        // others keep its shape.
        const QSize tall(30, 40);
        QTest::newRow("no entry") << 0 << wide << QStringList{"red", "green", "other", "other"};
        QTest::newRow("1 as stored") << 1 << wide << QStringList{"red", "green", "other", "other"};
        QTest::newRow("2 mirrored") << 2 << wide << QStringList{"green", "red", "other", "other"};
        QTest::newRow("3 rotated 180") << 3 << wide << QStringList{"other", "other", "green", "red"};
        QTest::newRow("4 flipped") << 4 << wide << QStringList{"other", "other", "red", "green"};
        QTest::newRow("5 transposed") << 5 << tall << QStringList{"red", "other", "green", "other"};
        // A quarter turn clockwise: the stored top-left (red) moves to the top-right, and the
        // stored top-right (green) to the bottom-right.
        QTest::newRow("6 rotated 90") << 6 << tall << QStringList{"other", "red", "other", "green"};
        QTest::newRow("7 transversed") << 7 << tall << QStringList{"other", "green", "other", "red"};
        QTest::newRow("8 rotated 270") << 8 << tall << QStringList{"green", "other", "red", "other"};
    }
    void uprightCopyFollowsOrientation() {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QStringList, corners);

        const QString source = path(QStringLiteral("photo-%1.jpg").arg(orientation));
        fixtures::writeMarkedJpeg(source, {40, 30}, orientation, QStringLiteral("Ann Example"));
        const QString engineDir = freshFolder();

        const QString oriented = waitForTask(NativeBridge::normalizeWindowsInputImage(engineDir, source));

        // The digits differ from run to run, so the name is matched by pattern. The anchors and
        // the minimum of 13 digits make a name like input_oriented_42.png fail.
        QVERIFY2(QRegularExpression(QStringLiteral("^input_oriented_\\d{13,}\\.png$"))
                     .match(QFileInfo(oriented).fileName())
                     .hasMatch(),
                 qPrintable(oriented));
        QCOMPARE(QFileInfo(oriented).absolutePath(), QFileInfo(engineDir).absoluteFilePath());
        const vips::VImage image = load(oriented);
        // This is the loader libvips picked for the file, so a JPEG merely named .png would be
        // caught.
        QCOMPARE(QString::fromUtf8(image.get_string("vips-loader")), QString("pngload"));
        QCOMPARE(QSize(image.width(), image.height()), size);
        // Samples lie three pixels inside the edges, well within the blocks. At a width of 40 the
        // right sample is at x = 36, three short of the last column 39, matching x = 3 on the
        // left.
        const int right = image.width() - 4;
        const int bottom = image.height() - 4;
        const QStringList seen{colourAt(image, 3, 3), colourAt(image, right, 3), colourAt(image, 3, bottom),
                               colourAt(image, right, bottom)};
        QCOMPARE(seen, corners);

        // The other EXIF entries travel with the pixels; an orientation that asked for a change
        // is gone, so nothing downstream turns the image a second time.
        QVERIFY(image.get_typeof("exif-data"));
        // libvips adds a description in brackets after the value of an EXIF text entry, so only
        // the start can be compared.
        QVERIFY(QString::fromUtf8(image.get_string("exif-ifd0-Artist")).startsWith("Ann Example"));
        if (orientation >= 2) {
            // The orientation is held twice, as an EXIF entry and as libvips' own header field.
            // Either one left behind could turn the picture again.
            QVERIFY(!image.get_typeof("exif-ifd0-Orientation"));
            QVERIFY(!image.get_typeof(VIPS_META_ORIENTATION));
        }
    }

    void pngWithoutExifKeepsItsPixels() {
        const QString source = path("plain.png");
        fixtures::writeMarkedPng(source, {13, 9});

        const QString oriented = waitForTask(NativeBridge::normalizeWindowsInputImage(freshFolder(), source));

        const vips::VImage before = load(source);
        const vips::VImage after = load(oriented);
        QCOMPARE(QSize(after.width(), after.height()), QSize(13, 9));
        // abs() is needed because the differences are signed: a pixel going from 10 to 12 gives
        // -2, which max() alone would hide behind the zeros of unchanged pixels.
        QCOMPARE((before - after).abs().max(), 0.0);
        QVERIFY(!after.get_typeof("exif-data"));
    }

    // The decoder is chosen by the bytes, whatever the name says.
    void decodesByContentNotByName_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("PNG named .jpg") << "png"
                                        << "picture.jpg";
        QTest::newRow("JPEG named .png") << "jpg"
                                         << "picture.png";
        QTest::newRow("WebP named .png") << "webp"
                                         << "other.png";
        QTest::newRow("no extension") << "png"
                                      << "picture";
        // libvips accepts load options in square brackets after a file name, so a name with
        // brackets has to be taken literally.
        QTest::newRow("brackets in the name") << "png"
                                              << "odd [name].png";
    }
    void decodesByContentNotByName() {
        QFETCH(QString, format);
        QFETCH(QString, name);
        const QString source = path(name);
        // The format picks the encoder and the name only the path, which is how the two come to
        // disagree.
        writeFile(source, fixtures::encodedByVips(fixtures::marked({12, 8}), qPrintable("." + format)));

        const QString oriented = waitForTask(NativeBridge::normalizeWindowsInputImage(freshFolder(), source));
        QCOMPARE(sizeOf(oriented), QSize(12, 8));
    }

    void refusesWhatIsNoPngJpegOrWebp_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text named .png") << QByteArray("just some text\n");
        QTest::newRow("empty file") << QByteArray();
        // These eight bytes pass a check of the signature, but no header or pixels follow.
        QTest::newRow("PNG signature only") << QByteArray("\x89PNG\r\n\x1a\n", 8);
        // libvips has loaders for SVG and for text matrices like the next row (width 2, height 2,
        // then the numbers), so it is not enough to refuse what the library does not recognise.
        QTest::newRow("SVG named .png")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"></svg>");
        QTest::newRow("numbers named .png") << QByteArray("2 2\n1 2\n3 4\n");
    }
    void refusesWhatIsNoPngJpegOrWebp() {
        QFETCH(QByteArray, bytes);
        const QString source = path("not-an-image.png");
        writeFile(source, bytes);
        const QString engineDir = freshFolder();

        // Bad content of every kind gives this one text; a source that cannot be opened gives the
        // system's reason instead, as missingSourceFailsWithTheSystemsReason checks.
        QCOMPARE(failureText(NativeBridge::normalizeWindowsInputImage(engineDir, source)),
                 QString("Exception: Could not read image orientation before upscaling."));
        QVERIFY(QDir(engineDir).isEmpty());
    }

    // A damaged source never becomes a result: the upright copy fails with the orientation
    // message and leaves nothing behind, and the size step fails too. Blemishes that lose no
    // pixel pass both.
    void damagedSourcesAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("harmless");
        for (const fixtures::DamagedSample &sample : fixtures::damagedSamples()) {
            QTest::newRow(sample.name) << sample.bytes << false;
        }
        // Turning reads the pixels out of order, through another decode.
        const QByteArray turned = fixtures::encodedByVips(fixtures::marked({400, 300}), ".jpg[Q=95]", 6);
        // The cut drops the second half of the bytes and keeps the header at the front, so the
        // loss shows only once the pixels are read.
        QTest::newRow("JPEG to be turned, cut in half") << turned.chopped(turned.size() / 2) << false;
        for (const fixtures::DamagedSample &sample : fixtures::harmlessSamples()) {
            QTest::newRow(sample.name) << sample.bytes << true;
        }
    }
    void damagedSourcesAreRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, harmless);
        const QString source = path("sample");
        writeFile(source, bytes);
        const QString engineDir = freshFolder();

        if (harmless) {
            const QString oriented = waitForTask(NativeBridge::normalizeWindowsInputImage(engineDir, source));
            QCOMPARE(sizeOf(oriented), sizeOf(source));
            QCOMPARE(waitForTask(NativeBridge::decodeImageSize(source)), sizeOf(source));
            return;
        }
        QCOMPARE(failureText(NativeBridge::normalizeWindowsInputImage(engineDir, source)),
                 QString("Exception: Could not read image orientation before upscaling."));
        QVERIFY(QDir(engineDir).isEmpty());
        // A file cut short can still state its size in the header, so the size step has to decode
        // the pixels in order to fail here.
        QVERIFY_THROWS_EXCEPTION(PlatformError, waitForTask(NativeBridge::decodeImageSize(source)));
    }

    void missingSourceFailsWithTheSystemsReason() {
        const QString source = path("missing.jpg");
        QFile probe(source);
        // The open has to be tried first, since errorString() is only filled by the failure.
        // Taking the reason from it keeps the expected text right on every system.
        QVERIFY(!probe.open(QIODevice::ReadOnly));
        const QString expected =
            QString("Cannot open file, path = '%1' (%2)").arg(source, probe.errorString());

        try {
            waitForTask(NativeBridge::normalizeWindowsInputImage(freshFolder(), source));
            // QFAIL returns from the test, so a call that wrongly succeeds is reported here.
            QFAIL("no failure");
        } catch (const PlatformError &error) {
            QCOMPARE(error.text(), expected);
        }
    }

    void sizesComeFromTheDecodedImage() {
        const QString oriented = path("upright.png");
        fixtures::writeMarkedPng(oriented, {30, 40});

        QCOMPARE(waitForTask(NativeBridge::decodeImageSize(oriented)), QSize(30, 40));
        // The sides differ, so mixing up width and height would show: 30 x 3 = 90, but 40 x 3 =
        // 120.
        QCOMPARE(waitForTask(NativeBridge::scaledWidth(oriented, 3)), 90);
        QCOMPARE(waitForTask(NativeBridge::scaledHeight(oriented, 3)), 120);

        const QString text = path("text.png");
        writeFile(text, "text");
        QVERIFY_THROWS_EXCEPTION(PlatformError, waitForTask(NativeBridge::decodeImageSize(text)));
    }

    void resizeGivesExactlyTheTargetSize_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::newRow("engine output halved") << QSize(120, 160) << QSize(60, 80);
        QTest::newRow("enlarged") << QSize(10, 10) << QSize(25, 35);
        QTest::newRow("quarter") << QSize(64, 64) << QSize(16, 16);
        // The axes need different factors, 17 / 5 = 3.4 and 13 / 3 = about 4.33. Using 3.4 for
        // both would give a height of about 3.8 instead of 3.
        QTest::newRow("odd ratios") << QSize(17, 13) << QSize(5, 3);
        QTest::newRow("one pixel") << QSize(4, 4) << QSize(1, 1);
        QTest::newRow("one axis only") << QSize(9, 7) << QSize(27, 7);
        // 112 x 48 down to 35 x 15: what a 7 x 3 source at scale 5 needs after two 4x passes.
        QTest::newRow("16x down to 5x") << QSize(16 * 7, 16 * 3) << QSize(5 * 7, 5 * 3);
    }
    void resizeGivesExactlyTheTargetSize() {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        const QString input = path("resize-in.png");
        // From the second row on this file already exists, so the resize must also replace an
        // earlier output. The targets all differ, so a stale file would have the wrong size.
        const QString output = path("resize-out.png");
        fixtures::writeMarkedPng(input, source);

        waitForTask(NativeBridge::resizePng(input, output, target.width(), target.height()));

        const vips::VImage result = load(output);
        QCOMPARE(QString::fromUtf8(result.get_string("vips-loader")), QString("pngload"));
        QCOMPARE(QSize(result.width(), result.height()), target);
    }

    // Flat colour stays flat, and colour under full transparency never bleeds into what shows.
    void resizeKeepsColours() {
        ImageCodec::ensureStarted();
        const QString flat = path("flat.png");
        writeFile(flat, fixtures::encodedByVips(fixtures::flat({32, 32}, QColor(200, 100, 50))));
        waitForTask(NativeBridge::resizePng(flat, path("flat-out.png"), 24, 20));
        const vips::VImage flatOut = load(path("flat-out.png"));
        const std::vector<double> colour{200, 100, 50};
        for (int band = 0; band < 3; ++band) {
            const vips::VImage channel = flatOut.extract_band(band);
            // The smallest and largest value both equal the colour only if every pixel does,
            // including those near the edges.
            QCOMPARE(channel.min(), colour.at(band));
            QCOMPARE(channel.max(), colour.at(band));
        }

        // Left half: red but fully transparent. Right half: opaque blue.
        QImage halves(40, 40, QImage::Format_ARGB32);
        // ARGB32 is not premultiplied, so the red survives under alpha 0. A premultiplied format
        // would store it as 0 and leave nothing to bleed.
        halves.fill(QColor(255, 0, 0, 0));
        // The painter is a temporary that ends with this statement, so the drawing is finished
        // before the image is encoded.
        QPainter(&halves).fillRect(20, 0, 20, 40, QColor(0, 0, 255));
        const QString mixed = path("mixed.png");
        writeFile(mixed, fixtures::encodedByVips(halves));
        waitForTask(NativeBridge::resizePng(mixed, path("mixed-out.png"), 30, 30));
        const vips::VImage out = load(path("mixed-out.png"));
        QCOMPARE(out.bands(), 4);
        // Red counts only where something shows. The border at x = 20 lands at 20 x 30 / 40 = 15,
        // where both halves mix: plain averaging would leave red near 127 there, while weighting
        // by alpha makes the hidden red count 255 x 0 = 0. One level is allowed for rounding.
        const vips::VImage visibleRed = (out.extract_band(3) > 0).ifthenelse(out.extract_band(0), 0);
        QVERIFY2(visibleRed.max() <= 1, qPrintable(QString::number(visibleRed.max())));
    }

    void resizeFailures() {
        const QString missing = path("no-engine-output.png");
        const QString target = path("never-written.png");
        QVERIFY_THROWS_EXCEPTION(PlatformError, waitForTask(NativeBridge::resizePng(missing, target, 8, 8)));
        QVERIFY(!QFile::exists(target));

        // An engine output cut short: the partial result is not left behind.
        const QString cut = path("cut-output.png");
        const QByteArray whole = fixtures::patterned({300, 200}, ".png");
        writeFile(cut, whole.left(whole.size() / 2));
        QVERIFY_THROWS_EXCEPTION(PlatformError, waitForTask(NativeBridge::resizePng(cut, target, 150, 100)));
        // All three cases aim at the same target, so its absence is checked after each one; a file
        // left by one case cannot be blamed on the next.
        QVERIFY(!QFile::exists(target));

        const QString input = path("small.png");
        fixtures::writeMarkedPng(input, {8, 8});
        try {
            // The source is good here, so the zero width alone causes the failure.
            waitForTask(NativeBridge::resizePng(input, target, 0, 8));
            QFAIL("no failure");
        } catch (const Exception &error) {
            QCOMPARE(error.text(), QString("Exception: Could not resize Windows output."));
        }
        QVERIFY(!QFile::exists(target));
    }
};

// No display is needed: QImage, and QPainter drawing plain rectangles on one, work without a GUI
// application.
QTEST_GUILESS_MAIN(TestImageSteps)
#include "tst_imagesteps.moc"
