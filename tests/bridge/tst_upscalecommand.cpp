#include "bridge/upscalecommand.h"
#include "platform/assetbundle.h"
#include "platform/syncwait.h"

#include "enginetestsupport.h"
#include "support/imagefixtures.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

#include "platform/processrunner.h"

#ifndef Q_OS_WIN
#include <csignal>
#endif

using namespace EngineTest;

namespace {

// The folders the program finds from its environment, for a stand-in installed before it starts.
class ToolDirectories : public StandardDirectories {
public:
    explicit ToolDirectories(const QString &root) : m_root(root) {}
    QString applicationSupport() override {
        return QDir::toNativeSeparators(m_root + "/data/Corvane/CorvaneImageUpscaler");
    }
    QString temporary() override { return QDir::toNativeSeparators(m_root + "/tmp"); }
    std::optional<QString> downloads() override { return std::nullopt; }

private:
    QString m_root;
};

} // namespace

class TestUpscaleCommand : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QStringList out;
        QString err;
    };

    static Run run(const QStringList &arguments, bool terminal = false) {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        Run result;
        result.exitCode =
            waitForTask(UpscaleCommand::run(arguments, outStream, errStream, nullptr, terminal));
        result.out = out.split('\n', Qt::SkipEmptyParts);
        result.err = err;
        return result;
    }

