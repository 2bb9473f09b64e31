#include "engine/nativebridge.h"
#include "platform/assetbundle.h"
#include "platform/errors.h"
#include "platform/syncwait.h"

#include "enginetestsupport.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace EngineTest;

namespace {

// The pattern must cover the whole text, so a path with anything extra before or after it does not
// match.
bool matches(const QString &pattern, const QString &text) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// The folder is escaped because backslashes and dots in a path would act as pattern signs; the
// name part stays a pattern.
QString inFolder(const QString &folder, const QString &namePattern) {
    return QRegularExpression::escape(folder + QDir::separator()) + namePattern;
}

// A size that is missing or not a pair gives an invalid QSize, so the comparison fails cleanly
// without reading past the array.
QSize loggedInputSize(const QJsonObject &run) {
    const QJsonArray size = run.value("inputSize").toArray();
    return size.size() == 2 ? QSize(size.at(0).toInt(), size.at(1).toInt()) : QSize();
}

} // namespace

class TestPipeline : public QObject {
    Q_OBJECT

    std::optional<ScopedFakeDirectories> m_dirs;
    // Held as an optional so that init() can build a new one per row. It is created after the
    // folders and dropped before them.
    std::optional<StandIn> m_standIn;
    // Unlike the other two members, this folder lives as long as the test object, so rows that use
    // the same name write over the same source.
    QTemporaryDir m_sources;

    QString source(const QString &name) const { return QDir::toNativeSeparators(m_sources.filePath(name)); }
    QString temporary() { return (*m_dirs)->temporary(); }
    QString engineDir() const { return m_standIn->engineDir(); }

    // Covers the three kinds of working file: the upright copy of the input, the output between
    // two passes, and an output still to be resized.
    QStringList leftovers() const {
        return filesStartingWith(engineDir(), "input_oriented_") + filesStartingWith(engineDir(), "stage_") +
               filesStartingWith(engineDir(), "native_");
    }

private Q_SLOTS:
    void init() {
        m_dirs.emplace();
        m_standIn.emplace();
        // Set in the test's own process; each run logs the value it sees, which proves that the
        // engine inherits the environment.
        qputenv("CORVANE_STANDIN_PROBE", "inherited");
    }
    void cleanup() {
        qunsetenv("CORVANE_STANDIN_PROBE");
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
        // The first scale that needs two passes: 6x5 grows to 24x20, then to 96x80, and is resized
        // down to 30x25.
        QTest::newRow("5") << 5 << int(ModelType::anime) << 2;
        QTest::newRow("15 photo") << 15 << int(ModelType::standard) << 2;
        QTest::newRow("16") << 16 << int(ModelType::anime) << 2;
    }
    void passesAndCommandLines() {
        QFETCH(int, scale);
        QFETCH(int, model);
        QFETCH(int, passes);
        const ModelType modelType = ModelType(model);
        // The name has two dots on purpose: the result's name keeps only "holiday", the part
        // before the first one.
        const QString input = source("holiday.trip.jpg");
        writeJpeg(input, 6, 5, 0);

        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(input, modelType, scale));

        QCOMPARE(result.message, QString("Upscaled"));
        const QString valueName = modelType == ModelType::anime ? "anime" : "standard";
        QVERIFY2(
            matches(inFolder(temporary(), QString("holiday_%1x_%2_\\d{13,}\\.png").arg(scale).arg(valueName)),
                    result.outputPath),
            qPrintable(result.outputPath));
        QCOMPARE(sizeOf(result.outputPath), QSize(6 * scale, 5 * scale));

