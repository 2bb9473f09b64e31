// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/pictureprovider.h"
#include "screens/screensetup.h"
#include "support/imagefixtures.h"

#include <QColor>
#include <QDir>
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

bool near(QColor actual, QColor expected) {
    return std::abs(actual.red() - expected.red()) < 40 && std::abs(actual.green() - expected.green()) < 40 &&
           std::abs(actual.blue() - expected.blue()) < 40;
}

} // namespace

// The screens' image providers: what the engine asks for becomes a decode at the size shown
// (the decoding itself is tested with the imaging library), and icons are drawn in their colour.
class TestPictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Windows draw in software, with no display and no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // A side the engine leaves out is free (up to the largest texture side).
    void fitsIntoTheSizeShownWithoutEnlarging_data() {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("only a width") << QSize(300, 0) << QSize(300, 200);
        QTest::newRow("no size") << QSize() << QSize(600, 400);
    }
    void fitsIntoTheSizeShownWithoutEnlarging() {
        QFETCH(QSize, requested);
        const QString path = m_dir.filePath("wide.png");
        QVERIFY(fixtures::quadrants({600, 400}).save(path));
        const QImage image = PictureProvider::decode(fit(path), requested);
        QTEST(image.size(), "decoded");
        QVERIFY(near(image.pixelColor(5, 5), Qt::red));
        QVERIFY(near(image.pixelColor(image.width() - 5, image.height() - 5), Qt::white));
    }

    void coversATileWithRoundedCorners() {
        const QString path = m_dir.filePath("panorama.png");
        QVERIFY(fixtures::quadrants({300, 100}).save(path));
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

    void providerAnswersThroughTheEngine() {
        const QString path = m_dir.filePath("small.png");
        QVERIFY(fixtures::quadrants({64, 64}).save(path));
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
