// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge's pipeline end to end over the stand-in engine. One file past the usual length on
// purpose: every case shares the same fixture (fake folders and free space, the installed
// stand-in, the check that a run leaves nothing behind), and splitting it would copy that.
#include "bridge/nativebridge.h"
#include "bridge/temporaryfiles.h"
#include "bridge/upscaleplan.h"
#include "imaging/exif.h"
#include "platform/assetbundle.h"
#include "platform/errors.h"
#include "platform/freespace.h"
#include "platform/instancefolder.h"
#include "platform/processrunner.h"
#include "platform/syncwait.h"

#include "enginetestsupport.h"
#include "support/testsupport.h"

#include <QColorSpace>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>

#include <csignal>
#include <limits>

using namespace EngineTest;

namespace {

bool matches(const QString &pattern, const QString &text) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

QString inFolder(const QString &folder, const QString &namePattern) {
    return QRegularExpression::escape(folder + QDir::separator()) + namePattern;
}

QSize loggedInputSize(const QJsonObject &run) {
    const QJsonArray size = run.value("inputSize").toArray();
    return size.size() == 2 ? QSize(size.at(0).toInt(), size.at(1).toInt()) : QSize();
}

constexpr qint64 plenty = std::numeric_limits<qint64>::max();

class FakeFreeSpace : public FreeSpace {
public:
    qint64 bytes = plenty;
    qint64 bytesAvailable(const QString &) override { return bytes; }
};

#ifdef Q_OS_WIN
const QString failurePrefix = "Windows NCNN upscale failed: ";
// The stand-in's "fail" mode: E on standard error, O on standard output, exit 1.
const QString failedWithEO = failurePrefix + "EO";
#else
const QString failurePrefix = "Engine upscale failed: ";
const QString failedWithEO = failurePrefix + "the engine exited with code 1: E";
#endif

// The source's EXIF data in PNG's layout, as libvips reads it; empty without.
QByteArray exifOf(const QByteArray &source) {
    const vips::VImage image = vips::VImage::new_from_buffer(source.constData(), size_t(source.size()), "");
    if (!image.get_typeof(VIPS_META_EXIF_NAME)) {
        return {};
    }
    size_t length = 0;
    const void *data = image.get_blob(VIPS_META_EXIF_NAME, &length);
    const QByteArray exif(static_cast<const char *>(data), qsizetype(length));
    return exif.startsWith(QByteArray("Exif\0\0", 6)) ? exif.mid(6) : exif;
}

// A number of the EXIF data as libvips reads it ("120 (120, Long, 1 components, 4 bytes)"); -1
// when absent.
int exifNumber(const vips::VImage &image, const char *field) {
    if (!image.get_typeof(field)) {
        return -1;
    }
    return QString::fromUtf8(image.get_string(field)).section(' ', 0, 0).toInt();
}

// The profile inside an iCCP chunk: name, NUL, method, zlib data.
QByteArray iccpProfile(const QByteArray &iccp) {
    QByteArray sized(4, '\0'); // qUncompress wants the length first; an upper bound does
    qToBigEndian<quint32>(1 << 20, sized.data());
    return qUncompress(sized + iccp.mid(iccp.indexOf('\0') + 2));
}

// The source's pixels as the engine gets them, in a PNG with no metadata at all.
QByteArray uprightWithoutMetadata(const QByteArray &source) {
    const vips::VImage upright =
        vips::VImage::new_from_buffer(source.constData(), size_t(source.size()), "").autorot();
    void *buffer = nullptr;
    size_t size = 0;
    upright.write_to_buffer(".png[strip]", &buffer, &size);
    QByteArray bytes(static_cast<const char *>(buffer), qsizetype(size));
    g_free(buffer);
    return bytes;
}

// The pixels alone: Qt tags a picture with its profile, which is not what is compared here.
QImage pixelsOf(const QString &path) {
    QImage image(path);
    image.setColorSpace(QColorSpace());
    return image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

class TestPipeline : public QObject {
    Q_OBJECT

    std::optional<ScopedFakeDirectories> m_dirs;
    std::optional<StandIn> m_standIn;
    std::shared_ptr<FakeFreeSpace> m_freeSpace;
    QTemporaryDir m_sources;

    QString source(const QString &name) const { return QDir::toNativeSeparators(m_sources.filePath(name)); }
    QString temporary() { return (*m_dirs)->temporary(); }
    QString engineDir() const { return m_standIn->engineDir(); }

    QString results() const { return NativeBridge::resultsFolder(); }
    QString work() const { return NativeBridge::intermediatesFolder(engineDir()); }

    // Everything a run may leave in the engine folder, its own folder there and the results
    // folder, the engine's own partial files included.
    QStringList leftovers() const {
        QStringList installed{installStampName};
        for (const QString &entry : NativeBridge::installList(ModelType::anime)) {
            installed << entry.section('/', -1);
        }
        QStringList files;
        for (const QString &name : QDir(engineDir()).entryList(QDir::Files | QDir::Hidden)) {
            if (!installed.contains(name)) {
                files << name;
            }
        }
        return files + QDir(work()).entryList(QDir::Files | QDir::Hidden) +
               QDir(results()).entryList(QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    void init() {
        m_dirs.emplace();
        m_standIn.emplace();
        m_freeSpace = std::make_shared<FakeFreeSpace>();
        FreeSpace::setInstance(m_freeSpace);
        qputenv("CORVANE_STANDIN_PROBE", "inherited");
    }
    void cleanup() {
        qunsetenv("CORVANE_STANDIN_PROBE");
        qunsetenv("CORVANE_STANDIN_PROGRESS");
        qunsetenv("CORVANE_STANDIN_PIECE_MS");
        FreeSpace::setInstance(nullptr);
        TemporaryFiles::removeAllNow();
        m_standIn.reset();
        m_dirs.reset();
    }

    // Scales 4 and 16 come straight from the engine; the others are resized from its 4x or
    // 16x output. Every pass runs the engine the same way, in its own folder.
    void passesAndCommandLines_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("passes");
        QTest::newRow("1") << 1 << int(ModelType::anime) << 1;
        QTest::newRow("2 photo") << 2 << int(ModelType::standard) << 1;
        QTest::newRow("3") << 3 << int(ModelType::anime) << 1;
        QTest::newRow("4") << 4 << int(ModelType::anime) << 1;
        QTest::newRow("5") << 5 << int(ModelType::anime) << 2;
        QTest::newRow("15 photo") << 15 << int(ModelType::standard) << 2;
        QTest::newRow("16") << 16 << int(ModelType::anime) << 2;
    }
    void passesAndCommandLines() {
        QFETCH(int, scale);
        QFETCH(int, model);
        QFETCH(int, passes);
        const ModelType modelType = ModelType(model);
        const QString input = source("holiday.trip.jpg");
        fixtures::writeMarkedJpeg(input, {6, 5}, 0);

        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(input, modelType, scale));

        QCOMPARE(result.message, QString("Upscaled"));
        const QString valueName = modelType == ModelType::anime ? "anime" : "standard";
        QVERIFY2(
            matches(inFolder(results(), QString("holiday_%1x_%2_\\d{13,}\\.png").arg(scale).arg(valueName)),
                    result.outputPath),
            qPrintable(result.outputPath));
        QCOMPARE(sizeOf(result.outputPath), QSize(6 * scale, 5 * scale));

        const QList<QJsonObject> runs = m_standIn->runs();
        QCOMPARE(runs.size(), passes);
        for (int pass = 0; pass < passes; ++pass) {
            const QJsonObject &run = runs.at(pass);
            const QStringList arguments = StandIn::arguments(run);
            QCOMPARE(run.value("program").toString(), m_standIn->program());
            QCOMPARE(QFileInfo(run.value("cwd").toString()).canonicalFilePath(),
                     QFileInfo(engineDir()).canonicalFilePath());
            QCOMPARE(run.value("probe").toString(), QString("inherited"));
            QCOMPARE(arguments.size(), 14);
            const QStringList fixed{arguments.at(0),  arguments.at(2),  arguments.at(4),  arguments.at(5),
                                    arguments.at(6),  arguments.at(7),  arguments.at(8),  arguments.at(9),
                                    arguments.at(10), arguments.at(11), arguments.at(12), arguments.at(13)};
            QCOMPARE(fixed,
                     (QStringList{"-i", "-o", "-n", engineModelName(modelType), "-s", "4", "-m",
                                  engineDir() + QDir::separator() + "models", "-f", "png", "-t", "0"}));
        }

        const QStringList first = StandIn::arguments(runs.first());
        QVERIFY2(matches(inFolder(work(), "input_oriented_\\d{13,}\\.png"), first.at(1)),
                 qPrintable(first.at(1)));
        QCOMPARE(loggedInputSize(runs.first()), QSize(6, 5));
        if (passes == 2) {
            QVERIFY2(matches(inFolder(work(), "stage_\\d{13,}_0\\.png"), first.at(3)),
                     qPrintable(first.at(3)));
            QCOMPARE(StandIn::arguments(runs.at(1)).at(1), first.at(3));
            QCOMPARE(loggedInputSize(runs.at(1)), QSize(24, 20));
        }
        const QString lastOutput = StandIn::arguments(runs.last()).at(3);
        if (scale == 4 || scale == 16) {
            QCOMPARE(lastOutput, result.outputPath);
        } else {
            QVERIFY2(matches(inFolder(work(), "native_\\d{13,}\\.png"), lastOutput), qPrintable(lastOutput));
        }
        QTRY_COMPARE(leftovers(), QStringList({QFileInfo(result.outputPath).fileName()}));
    }

    void resultSizeComesFromTheUprightSource() {
        const QString input = source("portrait.jpg");
        fixtures::writeMarkedJpeg(input, {40, 30}, 6);

        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(input, ModelType::anime, 2));

        QCOMPARE(loggedInputSize(m_standIn->runs().first()), QSize(30, 40));
        QCOMPARE(sizeOf(result.outputPath), QSize(60, 80));
    }

    // Whichever step fails, the run's files go with it: the oriented input, the stage, the
    // resized stage, the engine's output and the reserved result.
    void failureLeavesNothing_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("failure");              // the start of the job's text
        const qint64 tight = engineFolderMargin + 1000000; // room for the reduced plan only
        const QString engineFailed = "Exception: " + failurePrefix;
        const QString failedEO = "Exception: " + failedWithEO;
        QTest::newRow("one pass") << 2 << plenty << "fail" << 1 << failedEO;
        QTest::newRow("first of two passes") << 16 << plenty << "fail" << 1 << failedEO;
        QTest::newRow("second pass") << 5 << plenty << "fail-later" << 2 << failedEO;
        QTest::newRow("second pass at 16x") << 16 << plenty << "fail-later" << 2 << failedEO;
        QTest::newRow("second pass, reduced") << 5 << tight << "fail-later" << 2 << failedEO;
#ifndef Q_OS_WIN
        // An engine that dies leaves its partial output; the run removes it.
        QTest::newRow("engine killed, 4x")
            << 4 << plenty << "killed" << 1 << engineFailed + "the engine was ended by signal 9 (Killed)";
        QTest::newRow("engine crashed, 2x")
            << 2 << plenty << "crash" << 1
            << engineFailed + "the engine crashed (signal 11, Segmentation fault)";
        QTest::newRow("engine exits with a code")
            << 16 << plenty << "fail-code" << 1
            << engineFailed + "the engine exited with code 3: error: no model";
#endif
        QTest::newRow("resize after the engine") << 2 << plenty << "garbage" << 1 << "Invalid image data";
        QTest::newRow("resize between passes") << 5 << tight << "garbage" << 1 << "Invalid image data";
        QTest::newRow("engine output is no PNG, 4x") << 4 << plenty << "garbage" << 1 << "Invalid image data";
        // The engine's word is not taken when its output is still the empty reserved file.
        QTest::newRow("nothing written, 4x")
            << 4 << plenty << "silent" << 1 << engineFailed + "no image was written to ";
        QTest::newRow("nothing written, 2x")
            << 2 << plenty << "silent" << 1 << engineFailed + "no image was written to ";
    }
    void failureLeavesNothing() {
        QFETCH(int, scale);
        QFETCH(qint64, freeBytes);
        QFETCH(QString, mode);
        QFETCH(int, runs);
        QFETCH(QString, failure);
        const QString input = source("fails.png");
        fixtures::writeMarkedPng(input, {60, 50});
        m_freeSpace->bytes = freeBytes;
        m_standIn->setMode(mode);

        const QString text = failureText(NativeBridge::upscaleImage(input, ModelType::anime, scale));

        QVERIFY2(text.startsWith(failure), qPrintable(text));
        QCOMPARE(m_standIn->runs().size(), runs);
        QTRY_COMPARE(leftovers(), QStringList());
        QCOMPARE(TemporaryFiles::tracked(), QStringList());
    }