private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("files");
        const int anime = int(ModelType::anime);
        const int standard = int(ModelType::standard);
        const QString here = QDir::currentPath();

        QTest::newRow("defaults") << QStringList{"a.png"} << "" << anime << 4 << "" << QStringList{"a.png"};
        QTest::newRow("every option")
            << QStringList{"--model", "photo", "--scale", "16", "--output", "out", "a.png", "b.jpg"} << ""
            << standard << 16 << QDir::toNativeSeparators(here + "/out") << QStringList{"a.png", "b.jpg"};
        QTest::newRow("with equals signs") << QStringList{"--scale=1", "--model=digital-art", "x.webp"} << ""
                                           << anime << 1 << "" << QStringList{"x.webp"};
        QTest::newRow("files after --")
            << QStringList{"--", "--odd.png"} << "" << anime << 4 << "" << QStringList{"--odd.png"};
        QTest::newRow("a lone dash is a file")
            << QStringList{"-", "a.png"} << "" << anime << 4 << "" << QStringList{"-", "a.png"};
        QTest::newRow("options after the files")
            << QStringList{"a.png", "--scale", "2"} << "" << anime << 2 << "" << QStringList{"a.png"};
        QTest::newRow("the last of a repeated option counts")
            << QStringList{"--scale", "2", "--scale=3", "a.png"} << "" << anime << 3 << ""
            << QStringList{"a.png"};
        QTest::newRow("every occurrence is checked") << QStringList{"--scale", "99", "--scale", "3", "a.png"}
                                                     << "scale must be" << 0 << 0 << "" << QStringList{};
        QTest::newRow("empty output folder") << QStringList{"--output=", "a.png"} << "--output needs a folder"
                                             << 0 << 0 << "" << QStringList{};
        QTest::newRow("unknown single-dash option")
            << QStringList{"-x", "a.png"} << "unknown option -x" << 0 << 0 << "" << QStringList{};
        QTest::newRow("unknown option with a value")
            << QStringList{"a.png", "--fast=yes"} << "unknown option --fast=yes" << 0 << 0 << ""
            << QStringList{};
        QTest::newRow("no files") << QStringList{} << "no files given" << 0 << 0 << "" << QStringList{};
        QTest::newRow("scale 0") << QStringList{"--scale", "0", "a.png"} << "scale must be" << 0 << 0 << ""
                                 << QStringList{};
        QTest::newRow("scale 17") << QStringList{"--scale", "17", "a.png"} << "scale must be" << 0 << 0 << ""
                                  << QStringList{};
        QTest::newRow("scale in words")
            << QStringList{"--scale", "two", "a.png"} << "scale must be" << 0 << 0 << "" << QStringList{};
        QTest::newRow("unknown model")
            << QStringList{"--model", "sketch", "a.png"} << "unknown model" << 0 << 0 << "" << QStringList{};
        QTest::newRow("unknown option")
            << QStringList{"--fast", "a.png"} << "unknown option --fast" << 0 << 0 << "" << QStringList{};
        QTest::newRow("value missing")
            << QStringList{"a.png", "--scale"} << "--scale needs a value" << 0 << 0 << "" << QStringList{};
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        const auto parsed = UpscaleCommand::parse(arguments);
        if (!problem.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(parsed));
            QVERIFY2(std::get<QString>(parsed).startsWith(problem), qPrintable(std::get<QString>(parsed)));
            return;
        }
        QFETCH(int, model);
        QFETCH(int, scale);
        QFETCH(QString, output);
        QFETCH(QStringList, files);
        QVERIFY(std::holds_alternative<UpscaleCommand::Options>(parsed));
        const UpscaleCommand::Options &options = std::get<UpscaleCommand::Options>(parsed);
        QCOMPARE(int(options.model), model);
        QCOMPARE(options.scale, scale);
        QCOMPARE(options.outputFolder.value_or(QString()), output);
        QCOMPARE(options.files, files);
    }

    void helpAndUsageErrors() {
        const Run help = run({"--help"});
        QCOMPARE(help.exitCode, 0);
        QCOMPARE(help.out.first(), UpscaleCommand::usage().split('\n').first());

        const Run wrong = run({"--scale", "99", "a.png"});
        QCOMPARE(wrong.exitCode, 2);
        QVERIFY(wrong.out.isEmpty());
        QVERIFY(wrong.err.startsWith("corvane-upscale: scale must be"));
        QVERIFY(wrong.err.contains(UpscaleCommand::usage()));
    }

    // Each file is upscaled and saved in turn; one line per file says where it went or why not.
    void reportsEveryFile() {
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        fixtures::writeMarkedPng(work.filePath("first.png"), {6, 5});
        writeFile(work.filePath("notes.png"), "not an image");
        fixtures::writeMarkedJpeg(work.filePath("second.jpg"), {4, 3}, 6);
        const QString output = QDir::toNativeSeparators(work.filePath("results"));

        const Run mixed = run({"--scale", "2", "--output", output, work.filePath("first.png"),
                               work.filePath("notes.png"), work.filePath("second.jpg")});

        QCOMPARE(mixed.exitCode, 1);
        QCOMPARE(mixed.out,
                 (QStringList{"Saved to " + output + QDir::separator() + "first_digital-art-4x_2x.png",
                              "Exception: Could not read image orientation before upscaling.",
                              "Saved to " + output + QDir::separator() + "second_digital-art-4x_2x.png"}));
        QVERIFY(mixed.err.contains("[1/3]") && mixed.err.contains("[3/3]"));
        QCOMPARE(sizeOf(output + "/second_digital-art-4x_2x.png"), QSize(6, 8));
        // Nothing stays behind: the tool removes each result once it is saved.
        QCOMPARE(QDir(dirs->temporary() + "/" + NativeBridge::resultsFolderName()).entryList(QDir::Files),
                 QStringList());
        QTRY_COMPARE(filesStartingWith(standIn.engineDir(), "input_oriented_"), QStringList());

        const Run good = run({"--model", "photo", "--output", output, work.filePath("first.png")});
        QCOMPARE(good.exitCode, 0);
        QCOMPARE(good.out, QStringList{"Saved to " + output + QDir::separator() + "first_photo-4x_4x.png"});
    }

    // Each file's percentage: rewritten in place on a terminal, a line every tenth in a log.
    void progressOnATerminalAndInALog() {
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        const QString picture = fixtures::writeMarkedPng(work.filePath("first.png"), {6, 5});
        qputenv("CORVANE_STANDIN_PROGRESS", "5.00%\\n|25.00%\\n|27.00%\\n|100.00%\\n");
        const QStringList arguments{"--output", work.filePath("out"), picture};

        const Run logged = run(arguments);
        const Run shown = run(arguments, true);
        qunsetenv("CORVANE_STANDIN_PROGRESS");

        // The engine's lines may arrive together: which steps show varies, their form does not.
        QCOMPARE(logged.exitCode, 0);
        QStringList percents;
        for (const QString &line : logged.err.split('\n')) {
            if (line.endsWith('%')) {
                percents << line;
            }
        }
        QVERIFY2(!percents.isEmpty() && percents.last() == "100%", qPrintable(logged.err));
        for (qsizetype i = 0; i < percents.size(); ++i) {
            const int value = percents[i].chopped(1).toInt();
            QVERIFY2(value % 10 == 0 && (i == 0 || value > percents[i - 1].chopped(1).toInt()),
                     qPrintable(logged.err));
        }
        QVERIFY(!logged.err.contains('\r'));
        QCOMPARE(shown.exitCode, 0);
        QVERIFY2(QRegularExpression("\n(\r[ 0-9]{2}[0-9]%)*\r100%\n").match(shown.err).hasMatch(),
                 qPrintable(shown.err));
    }

    // A file cut short used to come out with a grey or black lower half, reported as saved.
    void damagedFilesFailAndWriteNothing() {
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        const QByteArray jpeg = fixtures::patterned({64, 48}, ".jpg");
        const QByteArray png = fixtures::patterned({64, 48}, ".png");
        writeFile(work.filePath("cut.jpg"), jpeg.left(jpeg.size() / 2));
        writeFile(work.filePath("cut.png"), png.left(png.size() / 2));
        const QString output = QDir::toNativeSeparators(work.filePath("results"));

        const Run failed =
            run({"--scale", "2", "--output", output, work.filePath("cut.jpg"), work.filePath("cut.png")});

        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(failed.out, QStringList(2, "Exception: Could not read image orientation before upscaling."));
        QCOMPARE(QDir(output).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(dirs->temporary()).entryList(QDir::Files), QStringList());
    }

    void engineThatCannotBeInstalledStopsBeforeTheFiles() {
        ScopedFakeDirectories dirs;
        QTemporaryDir emptyAssets;
        AssetBundle::setBaseDir(emptyAssets.path());
        const Run failed = run({"a.png", "b.png"});
        AssetBundle::setBaseDir({});

        QCOMPARE(failed.exitCode, 1);
        QVERIFY(failed.out.isEmpty());
        QVERIFY2(failed.err.contains("Engine failed: Unable to load asset"), qPrintable(failed.err));
    }

