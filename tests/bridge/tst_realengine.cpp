// SPDX-License-Identifier: GPL-3.0-or-later
// The pipeline with the real engine, on tiny images: the engine runs on the CPU here, and a
// pass over even 32 x 32 pixels takes seconds.

#include "bridge/nativebridge.h"
#include "platform/assetbundle.h"
#include "platform/errors.h"
#include "platform/syncwait.h"

#include "enginetestsupport.h"

#include "support/testsupport.h"

#include <QTest>

#include <cmath>

using namespace EngineTest;

class TestRealEngine : public QObject {
    Q_OBJECT

    std::optional<ScopedFakeDirectories> m_dirs;
    QTemporaryDir m_sources;

    QStringList leftovers() {
        const QString work = NativeBridge::intermediatesFolder(waitForTask(NativeBridge::windowsEngineDir()));
        return QDir(work).entryList(QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase() {
        // The engine installs from the assets beside the test program, into a private folder.
        m_dirs.emplace();
        const QString program =
            AssetBundle::baseDir() + "/assets/" + NativeBridge::installList(ModelType::anime).first();
        QVERIFY2(QFile::exists(program), qPrintable(program));
    }
    void cleanupTestCase() { m_dirs.reset(); }

    void resultHasExactlyTheScaledSize_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("scale");
        QTest::newRow("1") << int(ModelType::anime) << 1;
        QTest::newRow("2") << int(ModelType::anime) << 2;
        QTest::newRow("4") << int(ModelType::anime) << 4;
        QTest::newRow("5") << int(ModelType::anime) << 5;
        QTest::newRow("16") << int(ModelType::anime) << 16;
        QTest::newRow("photo 4") << int(ModelType::standard) << 4;
    }
    void resultHasExactlyTheScaledSize() {
        QFETCH(int, model);
        QFETCH(int, scale);
        const ModelType modelType = ModelType(model);
        const QString modelFile =
            AssetBundle::baseDir() + "/assets/" + NativeBridge::installList(modelType).last();
        if (!QFile::exists(modelFile)) {
            QSKIP("this model's files are not among the assets");
        }
        const QString source = m_sources.filePath("tiny.png");
        fixtures::writeMarkedPng(source, {8, 6});

        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(source, modelType, scale));

        QCOMPARE(sizeOf(result.outputPath), QSize(8 * scale, 6 * scale));
        QFile::remove(result.outputPath);
        QTRY_COMPARE(leftovers(), QStringList());
    }

    void rotatedJpegComesOutUpright() {
        const QString source = m_sources.filePath("sideways.jpg");
        fixtures::writeMarkedJpeg(source, {40, 30}, 6);

        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(source, ModelType::anime, 2));

        QCOMPARE(sizeOf(result.outputPath), QSize(60, 80));
        // The red block stored top-left shows top-right once upright; the model may change its
        // colour (an engine that wraps negative values turns it white), not where it is: it
        // stands out from the grey background there.
        const vips::VImage upright = load(result.outputPath);
        const std::vector<double> block = upright.getpoint(60 - 6, 6);
        const std::vector<double> background = upright.getpoint(6, 6);
        double distance = 0;
        for (int c = 0; c < 3; ++c) {
            distance += std::abs(block.at(c) - background.at(c));
        }
        QVERIFY2(distance > 150, qPrintable(QString::number(distance)));
    }

    // The engine writes bare PNGs: the result still carries the photo's Display P3 profile and
    // its camera data, as libvips reads them back, and is upright without an orientation entry.
    void displayP3PhotoKeepsItsProfileAndCameraData() {
        const QByteArray p3 = fixtures::displayP3Profile();
        const QString source =
            writeFile(m_sources.filePath("p3.jpg"),
                      fixtures::encodedWithMetadata(fixtures::marked({16, 12}), ".jpg[Q=95]", p3, true, 6));

        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(source, ModelType::anime, 4));

        const vips::VImage upscaled = load(result.outputPath);
        QCOMPARE(upscaled.width(), 48);
        QVERIFY(upscaled.get_typeof(VIPS_META_ICC_NAME));
        size_t length = 0;
        const void *profile = upscaled.get_blob(VIPS_META_ICC_NAME, &length);
        QCOMPARE(QByteArray(static_cast<const char *>(profile), qsizetype(length)), p3);
        QVERIFY(QByteArray(upscaled.get_string("exif-ifd0-Model")).startsWith("Testcam"));
        QVERIFY(!upscaled.get_typeof("exif-ifd0-Orientation"));
        QFile::remove(result.outputPath);
    }

    void textFileNamedPngFails() {
        const QString source = m_sources.filePath("readme.png");
        writeFile(source, "not pixels");
        try {
            waitForTask(NativeBridge::upscaleImage(source, ModelType::anime, 4));
            QFAIL("no failure");
        } catch (const Exception &error) {
            QCOMPARE(error.text(), QString("Exception: Could not read image orientation before upscaling."));
        }
    }
};

QTEST_GUILESS_MAIN(TestRealEngine)
#include "tst_realengine.moc"
