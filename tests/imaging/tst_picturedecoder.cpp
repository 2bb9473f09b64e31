// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/imagecodec.h"
#include "imaging/picturedecoder.h"
#include "imaging/pngstream.h"
#include "platform/errors.h"
#include "support/files.h"
#include "support/imagefixtures.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The margin of 40 per channel absorbs JPEG loss and rounding while scaling. The four quadrant
// colours differ from one another by 255 in at least one channel, so they cannot be confused.
// Alpha is not compared.
bool near(QColor actual, QColor expected) {
    return std::abs(actual.red() - expected.red()) < 40 && std::abs(actual.green() - expected.green()) < 40 &&
           std::abs(actual.blue() - expected.blue()) < 40;
}

} // namespace

// Pictures are decoded at the size they are shown, upright, and never whole when they are huge.
class TestPictureDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        ImageCodec::ensureStarted();
    }

    void fitsIntoTheSizeShownWithoutEnlarging_data() {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("decoded");
        // The smaller of the two ratios decides: 150/600 against 150/400 gives a quarter and 150 x
        // 100. In the last row both ratios are above 1, so the picture keeps its own 600 x 400.
        QTest::newRow("smaller box") << QSize(150, 150) << QSize(150, 100);
        QTest::newRow("narrow box") << QSize(300, 8192) << QSize(300, 200);
        QTest::newRow("larger box") << QSize(2000, 2000) << QSize(600, 400);
    }
    void fitsIntoTheSizeShownWithoutEnlarging() {
        QFETCH(QSize, requested);
        const QString path = m_dir.filePath("wide.png");
        QVERIFY(fixtures::quadrants({600, 400}).save(path));
        const QImage image = PictureDecoder::fit(path, requested);
        QTEST(image.size(), "decoded");
        QVERIFY(near(image.pixelColor(5, 5), Qt::red));
        // Red at the top left and white at the bottom right show that the whole picture was
        // scaled, not just a part of it cut out.
        QVERIFY(near(image.pixelColor(image.width() - 5, image.height() - 5), Qt::white));
    }

    void readsEveryKindOfPng_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("rgb") << int(QImage::Format_RGB32);
        QTest::newRow("rgba") << int(QImage::Format_ARGB32);
        QTest::newRow("16-bit") << int(QImage::Format_RGBA64);
        QTest::newRow("palette") << int(QImage::Format_Indexed8);
        QTest::newRow("grey") << int(QImage::Format_Grayscale8);
    }
    void readsEveryKindOfPng() {
        QFETCH(int, format);
        const QString path = m_dir.filePath(QStringLiteral("kind-%1.png").arg(format));
        QVERIFY(fixtures::quadrants({200, 100}).convertToFormat(QImage::Format(format)).save(path));
        const QImage image = PictureDecoder::fit(path, QSize(100, 100));
        QCOMPARE(image.size(), QSize(100, 50));
        // The expected picture goes through the same conversion. Grayscale turns the quadrants
        // into shades of grey, which would not match the original colours.
        const QImage expected = fixtures::quadrants({100, 50}).convertToFormat(QImage::Format(format));
        // One point in each quadrant, 10 pixels from the edges and well away from the borders at x
        // = 50 and y = 25, where scaling mixes colours.
        for (const QPoint at : {QPoint(10, 10), QPoint(90, 10), QPoint(10, 40), QPoint(90, 40)}) {
            QVERIFY2(near(image.pixelColor(at), expected.pixelColor(at)),
                     qPrintable(QString::number(at.x())));
        }
    }

    void interlacedAndDamagedPngs() {
        // Interlaced files cannot be streamed; they are decoded the ordinary way.
        const QString interlaced = m_dir.filePath("interlaced.png");
        // 64 pixels of three bytes make rows of 192 bytes. QImage pads rows to a multiple of four,
        // so there is no padding here and libvips can read the buffer as one packed block. It does
        // not copy the buffer, so rgb has to outlive the save.
        QImage rgb = fixtures::quadrants({64, 64}).convertToFormat(QImage::Format_RGB888);
        vips::VImage::new_from_memory(rgb.bits(), rgb.sizeInBytes(), 64, 64, 3, VIPS_FORMAT_UCHAR)
            .pngsave(interlaced.toUtf8().constData(), vips::VImage::option()->set("interlace", true));
        // The lower right quarter of 64 x 64 is exactly 32 x 32, so no scaling is involved and the
        // tile is plain white.
        const QImage image = PictureDecoder::region(interlaced, QRectF(0.5, 0.5, 0.5, 0.5), QSize(32, 32));
        QCOMPARE(image.size(), QSize(32, 32));
        QVERIFY(near(image.pixelColor(16, 16), Qt::white));

        // A result cut short while it was written.
        const QString whole = m_dir.filePath("whole.png");
        QVERIFY(fixtures::quadrants({300, 300}).save(whole, "PNG", 0));
        QFile file(whole);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QString cut = m_dir.filePath("cut.png");
        QFile cutFile(cut);
        QVERIFY(cutFile.open(QIODevice::WriteOnly));
        // Half of the bytes keep the start of the file, with its header, but lose its end.
        cutFile.write(bytes.left(bytes.size() / 2));
        cutFile.close();
        QVERIFY_THROWS_EXCEPTION(PlatformError, PictureDecoder::fit(cut, QSize(100, 100)));
    }

    // Whatever decoder serves the file, damage fails the picture instead of showing a made-up
    // lower part; the cover tile of a PNG reads past its middle part to find the damage. The
    // rows rewrite one file name, which the codec's load cache once answered with the previous
    // file's picture (and aborted on the 1 x 1 one).
    void damagedFilesFail_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("harmless");
        for (const fixtures::DamagedSample &sample : fixtures::damagedSamples()) {
            // Samples marked onlyWarned get no row, so this test demands neither a failure nor a
            // picture for them.
            if (!sample.onlyWarned) {
                QTest::newRow(sample.name) << sample.bytes << false;
            }
        }
        for (const fixtures::DamagedSample &sample : fixtures::harmlessSamples()) {
            QTest::newRow(sample.name) << sample.bytes << true;
        }
    }
    void damagedFilesFail() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, harmless);
        const QString path = m_dir.filePath("sample");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // Each sample goes through both entry points, as the whole picture and as the cover tile,
        // because they may read different parts of the file.
        for (const bool cover : {false, true}) {
            const auto decode = [&] {
                return cover ? PictureDecoder::cover(path, QSize(64, 64))
                             : PictureDecoder::fit(path, QSize(64, 64));
            };
            if (harmless) {
                // Harmless samples are the counter-check: a decoder that refused everything would
                // pass the other rows but fail these.
                QVERIFY(!decode().isNull());
            } else {
                QVERIFY_THROWS_EXCEPTION(PlatformError, decode());
            }
        }
    }

    // An EXIF directory offset near 0xFFFFFFFF must not wrap around and read far past the data.
    void hostileExifOffsetsShowAnOrdinaryPicture() {
        // In 32 bits 0xFFFFFFFE + 2 is 0 and 0xFFFFFFF4 + 12 is 0 as well, so a sum of offset and
        // length can look small and pass a bounds check. The last value, 8, points directly behind
        // the TIFF header, where a directory commonly starts.
        for (const quint32 offset : {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFF4u, 0x7FFFFFFFu, 8u}) {
            const QString path = m_dir.filePath("hostile.png");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fixtures::pngWithExifOffset(offset));
            file.close();
            const std::optional<PngHeader> header = readPngHeader(path);
            QVERIFY(header);
            QCOMPARE(header->size, QSize(4, 4));
            // 1 is the upright orientation, so an unusable EXIF block counts as if there were none
            // and the picture is still shown.
            QCOMPARE(header->orientation, 1);
            QCOMPARE(PictureDecoder::fit(path, QSize(16, 16)).size(), QSize(4, 4));
        }
    }

    void aCancelledDecodeStops() {
        const QString path = m_dir.filePath("cancelled.png");
        QVERIFY(fixtures::quadrants({400, 400}).save(path));
        // The flag is set before the call, so the outcome does not depend on how fast the decoder
        // is.
        std::atomic_bool cancelled = true;
        try {
            PictureDecoder::fit(path, QSize(100, 100), &cancelled);
            QFAIL("decoded although cancelled");
        } catch (const PlatformError &error) {
            QCOMPARE(error.text(), QStringLiteral("Cancelled"));
        }
    }

    void turnsPhotosUpright() {
        // A camera photo stored sideways: left half red, right half blue, tagged "rotate 90".
        QImage sideways(60, 40, QImage::Format_RGB32);
        // Each temporary painter is destroyed at the end of its statement, so the painting is
        // finished before the image is converted.
        QPainter(&sideways).fillRect(0, 0, 30, 40, Qt::red);
        QPainter(&sideways).fillRect(30, 0, 30, 40, Qt::blue);
        QImage rgb = sideways.convertToFormat(QImage::Format_RGB888);
        // Rows of 60 x 3 = 180 bytes need no padding either, so the buffer is packed as libvips
        // expects it.
        vips::VImage stored =
            vips::VImage::new_from_memory(rgb.bits(), rgb.sizeInBytes(), 60, 40, 3, VIPS_FORMAT_UCHAR);
        // Only the tag is added; the pixels stay sideways. Tag 6 asks for a quarter turn
        // clockwise, which brings the red left half to the top and makes 60 x 40 into 40 x 60.
        stored.set(VIPS_META_ORIENTATION, 6);
        const QString path = m_dir.filePath("sideways.jpg");
        stored.jpegsave(path.toUtf8().constData());

        const QImage upright = PictureDecoder::fit(path, QSize(100, 100));
        QCOMPARE(upright.size(), QSize(40, 60));
        QVERIFY(near(upright.pixelColor(20, 5), Qt::red));
        QVERIFY(near(upright.pixelColor(20, 55), Qt::blue));

        // The fractions refer to the upright picture: the top half of 40 x 60 is 40 x 30 and all
        // red. Applied to the stored pixels, the same rectangle would give 60 x 20 with both
        // colours in it.
        const QImage top = PictureDecoder::region(path, QRectF(0, 0, 1, 0.5), QSize(100, 100));
        QCOMPARE(top.size(), QSize(40, 30));
        QVERIFY(near(top.pixelColor(20, 15), Qt::red));
    }

    void decodesOnlyTheRegionAsked() {
        const QString path = m_dir.filePath("quadrants.png");
        QVERIFY(fixtures::quadrants({400, 400}).save(path));
        // The rectangle covers 200 x 200 pixels from (200, 0). The points checked lie close to the
        // tile's corners, where pixels of a neighbouring quadrant would show first.
        const QImage topRight = PictureDecoder::region(path, QRectF(0.5, 0, 0.5, 0.5), QSize(50, 50));
        QCOMPARE(topRight.size(), QSize(50, 50));
        QVERIFY(near(topRight.pixelColor(2, 2), Qt::green));
        QVERIFY(near(topRight.pixelColor(47, 47), Qt::green));
        // Smaller than asked: the region at its own pixels, never enlarged.
        const QImage corner = PictureDecoder::region(path, QRectF(0.75, 0.75, 0.25, 0.25), QSize(500, 500));
        // A quarter of 400 pixels is 100 on each side, less than the 500 asked for.
        QCOMPARE(corner.size(), QSize(100, 100));
        QVERIFY(near(corner.pixelColor(50, 50), Qt::white));
    }

    // The middle of the picture, scaled to exactly the box, whichever decoder serves it.
    void coversExactlyTheBoxWithTheMiddlePart_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("streamed PNG") << QStringLiteral("panorama.png");
        QTest::newRow("JPEG") << QStringLiteral("panorama.jpg");
    }
    void coversExactlyTheBoxWithTheMiddlePart() {
        QFETCH(QString, name);
        const QString path = m_dir.filePath(name);
        // Without a format name Qt goes by the file's suffix, so one line writes both kinds.
        // Quality 95 keeps the JPEG colours within the margin of near().
        QVERIFY(fixtures::quadrants({300, 100}).save(path, nullptr, 95));
        // The box is square, so the middle 100 x 100 pixels are used, from x = 100 to 200. The
        // colour border at x = 150 falls on the middle of the tile, and all four colours appear. A
        // part taken from the left edge would hold only red and blue.
        const QImage tile = PictureDecoder::cover(path, QSize(80, 80));
        QCOMPARE(tile.size(), QSize(80, 80));
        QVERIFY(near(tile.pixelColor(10, 10), Qt::red));
        QVERIFY(near(tile.pixelColor(70, 10), Qt::green));
        QVERIFY(near(tile.pixelColor(10, 70), Qt::blue));
        QVERIFY(near(tile.pixelColor(70, 70), Qt::white));
    }

    void unreadableFilesFailWithTheDecodersText() {
        const QString text = m_dir.filePath("notes.png");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
        file.close();
        for (const QString &path : {text, m_dir.filePath("missing.png"), m_dir.path()}) {
            try {
                PictureDecoder::fit(path, QSize(100, 100));
                QFAIL(qPrintable(path + " decoded"));
            } catch (const PlatformError &error) {
                // The wording comes from the decoder and is not fixed here; it just must not be
                // empty.
                QVERIFY(!error.text().isEmpty());
            }
        }
    }

    // libvips reads many more formats than the app takes in; the pictures of the screens open
    // only what intake would have accepted, whatever the file's name.
    void onlyTheAcceptedFormatsDecode_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QImage picture = fixtures::quadrants({40, 40});
        QTest::newRow("tiff") << fixtures::encodedByVips(picture, ".tif");
        QTest::newRow("svg") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>"
                                           "<rect width='40' height='40' fill='red'/></svg>");
        // A complete picture of 2 x 2 pixels with three bytes each, hence 12 bytes. It has to be
        // refused for its format, not for damage.
        QTest::newRow("ppm") << QByteArray("P6\n2 2\n255\n") + QByteArray(12, char(200));
    }
    void onlyTheAcceptedFormatsDecode() {
        QFETCH(QByteArray, bytes);
        // An empty sample would be refused in any case and would prove nothing about its format.
        QVERIFY(!bytes.isEmpty());
        // Both names carry the suffix of an accepted format, so a decision by name would let these
        // files through.
        for (const QString &name : {QStringLiteral("other.jpg"), QStringLiteral("other.webp")}) {
            const QString path = writeFile(m_dir.filePath(name), bytes);
            QVERIFY_THROWS_EXCEPTION(PlatformError, PictureDecoder::fit(path, QSize(100, 100)));
            QVERIFY_THROWS_EXCEPTION(PlatformError, PictureDecoder::cover(path, QSize(50, 50)));
            QVERIFY_THROWS_EXCEPTION(PlatformError,
                                     PictureDecoder::region(path, QRectF(0, 0, 1, 1), QSize(50, 50)));
        }
    }

    // 9000 x 8000 pixels would need 288 MB decoded whole, more than an image reader allows.
    void hugePicturesNeverDecodeWhole() {
        const QString path = m_dir.filePath("huge.png");
        // libvips computes the gradient piece by piece while it is saved, so the test itself does
        // not hold the 216 MB of RGB pixels at once.
        vips::VImage gradient = vips::VImage::xyz(9000, 8000).extract_band(0).cast(VIPS_FORMAT_UCHAR);
        gradient = gradient.bandjoin({gradient, gradient});
        gradient.pngsave(path.toUtf8().constData(), vips::VImage::option()->set("compression", 1));

        QElapsedTimer timer;
        timer.start();
        const QImage fitted = PictureDecoder::fit(path, QSize(1400, 1400));
        // 1400/9000 is the smaller ratio, and 8000 times it is 1244.4, which gives 1244 rows.
        QCOMPARE(fitted.size(), QSize(1400, 1244));
        const QImage detail =
            PictureDecoder::region(path, QRectF(0.875, 0.875, 0.125, 0.125), QSize(700, 700));
        QCOMPARE(detail.size(), QSize(700, 622)); // 1125 x 1000 pixels, fitted
        // The time is only reported. A limit would make the test fail on a slow machine.
        qInfo() << "decoded 72 MP twice in" << timer.elapsed() << "ms";
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestPictureDecoder)
#include "tst_picturedecoder.moc"