    void programThatCannotStartFailsWithTheSystemsReason() {
        const QString input = source("any.png");
        fixtures::writeMarkedPng(input, {6, 5});
        QFile::remove(m_standIn->program());
        writeFile(m_standIn->program(), "not a program");
        QFile::setPermissions(m_standIn->program(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QProcess direct;
        direct.start(m_standIn->program(), {});
        direct.waitForFinished();
        QCOMPARE(direct.error(), QProcess::FailedToStart);

        QCOMPARE(failureText(NativeBridge::upscaleImage(input, ModelType::anime, 4)), direct.errorString());
        QTRY_COMPARE(leftovers(), QStringList());
    }

    void unreadableSourceRunsNoEngine() {
        const QString input = source("notes.png");
        writeFile(input, "these are notes, not pixels");

        QCOMPARE(failureText(NativeBridge::upscaleImage(input, ModelType::anime, 4)),
                 QString("Exception: Could not read image orientation before upscaling."));
        QCOMPARE(m_standIn->runs().size(), 0);
        QTRY_COMPARE(leftovers(), QStringList());
    }

    // Every call makes sure of the installation, so a model file lost meanwhile comes back.
    void everyCallInstallsWhatIsMissing() {
        QTemporaryDir assets;
        writeFile(assets.filePath("assets/models/photo-4x.param"), "photo parameters");
        AssetBundle::setBaseDir(assets.path());
        const QString param = engineDir() + "/models/photo-4x.param";
        QFile::remove(param);
        const QString input = source("again.png");
        fixtures::writeMarkedPng(input, {6, 5});

        waitForTask(NativeBridge::upscaleImage(input, ModelType::standard, 4));
        AssetBundle::setBaseDir({});

        QCOMPARE(readFile(param), QByteArray("photo parameters"));
    }

    // Before the first pass the bridge knows every file of the plan: the specified plan where
    // the engine takes every input and the engine folder has room, else the second pass on the
    // stage resized to scale / 4 of the source, else a failure that names the size.
    void planChoice_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("scale");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QSize>("secondInput"); // empty: one pass
        QTest::addColumn<bool>("lastPassIsResult");
        const qint64 gb = 1000000000;
        QTest::newRow("12 MP at 5x with room")
            << QSize(4000, 3000) << 5 << 100 * gb << QString() << QSize(16000, 12000) << false;
        QTest::newRow("12 MP at 5x on a small disk")
            << QSize(4000, 3000) << 5 << 3 * gb << QString() << QSize(5000, 3750) << true;
        QTest::newRow("24 MP at 5x: the stage is beyond the engine")
            << QSize(6000, 4000) << 5 << 100 * gb << QString() << QSize(7500, 5000) << true;
        QTest::newRow("rounded up, then resized")
            << QSize(6001, 4001) << 7 << 100 * gb << QString() << QSize(10502, 7002) << false;
        QTest::newRow("16x at the limit")
            << QSize(4096, 4096) << 16 << 100 * gb << QString() << QSize(16384, 16384) << true;
        QTest::newRow("16x beyond the limit")
            << QSize(4097, 4096) << 16 << 100 * gb
            << "4097 x 4096 at 16x needs an engine pass over 16388 x 16384, which is larger than the "
               "engine's limit of 268 megapixels"
            << QSize() << false;
        QTest::newRow("15x beyond even the reduced plan")
            << QSize(5000, 3818) << 15 << 100 * gb
            << "5000 x 3818 at 15x needs an engine pass over 18750 x 14318, which is larger than the "
               "engine's limit of 268 megapixels"
            << QSize() << false;
        QTest::newRow("source beyond the engine")
            << QSize(30000, 30000) << 2 << 100 * gb
            << "30000 x 30000 is larger than the engine's limit of 268 megapixels" << QSize() << false;
        QTest::newRow("source wider than the engine")
            << QSize(1048577, 1) << 4 << 100 * gb
            << "1048577 x 1 is larger than the engine's limit of 1048576 pixels on a side" << QSize()
            << false;
        QTest::newRow("4x keeps nothing in the engine folder")
            << QSize(6000, 4000) << 4 << engineFolderMargin << QString() << QSize() << true;
        QTest::newRow("2x without room")
            << QSize(4000, 3000) << 2 << 1 * gb
            << "4000 x 3000 at 2x needs 1.1 GB free in the engine folder; 1.0 GB is free" << QSize() << false;
        QTest::newRow("5x without room for either plan")
            << QSize(4000, 3000) << 5 << 1 * gb
            << "4000 x 3000 at 5x needs 1.2 GB free in the engine folder; 1.0 GB is free" << QSize() << false;
    }
    void planChoice() {
        QFETCH(QSize, source);
        QFETCH(int, scale);
        QFETCH(qint64, freeBytes);
        QFETCH(QString, failure);
        QFETCH(QSize, secondInput);
        QFETCH(bool, lastPassIsResult);
        for (const EnginePlatform *platform : {&linuxEnginePlatform(), &windowsEnginePlatform()}) {
            const auto choice = chooseUpscalePlan(source, scale, freeBytes, *platform);
            if (!failure.isEmpty()) {
                QVERIFY(std::holds_alternative<QString>(choice));
                QCOMPARE(std::get<QString>(choice), failure);
                continue;
            }
            if (const QString *problem = std::get_if<QString>(&choice)) {
                QFAIL(qPrintable(*problem));
            }
            const UpscalePlan plan = std::get<UpscalePlan>(choice);
            QCOMPARE(plan.target, source * scale);
            QCOMPARE(plan.passes, secondInput.isEmpty() ? 1 : 2);
            QCOMPARE(plan.reduced() ? plan.between : plan.stage, secondInput);
            QCOMPARE(plan.lastPassIsResult(), lastPassIsResult);
            QVERIFY(plan.engineFolderBytes + engineFolderMargin <= freeBytes);
        }
    }

    // The same choice with the engine running: what it is given, and that the result has the
    // exact size either way. Thin images reach the engine's side limit cheaply.
    void planRunsWithTheEngine_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("scale");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<QList<QSize>>("engineInputs"); // empty: fails before any pass
        QTest::addColumn<QString>("failure");
        const qint64 tight = engineFolderMargin + 1000000;
        QTest::newRow("room for the specified plan")
            << QSize(60, 50) << 5 << plenty << QList<QSize>{{60, 50}, {240, 200}} << QString();
        QTest::newRow("room for the reduced plan only")
            << QSize(60, 50) << 5 << tight << QList<QSize>{{60, 50}, {75, 63}} << QString();
        QTest::newRow("reduced plan writes the result itself")
            << QSize(64, 48) << 6 << tight << QList<QSize>{{64, 48}, {96, 72}} << QString();
        QTest::newRow("stage wider than the engine takes")
            << QSize(262145, 1) << 5 << plenty << QList<QSize>{{262145, 1}, {327682, 2}} << QString();
        QTest::newRow("no room at all")
            << QSize(60, 50) << 5 << engineFolderMargin + 100000 << QList<QSize>{}
            << "Exception: 60 x 50 at 5x needs 269.0 MB free in the engine folder; 268.5 MB is free";
        QTest::newRow("no smaller plan at 16x")
            << QSize(262145, 1) << 16 << plenty << QList<QSize>{}
            << "Exception: 262145 x 1 at 16x needs an engine pass over 1048580 x 4, which is larger than "
               "the engine's limit of 1048576 pixels on a side";
        QTest::newRow("source wider than the engine takes")
            << QSize(1048577, 1) << 1 << plenty << QList<QSize>{}
            << "Exception: 1048577 x 1 is larger than the engine's limit of 1048576 pixels on a side";
    }
    void planRunsWithTheEngine() {
        QFETCH(QSize, source);
        QFETCH(int, scale);
        QFETCH(qint64, freeBytes);
        QFETCH(QList<QSize>, engineInputs);
        QFETCH(QString, failure);
        const QString input = this->source("plan.png");
        fixtures::writeMarkedPng(input, source);
        m_freeSpace->bytes = freeBytes;

        if (!failure.isEmpty()) {
            QCOMPARE(failureText(NativeBridge::upscaleImage(input, ModelType::anime, scale)), failure);
            QCOMPARE(m_standIn->runs().size(), 0);
            QTRY_COMPARE(leftovers(), QStringList());
            return;
        }
        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(input, ModelType::anime, scale));
        QList<QSize> inputs;
        for (const QJsonObject &run : m_standIn->runs()) {
            inputs << loggedInputSize(run);
        }
        QCOMPARE(inputs, engineInputs);
        QCOMPARE(sizeOf(result.outputPath), source * scale);
        QTRY_COMPARE(leftovers(), QStringList({QFileInfo(result.outputPath).fileName()}));
    }

    // Whichever step writes the result, it carries the source's colour profile and its EXIF data
    // without the orientation entry, once each, and nothing when the source had neither; the
    // pixels are those of a run on the same upright pixels without any metadata.
    void resultCarriesTheSourcesMetadata_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("tight"); // room for the reduced plan only
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<bool>("camera");
        const QByteArray p3 = fixtures::displayP3Profile();
        const QByteArray srgb = [] {
            VipsBlob *blob = nullptr;
            if (vips_profile_load("srgb", &blob, nullptr) != 0) {
                return QByteArray();
            }
            size_t length = 0;
            const void *data = vips_blob_get(blob, &length);
            QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
            vips_area_unref(VIPS_AREA(blob));
            return bytes;
        }();
        QVERIFY(!p3.isEmpty() && !srgb.isEmpty());
        const QImage picture = fixtures::marked({40, 30});
        const QByteArray jpeg = fixtures::encodedWithMetadata(picture, ".jpg[Q=95]", p3, true, 6);
        const QByteArray png = fixtures::encodedWithMetadata(picture, ".png", srgb, false);
        const QByteArray webp = fixtures::encodedWithMetadata(picture, ".webp", p3, false);
        const QByteArray plain = fixtures::encoded(picture, "JPEG", 95);
        for (const auto &[scale, tight] :
             {std::pair{1, false}, {2, false}, {4, false}, {5, true}, {6, true}, {8, false}, {16, false}}) {
            const QByteArray tag = QByteArray::number(scale) + (tight ? "x reduced" : "x");
            QTest::newRow("P3 JPEG with camera EXIF, " + tag)
                << "camera.jpg" << jpeg << scale << tight << p3 << true;
        }
        QTest::newRow("PNG with iCCP, 2x") << "drawn.png" << png << 2 << false << srgb << false;
        QTest::newRow("PNG with iCCP, 16x") << "drawn.png" << png << 16 << false << srgb << false;
        QTest::newRow("WebP with ICC, 4x") << "web.webp" << webp << 4 << false << p3 << false;
        QTest::newRow("WebP with ICC, 8x") << "web.webp" << webp << 8 << false << p3 << false;
        QTest::newRow("neither, 2x") << "plain.jpg" << plain << 2 << false << QByteArray() << false;
        QTest::newRow("neither, 4x") << "plain.jpg" << plain << 4 << false << QByteArray() << false;
        QTest::newRow("neither, 5x reduced") << "plain.jpg" << plain << 5 << true << QByteArray() << false;
    }
    void resultCarriesTheSourcesMetadata() {
        QFETCH(QString, name);
        QFETCH(QByteArray, source);
        QFETCH(int, scale);
        QFETCH(bool, tight);
        QFETCH(QByteArray, profile);
        QFETCH(bool, camera);
        if (tight) {
            m_freeSpace->bytes = engineFolderMargin + 1000000;
        }
        const QString input = writeFile(this->source(name), source);
        const QString reference = writeFile(this->source("reference.png"), uprightWithoutMetadata(source));

        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(input, ModelType::anime, scale));
        const UpscaleResult expected =
            waitForTask(NativeBridge::upscaleImage(reference, ModelType::anime, scale));

        QCOMPARE(m_standIn->runs().size(), scale > 4 ? 4 : 2);
        const QByteArray png = readFile(result.outputPath);
        const QList<QByteArray> iccp = fixtures::chunksOfType(png, "iCCP");
        QCOMPARE(iccp.size(), profile.isEmpty() ? 0 : 1);
        if (!profile.isEmpty()) {
            QCOMPARE(iccpProfile(iccp.first()), profile);
        }
        for (const char *replaced : {"sRGB", "gAMA", "cHRM", "zTXt"}) {
            QCOMPARE(fixtures::chunksOfType(png, replaced), QList<QByteArray>());
        }
        const QList<QByteArray> exif = fixtures::chunksOfType(png, "eXIf");
        if (camera) {
            QCOMPARE(exif.size(), 1);
            for (const char *field : {"Corvane", "Testcam", "2024:05:06 07:08:09"}) {
                QVERIFY2(exif.first().contains(field), field);
            }
            // Nothing left to remove: the result is upright and says nothing else.
            QCOMPARE(Exif::withoutOrientation(exif.first()), exif.first());
            QVERIFY(Exif::withoutOrientation(exifOf(source)) != exifOf(source));
            // The pixel size it states is the result's, not the source's.
            const vips::VImage written = load(result.outputPath);
            QCOMPARE(QSize(exifNumber(written, "exif-ifd2-PixelXDimension"),
                           exifNumber(written, "exif-ifd2-PixelYDimension")),
                     sizeOf(result.outputPath));
        } else {
            // libvips' WebP writer makes up EXIF data with an orientation entry of 1: that entry
            // goes too, and its pixel size becomes the result's. A source without EXIF data gives
            // a result without.
            const QByteArray sourceExif = exifOf(source);
            const QSize size = sizeOf(result.outputPath);
            QCOMPARE(exif, sourceExif.isEmpty()
                               ? QList<QByteArray>()
                               : QList<QByteArray>{Exif::withPixelSize(Exif::withoutOrientation(sourceExif),
                                                                       std::uint32_t(size.width()),
                                                                       std::uint32_t(size.height()))});
        }
        QCOMPARE(sizeOf(result.outputPath), sizeOf(reference) * scale);
        QCOMPARE(pixelsOf(result.outputPath), pixelsOf(expected.outputPath));
        QStringList results{QFileInfo(result.outputPath).fileName(),
                            QFileInfo(expected.outputPath).fileName()};
        results.sort();
        QTRY_COMPARE(leftovers(), results);
    }