        const QList<QJsonObject> runs = m_standIn->runs();
        QCOMPARE(runs.size(), passes);
        for (int pass = 0; pass < passes; ++pass) {
            const QJsonObject &run = runs.at(pass);
            const QStringList arguments = StandIn::arguments(run);
            QCOMPARE(run.value("program").toString(), m_standIn->program());
            // Both sides are resolved first, since a temporary folder may be reached through a
            // link while the process reports the real path.
            QCOMPARE(QFileInfo(run.value("cwd").toString()).canonicalFilePath(),
                     QFileInfo(engineDir()).canonicalFilePath());
            QCOMPARE(run.value("probe").toString(), QString("inherited"));
            // The count is checked first because the lines below read arguments by position.
            QCOMPARE(arguments.size(), 14);
            // Positions 1 and 3, the input and output paths, are left out because they differ from
            // run to run; they are checked after the loop.
            const QStringList fixed{arguments.at(0),  arguments.at(2),  arguments.at(4),  arguments.at(5),
                                    arguments.at(6),  arguments.at(7),  arguments.at(8),  arguments.at(9),
                                    arguments.at(10), arguments.at(11), arguments.at(12), arguments.at(13)};
            // The engine is asked for 4x in every pass, whatever scale the caller wanted.
            QCOMPARE(fixed,
                     (QStringList{"-i", "-o", "-n", engineModelName(modelType), "-s", "4", "-m",
                                  engineDir() + QDir::separator() + "models", "-f", "png", "-t", "0"}));
        }