#ifndef Q_OS_WIN
    void interruptedProgram_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+C") << int(SIGINT);
        QTest::newRow("terminate") << int(SIGTERM);
    }
    // Ctrl+C during a file ends its engine, removes what it wrote so far and skips the rest.
    void interruptedProgram() {
        QFETCH(int, signal);
        QTemporaryDir root;
        QDir(root.path()).mkpath("tmp");
        StandardDirectories::setInstance(std::make_shared<ToolDirectories>(root.path()));
        StandIn standIn;
        standIn.setMode("hang");
        qputenv("CORVANE_STANDIN_PROGRESS", "25.00%\\n");
        const QString first = fixtures::writeMarkedPng(root.filePath("first.png"), {6, 5});
        const QString second = fixtures::writeMarkedPng(root.filePath("second.png"), {6, 5});
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", root.filePath("data"));
        environment.insert("TMPDIR", root.filePath("tmp"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::SeparateChannels);

        program.start(CORVANE_UPSCALE_COMMAND, {"--output", root.filePath("out"), first, second});
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("20%\n"), 60000);
        QCOMPARE(standIn.runs().size(), 1);
        const qint64 engine = standIn.runs().first().value("pid").toInteger();
        QCOMPARE(::kill(pid_t(engine), 0), 0);
        ::kill(pid_t(program.processId()), signal);

        QVERIFY(program.waitForFinished(60000));
        err += program.readAllStandardError();
        qunsetenv("CORVANE_STANDIN_PROGRESS");
        StandardDirectories::setInstance(nullptr);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 130);
        QVERIFY2(err.contains("Interrupted: " + QDir::toNativeSeparators(first)), qPrintable(err));
        QCOMPARE(::kill(pid_t(engine), 0), -1); // the engine went with it
        QCOMPARE(standIn.runs().size(), 1);     // the second file was never started
        QCOMPARE(QDir(root.filePath("out")).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(root.filePath("tmp/" + NativeBridge::resultsFolderName())).entryList(QDir::Files),
                 QStringList());
        const QStringList engineFiles =
            QDir(standIn.engineDir()).entryList({"*_*.png", "*.part"}, QDir::Files);
        QCOMPARE(engineFiles, QStringList());
    }
#endif

    // The installed program needs no display: Qt Core only.
    void programRunsWithoutADisplay() {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(environment);

        program.start(CORVANE_UPSCALE_COMMAND, {"--help"});
        QVERIFY(program.waitForFinished());
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(program.readAllStandardOutput().startsWith("Usage: corvane-upscale"));

        program.start(CORVANE_UPSCALE_COMMAND, {"--model", "sketch", "a.png"});
        QVERIFY(program.waitForFinished());
        QCOMPARE(program.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestUpscaleCommand)
#include "tst_upscalecommand.moc"