#ifndef Q_OS_WIN
    // The temporary folder is shared by all users. The results folder is a new one made by
    // this instance, private to its user; names planted by someone else as links (to a
    // victim's pictures, say) are never followed, neither by the results nor by the clean-up.
    void plantedNamesAreNeverFollowed() {
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(results()).permissions() & others, QFileDevice::Permissions());
        NativeBridge::shutDown(); // this instance's folders go; the next call makes new ones
        QTemporaryDir victim;
        const QDateTime old = QDateTime::currentDateTime().addDays(-2);
        for (const QString &name : QStringList{"holiday.png", "scan.png.7.part"}) {
            writeFile(victim.filePath(name), "the victim's");
            QFile file(victim.filePath(name));
            QVERIFY(file.open(QIODevice::ReadWrite) &&
                    file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        const QString legacy = temporary() + "/" + NativeBridge::resultsFolderName();
        QVERIFY(QFile::link(victim.path(), legacy));
        QVERIFY(QFile::link(victim.path(), legacy + "-planted"));
        QVERIFY(QFile::link(victim.path(), engineDir() + "/work-planted"));

        NativeBridge::startStaleCleanup();
        QThreadPool::globalInstance()->waitForDone();
        const QString input = source("planted.png");
        fixtures::writeMarkedPng(input, {4, 3});
        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(input, ModelType::anime, 4));

        QCOMPARE(QDir(victim.path()).entryList(QDir::Files), QStringList({"holiday.png", "scan.png.7.part"}));
        QVERIFY(!result.outputPath.startsWith(legacy + "/") &&
                !result.outputPath.startsWith(legacy + "-planted"));
        QCOMPARE(sizeOf(result.outputPath), QSize(16, 12));
    }