        const QStringList first = StandIn::arguments(runs.first());
        QVERIFY2(matches(inFolder(engineDir(), "input_oriented_\\d{13,}\\.png"), first.at(1)),
                 qPrintable(first.at(1)));
        // The first pass reads the prepared copy at the source's own size; nothing is enlarged
        // beforehand.
        QCOMPARE(loggedInputSize(runs.first()), QSize(6, 5));
        if (passes == 2) {
            QVERIFY2(matches(inFolder(engineDir(), "stage_\\d{13,}_0\\.png"), first.at(3)),
                     qPrintable(first.at(3)));
            // The second pass must read exactly the file the first one wrote, now 24x20, four
            // times 6x5.
            QCOMPARE(StandIn::arguments(runs.at(1)).at(1), first.at(3));
            QCOMPARE(loggedInputSize(runs.at(1)), QSize(24, 20));
        }
        const QString lastOutput = StandIn::arguments(runs.last()).at(3);
        // With no resizing to do, the engine writes straight to the result's path. Otherwise its
        // output is a working file, which the resize reads.
        if (scale == 4 || scale == 16) {
            QCOMPARE(lastOutput, result.outputPath);
        } else {
            QVERIFY2(matches(inFolder(engineDir(), "native_\\d{13,}\\.png"), lastOutput),
                     qPrintable(lastOutput));
        }
        QTRY_COMPARE(leftovers(), QStringList());
    }

    void resultSizeComesFromTheUprightSource() {
        const QString input = source("portrait.jpg");
        // The picture is stored as 40x30 but is upright at 30x40. The engine must get the turned
        // copy, and a scale of 2 must give 60x80, not 80x60.
        writeJpeg(input, 40, 30, 6);

        const UpscaleResult result = waitForTask(NativeBridge::upscaleImage(input, ModelType::anime, 2));

        QCOMPARE(loggedInputSize(m_standIn->runs().first()), QSize(30, 40));
        QCOMPARE(sizeOf(result.outputPath), QSize(60, 80));
    }

    void engineFailureCarriesItsOutput_data() {
        QTest::addColumn<int>("scale");
        QTest::newRow("one pass") << 2;
        QTest::newRow("first of two passes") << 16;
    }
    void engineFailureCarriesItsOutput() {
        QFETCH(int, scale);
        const QString input = source("fails.png");
        writePng(input, 6, 5);
        m_standIn->setMode("fail");

        QCOMPARE(failureText(NativeBridge::upscaleImage(input, ModelType::anime, scale)),
                 QString("Exception: Windows NCNN upscale failed: EO"));
        // At scale 16 a second pass would follow; a single logged run shows that the first failure
        // stops the rest.
        QCOMPARE(m_standIn->runs().size(), 1);
        QTRY_COMPARE(filesStartingWith(engineDir(), "input_oriented_"), QStringList());
        // A failed upscale leaves no partial result in the temporary folder.
        QCOMPARE(QDir(temporary()).entryList(QDir::Files), QStringList());
    }

    // The engine's word is taken: a missing output shows up only where it is read.
    void engineThatWritesNothing() {
        const QString input = source("quiet.png");
        writePng(input, 6, 5);
        m_standIn->setMode("silent");

        // At scale 4 nothing reads the engine's output, so the call succeeds and returns a path
        // with no file behind it.
        const UpscaleResult direct = waitForTask(NativeBridge::upscaleImage(input, ModelType::anime, 4));
        QVERIFY(!QFile::exists(direct.outputPath));

        try {
            waitForTask(NativeBridge::upscaleImage(input, ModelType::anime, 2));
            QFAIL("no failure");
        } catch (const PlatformError &error) {
            // The last run is the one at scale 2, as the earlier call is logged too. Its output
            // has to be opened for resizing, so the error names that working file.
            const QString nativeOutput = StandIn::arguments(m_standIn->runs().last()).at(3);
            QVERIFY2(error.text().startsWith(QString("Cannot open file, path = '%1' (").arg(nativeOutput)),
                     qPrintable(error.text()));
        }
        QTRY_COMPARE(filesStartingWith(engineDir(), "input_oriented_"), QStringList());
    }

    void programThatCannotStartFailsWithTheSystemsReason() {
        const QString input = source("any.png");
        writePng(input, 6, 5);
        QFile::remove(m_standIn->program());
        writeFile(m_standIn->program(), "not a program");
        // Without the right to execute it, and with no program inside, the system refuses to start
        // the file.
        QFile::setPermissions(m_standIn->program(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The wording of the refusal depends on the system, so the test provokes the same error
        // itself and uses that text as the expected one.
        QProcess direct;
        direct.start(m_standIn->program(), {});
        direct.waitForFinished();
        QCOMPARE(direct.error(), QProcess::FailedToStart);

        // The system's text must arrive bare, without the "Exception: " prefix that the engine
        // failure above carries.
        QCOMPARE(failureText(NativeBridge::upscaleImage(input, ModelType::anime, 4)), direct.errorString());
        QTRY_COMPARE(leftovers(), QStringList());
    }

    void unreadableSourceRunsNoEngine() {
        const QString input = source("notes.png");
        writeFile(input, "these are notes, not pixels");

        QCOMPARE(failureText(NativeBridge::upscaleImage(input, ModelType::anime, 4)),
                 QString("Exception: Could not read image orientation before upscaling."));
        QCOMPARE(m_standIn->runs().size(), 0);
        // Compared at once, without polling: the call fails before the engine runs, and no working
        // file may be left by then.
        QCOMPARE(leftovers(), QStringList());
    }

    // Every call makes sure of the installation, so a model file lost meanwhile comes back.
    void everyCallInstallsWhatIsMissing() {
        QTemporaryDir assets;
        // The bundle in this temporary folder has its own text for the file, so finding that text
        // later proves the file was copied from here.
        writeFile(assets.filePath("assets/models/photo-4x.param"), "photo parameters");
        AssetBundle::setBaseDir(assets.path());
        const QString param = engineDir() + "/models/photo-4x.param";
        // Removed after init() has set up the engine's folder, so only the upscale call itself can
        // bring it back.
        QFile::remove(param);
        const QString input = source("again.png");
        writePng(input, 6, 5);

        waitForTask(NativeBridge::upscaleImage(input, ModelType::standard, 4));
        // The base folder is a global setting and this one is deleted when the test ends, so it is
        // reset for the tests that follow.
        AssetBundle::setBaseDir({});

        QCOMPARE(readFile(param), QByteArray("photo parameters"));
    }
};

QTEST_GUILESS_MAIN(TestPipeline)
#include "tst_pipeline.moc"
