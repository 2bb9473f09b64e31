// libvips first: glib names a struct member "signals", which Qt defines as a keyword.
#include <vips/vips8>

#include "platform/errors.h"
#include "screens/pictureprovider.h"
#include "screens/pngstream.h"
#include "screens/screensetup.h"
#include "support/damagedimages.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

PictureRequest fit(const QString &path) {
    PictureRequest request;
    request.path = path;
    return request;
}

PictureRequest region(const QString &path, QRectF part) {
    PictureRequest request;
    request.mode = PictureRequest::Mode::Region;
    request.path = path;
    request.region = part;
    return request;
}

// Red top-left, green top-right, blue bottom-left, white bottom-right.
QImage quadrants(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, size.width() - w, h, Qt::green);
    painter.fillRect(0, h, w, size.height() - h, Qt::blue);
    painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::white);
    return image;
}

bool near(QColor actual, QColor expected) {
    return std::abs(actual.red() - expected.red()) < 40 && std::abs(actual.green() - expected.green()) < 40 &&
           std::abs(actual.blue() - expected.blue()) < 40;
}

} // namespace

// Pictures are decoded at the size they are shown, upright, and never whole when they are huge.
class TestPictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(VIPS_INIT("tst_pictures") == 0);
        // Windows draw in software, with no display and no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void fitsIntoTheSizeShownWithoutEnlarging_data() {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("smaller box") << QSize(150, 150) << QSize(150, 100);
        QTest::newRow("only a width") << QSize(300, 0) << QSize(300, 200);
        QTest::newRow("larger box") << QSize(2000, 2000) << QSize(600, 400);
        QTest::newRow("no size") << QSize() << QSize(600, 400);
    }
    void fitsIntoTheSizeShownWithoutEnlarging() {
        QFETCH(QSize, requested);
        const QString path = m_dir.filePath("wide.png");
        QVERIFY(quadrants({600, 400}).save(path));
        const QImage image = PictureProvider::decode(fit(path), requested);
        QTEST(image.size(), "decoded");
        QVERIFY(near(image.pixelColor(5, 5), Qt::red));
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
        QVERIFY(quadrants({200, 100}).convertToFormat(QImage::Format(format)).save(path));
        const QImage image = PictureProvider::decode(fit(path), QSize(100, 100));
        QCOMPARE(image.size(), QSize(100, 50));
        const QImage expected = quadrants({100, 50}).convertToFormat(QImage::Format(format));
        for (const QPoint at : {QPoint(10, 10), QPoint(90, 10), QPoint(10, 40), QPoint(90, 40)}) {
            QVERIFY2(near(image.pixelColor(at), expected.pixelColor(at)),
                     qPrintable(QString::number(at.x())));
        }
    }

    void interlacedAndDamagedPngs() {
        // Interlaced files cannot be streamed; they are decoded the ordinary way.
        const QString interlaced = m_dir.filePath("interlaced.png");
        QImage rgb = quadrants({64, 64}).convertToFormat(QImage::Format_RGB888);
        vips::VImage::new_from_memory(rgb.bits(), rgb.sizeInBytes(), 64, 64, 3, VIPS_FORMAT_UCHAR)
            .pngsave(interlaced.toUtf8().constData(), vips::VImage::option()->set("interlace", true));
        const QImage image =
            PictureProvider::decode(region(interlaced, QRectF(0.5, 0.5, 0.5, 0.5)), QSize(32, 32));
        QCOMPARE(image.size(), QSize(32, 32));
        QVERIFY(near(image.pixelColor(16, 16), Qt::white));

        // A result cut short while it was written.
        const QString whole = m_dir.filePath("whole.png");
        QVERIFY(quadrants({300, 300}).save(whole, "PNG", 0));
        QFile file(whole);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QString cut = m_dir.filePath("cut.png");
        QFile cutFile(cut);
        QVERIFY(cutFile.open(QIODevice::WriteOnly));
        cutFile.write(bytes.left(bytes.size() / 2));
        cutFile.close();
        QVERIFY_THROWS_EXCEPTION(PlatformError, PictureProvider::decode(fit(cut), QSize(100, 100)));
    }

    // Whatever decoder serves the file, damage fails the picture instead of showing a made-up
    // lower part; the cover tile of a PNG reads past its middle part to find the damage. The
    // rows rewrite one file name, which the codec's load cache once answered with the previous
    // file's picture (and aborted on the 1 x 1 one).
    void damagedFilesFail_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("harmless");
        for (const damaged::Sample &sample : damaged::damagedSamples()) {
            if (!sample.onlyWarned) {
                QTest::newRow(sample.name) << sample.bytes << false;
            }
        }
        for (const damaged::Sample &sample : damaged::harmlessSamples()) {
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
        PictureRequest cover;
        cover.mode = PictureRequest::Mode::Cover;
        cover.path = path;
        cover.box = QSizeF(20, 40);
        for (const PictureRequest &request : {fit(path), cover}) {
            if (harmless) {
                QVERIFY(!PictureProvider::decode(request, QSize(64, 64)).isNull());
            } else {
                QVERIFY_THROWS_EXCEPTION(PlatformError, PictureProvider::decode(request, QSize(64, 64)));
            }
        }
    }

    // An EXIF directory offset near 0xFFFFFFFF used to wrap around and read far past the data.
    void hostileExifOffsetsShowAnOrdinaryPicture() {
        for (const quint32 offset : {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFF4u, 0x7FFFFFFFu, 8u}) {
            const QString path = m_dir.filePath("hostile.png");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damaged::pngWithExifOffset(offset));
            file.close();
            const std::optional<PngHeader> header = readPngHeader(path);
            QVERIFY(header);
            QCOMPARE(header->size, QSize(4, 4));
            QCOMPARE(header->orientation, 1);
            QCOMPARE(PictureProvider::decode(fit(path), QSize(16, 16)).size(), QSize(4, 4));
        }
    }

    void aCancelledDecodeStops() {
        const QString path = m_dir.filePath("cancelled.png");
        QVERIFY(quadrants({400, 400}).save(path));
        std::atomic_bool cancelled = true;
        try {
            PictureProvider::decode(fit(path), QSize(100, 100), &cancelled);
            QFAIL("decoded although cancelled");
        } catch (const PlatformError &error) {
            QCOMPARE(error.text(), QStringLiteral("Cancelled"));
        }
    }

    void turnsPhotosUpright() {
        // A camera photo stored sideways: left half red, right half blue, tagged "rotate 90".
        QImage sideways(60, 40, QImage::Format_RGB32);
        QPainter(&sideways).fillRect(0, 0, 30, 40, Qt::red);
        QPainter(&sideways).fillRect(30, 0, 30, 40, Qt::blue);
        QImage rgb = sideways.convertToFormat(QImage::Format_RGB888);
        vips::VImage stored =
            vips::VImage::new_from_memory(rgb.bits(), rgb.sizeInBytes(), 60, 40, 3, VIPS_FORMAT_UCHAR);
        stored.set(VIPS_META_ORIENTATION, 6);
        const QString path = m_dir.filePath("sideways.jpg");
        stored.jpegsave(path.toUtf8().constData());

        const QImage upright = PictureProvider::decode(fit(path), QSize(100, 100));
        QCOMPARE(upright.size(), QSize(40, 60));
        QVERIFY(near(upright.pixelColor(20, 5), Qt::red));
        QVERIFY(near(upright.pixelColor(20, 55), Qt::blue));

        const QImage top = PictureProvider::decode(region(path, QRectF(0, 0, 1, 0.5)), QSize(100, 100));
        QCOMPARE(top.size(), QSize(40, 30));
        QVERIFY(near(top.pixelColor(20, 15), Qt::red));
    }

    void decodesOnlyTheRegionAsked() {
        const QString path = m_dir.filePath("quadrants.png");
        QVERIFY(quadrants({400, 400}).save(path));
        const QImage topRight =
            PictureProvider::decode(region(path, QRectF(0.5, 0, 0.5, 0.5)), QSize(50, 50));
        QCOMPARE(topRight.size(), QSize(50, 50));
        QVERIFY(near(topRight.pixelColor(2, 2), Qt::green));
        QVERIFY(near(topRight.pixelColor(47, 47), Qt::green));
        // Smaller than asked: the region at its own pixels, never enlarged.
        const QImage corner =
            PictureProvider::decode(region(path, QRectF(0.75, 0.75, 0.25, 0.25)), QSize(500, 500));
        QCOMPARE(corner.size(), QSize(100, 100));
        QVERIFY(near(corner.pixelColor(50, 50), Qt::white));
    }

    void coversATileWithRoundedCorners() {
        const QString path = m_dir.filePath("panorama.png");
        QVERIFY(quadrants({300, 100}).save(path));
        PictureRequest request;
        request.mode = PictureRequest::Mode::Cover;
        request.path = path;
        request.box = QSizeF(40, 40);
        request.cornerRadius = 10;
        // The engine asks for the box times the device pixel ratio (2 here).
        const QImage tile = PictureProvider::decode(request, QSize(80, 80));
        QCOMPARE(tile.size(), QSize(80, 80));
        QCOMPARE(tile.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(tile.pixelColor(40, 40).alpha(), 255);
        QCOMPARE(tile.pixelColor(2, 40).alpha(), 255);
    }

    void unreadableFilesFailWithTheDecodersText() {
        const QString text = m_dir.filePath("notes.png");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
        file.close();
        for (const QString &path : {text, m_dir.filePath("missing.png"), m_dir.path()}) {
            try {
                PictureProvider::decode(fit(path), QSize(100, 100));
                QFAIL(qPrintable(path + " decoded"));
            } catch (const PlatformError &error) {
                QVERIFY(!error.text().isEmpty());
            }
        }
    }

    // 9000 x 8000 pixels would need 288 MB decoded whole, more than an image reader allows.
    void hugePicturesNeverDecodeWhole() {
        const QString path = m_dir.filePath("huge.png");
        vips::VImage gradient = vips::VImage::xyz(9000, 8000).extract_band(0).cast(VIPS_FORMAT_UCHAR);
        gradient = gradient.bandjoin({gradient, gradient});
        gradient.pngsave(path.toUtf8().constData(), vips::VImage::option()->set("compression", 1));

        QElapsedTimer timer;
        timer.start();
        const QImage fitted = PictureProvider::decode(fit(path), QSize(1400, 1400));
        QCOMPARE(fitted.size(), QSize(1400, 1244));
        const QImage detail =
            PictureProvider::decode(region(path, QRectF(0.875, 0.875, 0.125, 0.125)), QSize(700, 700));
        QCOMPARE(detail.size(), QSize(700, 622)); // 1125 x 1000 pixels, fitted
        qInfo() << "decoded 72 MP twice in" << timer.elapsed() << "ms";
    }

    void providerAnswersThroughTheEngine() {
        const QString path = m_dir.filePath("small.png");
        QVERIFY(quadrants({64, 64}).save(path));
        PictureProvider provider;
        std::unique_ptr<QQuickImageResponse> good(
            provider.requestImageResponse(fit(path).toId(), QSize(32, 32)));
        std::unique_ptr<QQuickImageResponse> bad(
            provider.requestImageResponse(QStringLiteral("nonsense"), QSize(32, 32)));
        QSignalSpy goodDone(good.get(), &QQuickImageResponse::finished);
        QSignalSpy badDone(bad.get(), &QQuickImageResponse::finished);
        QTRY_COMPARE(goodDone.count(), 1);
        QTRY_COMPARE(badDone.count(), 1);
        QVERIFY(good->errorString().isEmpty());
        std::unique_ptr<QQuickTextureFactory> texture(good->textureFactory());
        QCOMPARE(texture->textureSize(), QSize(32, 32));
        QVERIFY(!bad->errorString().isEmpty());
    }

    // Each icon file of the screens, as an AppIcon shows it: the shape in the colour given, on
    // black here; a name without a file shows nothing.
    void everyIconDrawsInItsColour() {
        QQmlApplicationEngine engine;
        prepareScreenEngine(engine);
        engine.loadData(R"(
            import QtQuick
            import Corvane 1.0
            Window {
                property alias name: icon.name
                width: 24; height: 24; color: "black"; visible: true
                AppIcon { id: icon; size: 24; color: Qt.rgba(200 / 255, 230 / 255, 46 / 255, 1) }
            }
        )");
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        const QColor ink(200, 230, 46);
        const auto inkedPixels = [&](const QString &name) {
            window->setProperty("name", name);
            QCoreApplication::processEvents();
            const QImage shown = window->grabWindow();
            int inked = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    // Edges blend into the black: every pixel is the icon's colour, more or
                    // less covered. Covered as much as 160 of 255 or more counts as ink.
                    const QColor pixel = shown.pixelColor(x, y);
                    const double cover = pixel.greenF() / ink.greenF();
                    const QColor expected = QColor::fromRgbF(std::min(1.0, ink.redF() * cover),
                                                             std::min(1.0, ink.greenF() * cover),
                                                             std::min(1.0, ink.blueF() * cover));
                    if (!near(pixel, expected)) {
                        return -1;
                    }
                    if (cover > 0.63) {
                        ++inked;
                    }
                }
            }
            return inked;
        };
        const QStringList files = QDir(QStringLiteral(":/qt/qml/Corvane/icons")).entryList();
        QVERIFY(files.size() >= 18);
        for (const QString &file : files) {
            const QString name = file.chopped(4); // ".svg"
            const int inked = inkedPixels(name);
            QVERIFY2(inked > 8, qPrintable(QStringLiteral("%1: %2").arg(name).arg(inked)));
        }
        QCOMPARE(inkedPixels(QStringLiteral("no-such-icon")), 0);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