#endif

    // A source name of 240 bytes is legal: the result's name and the engine's partial file
    // next to it still fit. One whose bytes are not UTF-8 cannot be opened under the name Qt
    // gives it; the failure says why rather than that the file does not exist.
    void longAndUndecodableSourceNames() {
        const QString longName = source(QString(236, 'a') + ".png");
        fixtures::writeMarkedPng(longName, {6, 5});
        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(longName, ModelType::anime, 4));
        QCOMPARE(sizeOf(result.outputPath), QSize(24, 20));
        QVERIFY(QFileInfo(result.outputPath).fileName().startsWith(QString(180, 'a')));

#ifndef Q_OS_WIN
        const RawNamedFile raw(writeFile(source("decodable.png"), fixtures::patterned({6, 5}, ".png")),
                               "holiday-\xff\xfe.png");
        QVERIFY(raw.exists());
        const QString undecodable = raw.path();
        QCOMPARE(failureText(NativeBridge::upscaleImage(undecodable, ModelType::anime, 4)),
                 "Exception: Cannot read " + undecodable +
                     ": the file name is not valid UTF-8; rename the file");
        QCOMPARE(m_standIn->runs().size(), 1);
#endif
        QTRY_COMPARE(leftovers(), QStringList{QFileInfo(result.outputPath).fileName()});
    }

    // Names are taken by exclusive creation, the specified name first, so the app and the
    // command-line tool never share a file even within one millisecond.
    void temporaryNamesAreTakenExclusively() {
        const QString folder = QDir::toNativeSeparators(m_sources.path());
        writeFile(folder + "/native_42.png", "someone else's");

        const QString first = TemporaryFiles::reserve(folder, "native_42", ".png");
        const QString second = TemporaryFiles::reserve(folder, "native_42", ".png");
        const QString fresh = TemporaryFiles::reserve(folder, "stage_42_0", ".png");

        QCOMPARE(first, folder + QDir::separator() + "native_42-1.png");
        QCOMPARE(second, folder + QDir::separator() + "native_42-2.png");
        QCOMPARE(fresh, folder + QDir::separator() + "stage_42_0.png");
        QCOMPARE(readFile(folder + "/native_42.png"), QByteArray("someone else's"));
        QCOMPARE(QFileInfo(first).size(), 0);
        QVERIFY(TemporaryFiles::tracked().contains(second));

        try {
            TemporaryFiles::reserve(folder + "/missing", "native_42", ".png");
            QFAIL("a name in a missing folder was reserved");
        } catch (const PlatformError &error) {
            QVERIFY2(error.text().startsWith("Cannot create file"), qPrintable(error.text()));
        }
    }

    // The engine's lines reach the caller as it prints them, each pass weighted by its share:
    // pieces may arrive together or apart, so what is checked is what any arrival gives.
    void engineProgressReachesTheControl() {
        const QString input = source("progress.png");
        fixtures::writeMarkedPng(input, {6, 5});
        qputenv("CORVANE_STANDIN_PROGRESS", "50.0|0%\\n|garbled\\n40.00%\\n|100.00%\\n");
        qputenv("CORVANE_STANDIN_PIECE_MS", "20");
        const auto control = std::make_shared<UpscaleControl>();
        QList<double> seen;
        connect(control.get(), &UpscaleControl::progressChanged, this, [&seen](double f) { seen << f; });

        waitForTask(NativeBridge::upscaleImage(input, ModelType::anime, 16, control));

        const QList<double> possible{0.5 / 17, 1.0 / 17, 1.0 / 17 + 0.5 * 16 / 17, 1.0};
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.last(), 1.0);
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](double f) { return qAbs(f - 1.0 / 17) < 1e-9; }));
        for (qsizetype i = 0; i < seen.size(); ++i) {
            QVERIFY(i == 0 || seen[i] > seen[i - 1]);
            QVERIFY(std::any_of(possible.begin(), possible.end(),
                                [&](double f) { return qAbs(f - seen[i]) < 1e-9; }));
        }

        // A failing engine's message leaves its progress lines out.
        qputenv("CORVANE_STANDIN_PROGRESS", "30.00%\\n|100.00%\\n");
        m_standIn->setMode("fail");
        QCOMPARE(failureText(NativeBridge::upscaleImage(input, ModelType::anime, 4)),
                 "Exception: " + failedWithEO);
    }

    // Closing the app mid-run stops the engine and removes the run's files before the app goes.
    void shutDownStopsTheEngineAndRemovesTheFiles() {
        const QString input = source("long.png");
        fixtures::writeMarkedPng(input, {6, 5});
        const QString done = source("done.png");
        fixtures::writeMarkedPng(done, {6, 5});
        const UpscaleResult kept = waitForTask(NativeBridge::upscaleImage(done, ModelType::anime, 4));
        m_standIn->setMode("hang");

        QCoro::Task<UpscaleResult> running = NativeBridge::upscaleImage(input, ModelType::anime, 2);
        QTRY_COMPARE(m_standIn->runs().size(), 2);
        QTRY_COMPARE(ProcessRunner::runningCount(), 1);
        QVERIFY(QFile::exists(StandIn::arguments(m_standIn->runs().last()).at(3)));
        const qint64 pid = m_standIn->runs().last().value("pid").toInteger();

        NativeBridge::shutDown();

        // Done before the event loop turns again, which it may never do at exit.
#ifndef Q_OS_WIN
        QCOMPARE(::kill(pid_t(pid), 0), -1);
#endif
        QCOMPARE(ProcessRunner::runningCount(), 1); // its run ends when the loop turns
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(!QFile::exists(kept.outputPath));
        QVERIFY(failureText(std::move(running)).startsWith("Exception: " + failurePrefix));
    }

    // At start-up the folders of instances that have ended go, however young; those of
    // instances that run go on. What older versions left in the folders they used goes once
    // nobody has written to it for a day.
    void startUpRemovesWhatEndedInstancesLeft() {
        const QDateTime old = QDateTime::currentDateTime().addDays(-2);
        auto make = [](const QString &path, const QDateTime &time) {
            writeFile(path, "x");
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        };
        // Ours, and another instance's running beside it, each with a file of a run.
        make(work() + "/input_oriented_1.png", QDateTime::currentDateTime());
        make(results() + "/holiday_2x_anime_1.png", QDateTime::currentDateTime());
        const auto other = InstanceFolder::create(temporary(), NativeBridge::resultsFolderName() + "-");
        make(other->path() + "/holiday_2x_anime_2.png", QDateTime::currentDateTime());
        // A killed instance's: private folders whose lock nobody holds, written a moment ago.
        for (const QString &folder : {engineDir() + "/work-killed",
                                      temporary() + "/" + NativeBridge::resultsFolderName() + "-killed"}) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
            make(folder + "/native_3.png.77.part", QDateTime::currentDateTime());
        }
        // Older versions' files.
        const QStringList stale{"input_oriented_1.png", "stage_1_0.png",        "resized_1.png",
                                "native_1.png",         "native_2.png.77.part", "stage_2_0.png.78.part"};
        for (const QString &name : stale) {
            make(engineDir() + "/" + name, old);
        }
        make(engineDir() + "/input_oriented_3.png", QDateTime::currentDateTime());
        make(engineDir() + "/models/photo-4x.bin", old);
        const QString legacy = temporary() + "/" + NativeBridge::resultsFolderName();
        QVERIFY(QDir().mkpath(legacy));
        QVERIFY(QFile::setPermissions(legacy, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner));
        make(legacy + "/holiday_2x_anime_1.png", old);
        make(legacy + "/holiday_2x_anime_3.png.79.part", old);
        make(legacy + "/holiday_2x_anime_2.png", QDateTime::currentDateTime());

        NativeBridge::startStaleCleanup();
        QThreadPool::globalInstance()->waitForDone();

        QVERIFY(!QFileInfo::exists(engineDir() + "/work-killed"));
        QVERIFY(!QFileInfo::exists(legacy + "-killed"));
        QCOMPARE(leftovers(),
                 QStringList({"input_oriented_3.png", "input_oriented_1.png", "holiday_2x_anime_1.png"}));
        QCOMPARE(QDir(other->path()).entryList(QDir::Files), QStringList{"holiday_2x_anime_2.png"});
        QCOMPARE(QDir(legacy).entryList(QDir::Files), QStringList{"holiday_2x_anime_2.png"});
        QVERIFY(QFile::exists(engineDir() + "/models/photo-4x.bin"));
        QVERIFY(QFile::exists(m_standIn->program()));
    }
};

QTEST_GUILESS_MAIN(TestPipeline)
#include "tst_pipeline.moc"
