// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/upscalecommand.h"
#include "platform/assetbundle.h"
#include "platform/syncwait.h"

#include "enginetestsupport.h"
#include "support/imagefixtures.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

#include "platform/processrunner.h"

#ifndef Q_OS_WIN
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace EngineTest;

namespace {

#ifndef Q_OS_WIN
// Ended, or ended and waiting to be reaped by whoever adopted it.
bool processGone(qint64 pid) {
    // Linux shows each process as a folder under /proc; once the process has been reaped, its stat
    // file can no longer be opened.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    // The line reads as number, name in parentheses, state. The name may itself hold spaces or
    // parentheses, so the last ")" is searched: in "71 (a) b) S 1" the state is the "S" two places
    // after it.
    const qsizetype state = line.lastIndexOf(')') + 2;
    // Without a ")" the search gives -1 and the sum 1, hence the test for less than 2. An empty or
    // cut line counts as gone, as do the states Z (zombie) and X (dead).
    return state < 2 || state >= line.size() || line.at(state) == 'Z' || line.at(state) == 'X';
}
#endif

// What runs leave in the temporary folder and the engine folder: the instances' folders and
// any file but the installed engine's.
QStringList leftovers(const QString &temporary, const QString &engineDir) {
    QStringList found = QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The engine folder also holds the installed engine, so only names of the kinds that runs
    // write are looked for; the temporary folder above must be empty altogether.
    found += QDir(engineDir).entryList({"work-*", "*_*.png", "*.part"}, QDir::AllEntries | QDir::Hidden);
    return found;
}

} // namespace

// Tests the command line tool in two ways. Most tests call UpscaleCommand::run() in this process
// through run(), with strings in place of the output streams. Tests about signals, closed pipes,
// permissions and the display start the built program, as only a real process shows its exit
// status and what it leaves behind. StandIn records each start of the engine, so the tests can
// also tell which images were worked on and how often.
class TestUpscaleCommand : public QObject {
    Q_OBJECT

    struct Run {
        // No test expects -1, so a run that never set its code cannot pass for a finished one.
        int exitCode = -1;
        QStringList out;
        QString err;
    };

    // Runs the command to its end and collects what it printed. The terminal flag selects the way
    // progress is shown, and standardInput is what a list read from "-" consists of. Fake
    // directories and a StandIn have to be set up by the caller and must outlive the call.
    static Run run(const QStringList &arguments, bool terminal = false,
                   const QByteArray &standardInput = {}) {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        QBuffer input;
        // The data goes in before open(), because QBuffer ignores setData() on an open buffer.
        input.setData(standardInput);
        input.open(QIODevice::ReadOnly);
        Run result;
        result.exitCode =
            waitForTask(UpscaleCommand::run(arguments, outStream, errStream, nullptr, terminal, &input));
        // The empty part after the last line end is dropped, so the size of the list is the number
        // of printed lines.
        result.out = out.split('\n', Qt::SkipEmptyParts);
        result.err = err;
        return result;
    }

private Q_SLOTS:
    // A row with a problem gives only the start of the expected message; its other columns are
    // fillers that parse() never reads. In the rows without one, an empty output means that no
    // folder was chosen.
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("files");
        const int anime = int(ModelType::anime);
        const int standard = int(ModelType::standard);
        // Relative output folders are resolved against the working folder, so the expected path
        // starts there.
        const QString here = QDir::currentPath();

        QTest::newRow("defaults") << QStringList{"a.png"} << "" << anime << 4 << "" << QStringList{"a.png"};
        QTest::newRow("every option")
            << QStringList{"--model", "photo", "--scale", "16", "--output", "out", "a.png", "b.jpg"} << ""
            << standard << 16 << QDir::toNativeSeparators(here + "/out") << QStringList{"a.png", "b.jpg"};
        QTest::newRow("with equals signs") << QStringList{"--scale=1", "--model=digital-art", "x.webp"} << ""
                                           << anime << 1 << "" << QStringList{"x.webp"};
        // After "--" a name that starts with dashes is a file, not an unknown option.
        QTest::newRow("files after --")
            << QStringList{"--", "--odd.png"} << "" << anime << 4 << "" << QStringList{"--odd.png"};
        QTest::newRow("a lone dash is a file")
            << QStringList{"-", "a.png"} << "" << anime << 4 << "" << QStringList{"-", "a.png"};
        QTest::newRow("options after the files")
            << QStringList{"a.png", "--scale", "2"} << "" << anime << 2 << "" << QStringList{"a.png"};
        QTest::newRow("the last of a repeated option counts")
            << QStringList{"--scale", "2", "--scale=3", "a.png"} << "" << anime << 3 << ""
            << QStringList{"a.png"};
        // The last value would be valid and would win, but the 99 before it is still an error:
        // values are checked as they are read, not just the one that counts in the end.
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
        // 0 and 17 lie just outside the accepted range; rows above accept its ends, 1 and 16.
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
        // A list counts as input, so the command is complete without any file argument. The paths
        // stay empty here, because parsing does not read the list.
        QTest::newRow("a list alone")
            << QStringList{"--from", "-", "-0"} << "" << anime << 4 << "" << QStringList{};
        QTest::newRow("batch options") << QStringList{"-r", "--skip-existing", "--json", "--shard=2/3", "in"}
                                       << "" << anime << 4 << "" << QStringList{"in"};
        // K counts from 1 to N: 4/3 and 0/3 are refused, while 3/3 is the last valid share.
        QTest::newRow("shard past its count")
            << QStringList{"--shard", "4/3", "in"} << "--shard must be K/N" << 0 << 0 << "" << QStringList{};
        QTest::newRow("shard zero") << QStringList{"--shard", "0/3", "in"} << "--shard must be K/N" << 0 << 0
                                    << "" << QStringList{};
        // The option only says how a list is separated, so without a list it has no meaning and is
        // refused.
        QTest::newRow("NUL without a list")
            << QStringList{"-0", "in"} << "-0 needs --from" << 0 << 0 << "" << QStringList{};
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        // The result holds either the problem as a text or the options. Which one it is gets
        // checked before std::get, which throws on the wrong alternative.
        const auto parsed = UpscaleCommand::parse(arguments);
        if (!problem.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(parsed));
            // Only the start is compared, so the message may go on, for instance with the allowed
            // values.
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
        // An output folder that was not given and the empty column both become an empty string
        // here.
        QCOMPARE(options.outputFolder.value_or(QString()), output);
        QCOMPARE(options.paths, files);
    }

    void helpAndUsageErrors() {
        const Run help = run({"--help"});
        QCOMPARE(help.exitCode, 0);
        // Comparing the first line is enough, and it avoids the blank lines that run() drops.
        QCOMPARE(help.out.first(), UpscaleCommand::usage().split('\n').first());

        const Run version = run({"--version"});
        QCOMPARE(version.exitCode, 0);
        // The pattern is anchored at both ends: the name, one space and three numbers, with
        // nothing after them. value(0) gives an empty string if nothing was printed, so the check
        // fails instead of stopping the program.
        QVERIFY2(QRegularExpression("^corvane-upscale [0-9]+\\.[0-9]+\\.[0-9]+$")
                     .match(version.out.value(0))
                     .hasMatch(),
                 qPrintable(version.out.value(0)));

        const Run wrong = run({"--scale", "99", "a.png"});
        // A wrong command line ends with 2, which sets it apart from the 1 for inputs that failed.
        // The message and the usage go to the error stream, so a script reading the output sees
        // nothing.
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
        // The name says PNG but the content is text, so the file is taken as an input and fails
        // when it is read.
        writeFile(work.filePath("notes.png"), "not an image");
        // Orientation 6 is a quarter turn: the stored 4 x 3 pixels are shown as 3 x 4, and at 2x
        // the result below must be 6 x 8.
        fixtures::writeMarkedJpeg(work.filePath("second.jpg"), {4, 3}, 6);
        const QString output = QDir::toNativeSeparators(work.filePath("results"));

        const Run mixed = run({"--scale", "2", "--output", output, work.filePath("first.png"),
                               work.filePath("notes.png"), work.filePath("second.jpg")});

        // One failed file is enough for exit code 1, yet the file after it is still upscaled.
        QCOMPARE(mixed.exitCode, 1);
        // The lines keep the order of the arguments, with the failure in its place between the two
        // results.
        QCOMPARE(mixed.out,
                 (QStringList{"Saved to " + output + QDir::separator() + "first_digital-art-4x_2x.png",
                              "Failed to upscale " + QDir::toNativeSeparators(work.filePath("notes.png")) +
                                  ": Exception: Could not read image orientation before upscaling.",
                              "Saved to " + output + QDir::separator() + "second_digital-art-4x_2x.png"}));
        // The counters go to the error stream, so the output holds nothing but one line per file.
        QVERIFY(mixed.err.contains("[1/3]") && mixed.err.contains("[3/3]"));
        QCOMPARE(sizeOf(output + "/second_digital-art-4x_2x.png"), QSize(6, 8));
        // Nothing stays behind: the tool removes each result once it is saved.
        QCOMPARE(QDir(NativeBridge::resultsFolder()).entryList(QDir::Files), QStringList());
        // Polled rather than compared once, as the turned copy of the JPEG may be removed a moment
        // after the run has returned.
        QTRY_COMPARE(
            filesStartingWith(NativeBridge::intermediatesFolder(standIn.engineDir()), "input_oriented_"),
            QStringList());

        // Without --scale the factor is 4, and the photo model's own name keeps this result apart
        // from the earlier one in the same folder.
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
        // 25 and 27 percent lie in the same tenth, so a log may show 20% for them only once, while
        // a terminal may show both.
        qputenv("CORVANE_STANDIN_PROGRESS", "5.00%\\n|25.00%\\n|27.00%\\n|100.00%\\n");
        const QStringList arguments{"--output", work.filePath("out"), picture};

        const Run logged = run(arguments);
        const Run shown = run(arguments, true);
        // The environment belongs to the whole process, so the variable is removed before the
        // checks; a failing one would otherwise hand it on to later tests.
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
            // Drops the percent sign. Each value must be a multiple of ten and larger than the one
            // before: 20% then 100% passes, 20% twice or 25% does not.
            const int value = percents[i].chopped(1).toInt();
            QVERIFY2(value % 10 == 0 && (i == 0 || value > percents[i - 1].chopped(1).toInt()),
                     qPrintable(logged.err));
        }
        QVERIFY(!logged.err.contains('\r'));
        QCOMPARE(shown.exitCode, 0);
        // Each step starts with a carriage return and is padded to the same width, so " 25%" is
        // fully covered by "100%". Only the last step ends the line.
        QVERIFY2(QRegularExpression("\n(\r[ 0-9]{2}[0-9]%)*\r100%\n").match(shown.err).hasMatch(),
                 qPrintable(shown.err));
    }

    // A file cut short fails and writes nothing: it must never come out with a made-up lower half
    // reported as saved.
    void damagedFilesFailAndWriteNothing() {
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        const QByteArray jpeg = fixtures::patterned({64, 48}, ".jpg");
        const QByteArray png = fixtures::patterned({64, 48}, ".png");
        // The first half keeps the header, so the file still looks like a JPEG at its start; only
        // reading the pixels shows that the rest is missing. The PNG below is cut the same way.
        writeFile(work.filePath("cut.jpg"), jpeg.left(jpeg.size() / 2));
        writeFile(work.filePath("cut.png"), png.left(png.size() / 2));
        const QString output = QDir::toNativeSeparators(work.filePath("results"));

        const Run failed =
            run({"--scale", "2", "--output", output, work.filePath("cut.jpg"), work.filePath("cut.png")});

        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(failed.out,
                 (QStringList{"Failed to upscale " + QDir::toNativeSeparators(work.filePath("cut.jpg")) +
                                  ": Exception: Could not read image orientation before upscaling.",
                              "Failed to upscale " + QDir::toNativeSeparators(work.filePath("cut.png")) +
                                  ": Exception: Could not read image orientation before upscaling."}));
        // Neither half may leave a result, not even a partial one, and the temporary folder
        // checked next must hold no files either.
        QCOMPARE(QDir(output).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(dirs->temporary()).entryList(QDir::Files), QStringList());
    }

    void engineThatCannotBeInstalledStopsBeforeTheFiles() {
        ScopedFakeDirectories dirs;
        QTemporaryDir emptyAssets;
        // An empty folder in place of the assets makes the installation of the engine fail on its
        // first file.
        AssetBundle::setBaseDir(emptyAssets.path());
        const Run failed = run({"a.png", "b.png"});
        // Set back before the checks, since the setting is shared by all tests in this process.
        AssetBundle::setBaseDir({});

        QCOMPARE(failed.exitCode, 1);
        // Neither file exists, yet no line complains about them: the run ended before it looked at
        // its inputs.
        QVERIFY(failed.out.isEmpty());
        QVERIFY2(failed.err.contains("Engine failed: Unable to load asset"), qPrintable(failed.err));
    }

#ifndef Q_OS_WIN
    void interruptedProgram_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+C") << int(SIGINT);
        QTest::newRow("terminate") << int(SIGTERM);
        QTest::newRow("terminal closed") << int(SIGHUP);
    }
    // Ctrl+C during a file ends its engine, removes what it wrote so far and skips the rest.
    void interruptedProgram() {
        // The real program gets a signal while its engine hangs. The test first waits until the
        // engine is known to run, then checks the exit code, the message, the engine's end and the
        // folders.
        QFETCH(int, signal);
        QTemporaryDir root;
        QDir(root.path()).mkpath("tmp");
        // These directories and the program's environment are both built from the same root, so
        // this process looks for records and leftovers where the started program works.
        StandardDirectories::setInstance(std::make_shared<ToolDirectories>(root.path()));
        StandIn standIn;
        standIn.setMode("hang");
        qputenv("CORVANE_STANDIN_PROGRESS", "25.00%\\n");
        const QString first = fixtures::writeMarkedPng(root.filePath("first.png"), {6, 5});
        const QString second = fixtures::writeMarkedPng(root.filePath("second.png"), {6, 5});
        QProcess program;
        program.setProcessEnvironment(toolEnvironment(root));
        // The error stream is read alone, so result lines cannot mix with the progress that is
        // waited for.
        program.setProcessChannelMode(QProcess::SeparateChannels);

        program.start(CORVANE_UPSCALE_COMMAND, {"--output", root.filePath("out"), first, second});
        QString err;
        // Each read takes the bytes away, so they are added up; "20%" is then found even if it
        // arrives in two parts. The engine's 25 percent is shown as the tenth below it.
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("20%\n"), 60000);
        QCOMPARE(standIn.runs().size(), 1);
        const qint64 engine = standIn.runs().first().value("pid").toInteger();
        // Proves that the engine is alive before the signal, so finding it gone afterwards means
        // something.
        QVERIFY(!processGone(engine));
        ::kill(pid_t(program.processId()), signal);

        QVERIFY(program.waitForFinished(60000));
        // Fetches what was written after the last poll, which includes the message about the
        // interruption.
        err += program.readAllStandardError();
        qunsetenv("CORVANE_STANDIN_PROGRESS");
        StandardDirectories::setInstance(nullptr);
        // A normal exit shows that the program caught the signal and ended by itself, so it had
        // the chance to clean up.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // 130 is 128 + 2, the shell's code for SIGINT; the same code is expected for all three
        // signals.
        QCOMPARE(program.exitCode(), 130);
        QVERIFY2(err.contains("Interrupted: " + QDir::toNativeSeparators(first)), qPrintable(err));
        QVERIFY(processGone(engine));       // the engine went with it
        QCOMPARE(standIn.runs().size(), 1); // the second file was never started
        QCOMPARE(QDir(root.filePath("out")).entryList(QDir::Files), QStringList());
        QCOMPARE(leftovers(root.filePath("tmp"), standIn.engineDir()), QStringList());
    }

    // Killed outright (or crashed, or its display lost), the program cannot end its engine
    // itself: the system does, and the next start removes what the killed run left.
    void killedProgramTakesItsEngineAlong() {
        QTemporaryDir root;
        QDir(root.path()).mkpath("tmp");
        StandardDirectories::setInstance(std::make_shared<ToolDirectories>(root.path()));
        StandIn standIn;
        standIn.setMode("hang");
        qputenv("CORVANE_STANDIN_PROGRESS", "25.00%\n");
        const QString picture = fixtures::writeMarkedPng(root.filePath("first.png"), {6, 5});
        QProcess program;
        program.setProcessEnvironment(toolEnvironment(root));
        program.start(CORVANE_UPSCALE_COMMAND, {"--scale", "2", "--output", root.filePath("out"), picture});
        // Either sign will do to show that the work has begun; the next line then insists on the
        // recorded start, from which the process number is taken.
        QTRY_VERIFY_WITH_TIMEOUT(
            program.readAllStandardError().contains("20%\n") || !standIn.runs().isEmpty(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(standIn.runs().size(), 1, 60000);
        const qint64 engine = standIn.runs().first().value("pid").toInteger();
        QVERIFY(!processGone(engine));
        // There must be something to remove now, or the empty list at the end would prove nothing
        // about the cleanup.
        QVERIFY(!leftovers(root.filePath("tmp"), standIn.engineDir()).isEmpty());

        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished(10000));
        // SIGKILL cannot be caught, so the program runs no cleanup of its own. The engine's end
        // may follow a moment later, hence the polling for up to two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(engine), 2000);

        // The next start, with a run of its own: nothing of the killed run is left after it.
        standIn.setMode("write");
        QProcess next;
        next.setProcessEnvironment(toolEnvironment(root));
        // This run uses the default scale of 4 while the killed one used 2, so a result of the
        // killed run would show under another name.
        next.start(CORVANE_UPSCALE_COMMAND, {"--output", root.filePath("out"), picture});
        QVERIFY(next.waitForFinished(60000));
        qunsetenv("CORVANE_STANDIN_PROGRESS");
        StandardDirectories::setInstance(nullptr);
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(leftovers(root.filePath("tmp"), standIn.engineDir()), QStringList());
        // Just the new result is there; the killed run had put nothing into the output folder.
        QCOMPARE(QDir(root.filePath("out")).entryList(QDir::Files),
                 QStringList{"first_digital-art-4x_4x.png"});
    }

    // A reader of the output that goes away (`| head -n 1`) stops the work as Ctrl+C does,
    // with the exit code of a program ended by SIGPIPE.
    void closedStandardOutputStopsTheRun() {
        QTemporaryDir root;
        QDir(root.path()).mkpath("tmp");
        StandardDirectories::setInstance(std::make_shared<ToolDirectories>(root.path()));
        StandIn standIn;
        standIn.setMode("hang");
        const QString picture = fixtures::writeMarkedPng(root.filePath("first.png"), {6, 5});
        const QByteArray fifo = QFile::encodeName(root.filePath("output"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // The reading end is opened first, and O_NONBLOCK lets that succeed without a writer. The
        // program can then open the other end without waiting. O_CLOEXEC keeps the started program
        // from inheriting this end; otherwise the pipe would still have a reader after the close
        // below.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        QProcess program;
        program.setProcessEnvironment(toolEnvironment(root));
        program.setStandardOutputFile(root.filePath("output"));
        // The picture is given twice, so a run that carried on would show as a second start of the
        // engine.
        program.start(CORVANE_UPSCALE_COMMAND, {"--output", root.filePath("out"), picture, picture});
        QTRY_COMPARE_WITH_TIMEOUT(standIn.runs().size(), 1, 60000);
        const qint64 engine = standIn.runs().first().value("pid").toInteger();

        ::close(reader);

        // The engine hangs, so no result line is due. The program has to notice that its reader
        // has gone without a failed write to tell it.
        QVERIFY(program.waitForFinished(60000));
        StandardDirectories::setInstance(nullptr);
        const QString err = program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // 141 is 128 + 13, the number of SIGPIPE. The normal exit checked above shows that the
        // program chose this code itself and was not ended by the signal.
        QCOMPARE(program.exitCode(), 141);
        QVERIFY2(err.contains("Interrupted: " + QDir::toNativeSeparators(picture)), qPrintable(err));
        QVERIFY(processGone(engine));
        QCOMPARE(standIn.runs().size(), 1);
        QCOMPARE(leftovers(root.filePath("tmp"), standIn.engineDir()), QStringList());
    }
#endif

    // A folder's images keep their folder under the output folder; its files that are no
    // image are skipped and counted; without --recursive only the folder itself is looked at.
    void foldersKeepTheirLayout() {
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        const QString in = work.filePath("in");
        fixtures::writeMarkedPng(in + "/top.png", {6, 5});
        fixtures::writeMarkedJpeg(in + "/2019/a.jpg", {4, 3});
        // The two frames differ only after the first dot. The expected names keep the number,
        // whereas the cut at the first dot tested in tst_saving.cpp would make both of them
        // "shot".
        fixtures::writeMarkedPng(in + "/2019/deep/shot.0001.png", {4, 3});
        fixtures::writeMarkedPng(in + "/2019/deep/shot.0002.png", {4, 3});
        writeFile(in + "/2019/notes.txt", "not an image");
        // The last extension decides: ".png" in the middle of a name does not make it an image.
        writeFile(in + "/2019/photo.png.xmp", "<xmp/>");
        const QString out = work.filePath("out");

        // Without --recursive the subfolder is passed over silently: it gives no line, and neither
        // do the files in it.
        const Run flat = run({"--scale", "2", "--output", out, in});
        QCOMPARE(flat.exitCode, 0);
        QCOMPARE(flat.out,
                 QStringList{"Saved to " + QDir::toNativeSeparators(out + "/top_digital-art-4x_2x.png")});

        // The second run covers the whole tree and meets the first run's result, which
        // --skip-existing lets it keep.
        const Run tree = run({"--scale", "2", "--recursive", "--skip-existing", "--output", out, in});
        QCOMPARE(tree.exitCode, 0);
        const QString native = QDir::toNativeSeparators(in);
        // The order is part of the check: a folder's entries come sorted by name, and a subfolder
        // is finished before the next entry.
        QCOMPARE(
            tree.out,
            (QStringList{
                "Saved to " + QDir::toNativeSeparators(out + "/2019/a_digital-art-4x_2x.png"),
                "Saved to " + QDir::toNativeSeparators(out + "/2019/deep/shot.0001_digital-art-4x_2x.png"),
                "Saved to " + QDir::toNativeSeparators(out + "/2019/deep/shot.0002_digital-art-4x_2x.png"),
                "Skipped " + native + QDir::separator() + "2019" + QDir::separator() +
                    "notes.txt: not a PNG, JPEG or WebP image",
                "Skipped " + native + QDir::separator() + "2019" + QDir::separator() +
                    "photo.png.xmp: not a PNG, JPEG or WebP image",
                // Done by the first run, under the same name, whole and of the size.
                "Skipped " + native + QDir::separator() +
                    "top.png: " + QDir::toNativeSeparators(out + "/top_digital-art-4x_2x.png") + " is done",
            }));
        // Three skipped are the two files that are no image and the one already done; none of them
        // makes the exit code a failure.
        QVERIFY2(tree.err.endsWith("3 saved, 0 failed, 3 skipped\n"), qPrintable(tree.err));
        // Once one image has been timed, the time left is shown with the next; images found
        // done and files that are no image do not count.
        QVERIFY2(
            tree.err.contains(QRegularExpression("\\[2/6\\] 2x .*, less than a minute left for 2 images\n")),
            qPrintable(tree.err));
        // The JPEG has 4 x 3 pixels, so 2x gives 8 x 6.
        QCOMPARE(sizeOf(out + "/2019/a_digital-art-4x_2x.png"), QSize(8, 6));
        // The results of the subfolders must not turn up directly in the output folder.
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"top_digital-art-4x_2x.png"});
    }

    // A list of paths, one a line or NUL-separated, from a file or standard input; names with
    // spaces and (NUL-separated) line ends work.
    void listsWithOddNames_data() {
        QTest::addColumn<bool>("nul");
        QTest::addColumn<bool>("fromStandardInput");
        QTest::newRow("lines from a file") << false << false;
        QTest::newRow("NUL-separated from standard input") << true << true;
    }
    void listsWithOddNames() {
        QFETCH(bool, nul);
        QFETCH(bool, fromStandardInput);
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        // The leading space belongs to the name, so the lines of a list must not be trimmed.
        QStringList names{"with spaces.png", " leading.png"};
#ifndef Q_OS_WIN
        // A line end inside a name only works in a NUL-separated list, and Windows does not allow
        // it in file names at all.
        if (nul) {
            names << "line\nend.png";
        }
#endif
        QByteArray list;
        for (const QString &name : names) {
            fixtures::writeMarkedPng(work.filePath("in/" + name), {4, 3});
            // Each name, the last one included, is followed by the separator, so the end of the
            // list must not count as one more, empty path. The encoded bytes are written, as the
            // file system sees them.
            list += QFile::encodeName(work.filePath("in/" + name)) + (nul ? '\0' : '\n');
        }
        writeFile(work.filePath("list"), list);
        const QString out = work.filePath("out");
        QStringList arguments{"--skip-existing", "--output", out, "--from",
                              fromStandardInput ? "-" : work.filePath("list")};
        if (nul) {
            arguments << "-0";
        }

        const Run result = run(arguments, false, fromStandardInput ? list : QByteArray());

        QCOMPARE(result.exitCode, 0);
        // One line for each name: none was split, joined or lost.
        QCOMPARE(result.out.size(), names.size());
        QStringList saved = QDir(out).entryList(QDir::Files);
        QStringList expected;
        for (const QString &name : names) {
            // Taking off the four characters of ".png" leaves the base, which is then cleaned like
            // any saved name: " leading" becomes "leading" and the line end an underscore.
            expected << NativeBridge::safeFileName(name.chopped(4)) + "_digital-art-4x_4x.png";
        }
        // Both lists are sorted by the same rule, because QDir's order can differ from that of
        // QStringList.
        saved.sort();
        expected.sort();
        QCOMPARE(saved, expected);
    }

    // --json: one object per input and a summary, each a line that a JSON parser reads.
    void jsonForScripts() {
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        fixtures::writeMarkedPng(work.filePath("in/a.png"), {6, 5});
        // The signature makes this a PNG to look at, but what follows cannot be decoded. So it has
        // to be reported as failed, unlike the text file, which is skipped.
        writeFile(work.filePath("in/b.png"), QByteArray("\x89PNG\r\n\x1a\n") + "damaged");
        writeFile(work.filePath("in/c.txt"), "text");
        const QString out = work.filePath("out");

        const Run result =
            run({"--json", "--skip-existing", "--scale", "2", "--output", out, work.filePath("in")});

        QCOMPARE(result.exitCode, 1);
        QList<QJsonObject> objects;
        for (const QString &line : result.out) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            // Every line must be a complete object by itself, so a script can read the output line
            // by line.
            QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
            objects << document.object();
        }
        // Three inputs in the order of their names, and the summary last.
        QCOMPARE(objects.size(), 4);
        const QJsonObject saved = objects.at(0);
        QCOMPARE(saved.value("type").toString(), QString("input"));
        QCOMPARE(saved.value("status").toString(), QString("saved"));
        QCOMPARE(saved.value("source").toString(), QDir::toNativeSeparators(work.filePath("in/a.png")));
        QCOMPARE(saved.value("result").toString(),
                 QDir::toNativeSeparators(out + "/a_digital-art-4x_2x.png"));
        // isNull() is false for a key that is absent, so these fields must be written out as null
        // and not left away.
        QVERIFY(saved.value("error").isNull() && saved.value("skipped").isNull());
        QVERIFY(saved.value("seconds").toDouble() >= 0.0);
        QCOMPARE(saved.value("sourceWidth").toInt(), 6);
        QCOMPARE(saved.value("sourceHeight").toInt(), 5);
        // 6 x 5 pixels at 2x give 12 x 10.
        QCOMPARE(saved.value("resultWidth").toInt(), 12);
        QCOMPARE(saved.value("resultHeight").toInt(), 10);
        QCOMPARE(saved.value("sourceBytes").toInteger(), QFileInfo(work.filePath("in/a.png")).size());
        QCOMPARE(saved.value("resultBytes").toInteger(), QFileInfo(out + "/a_digital-art-4x_2x.png").size());
        const QJsonObject failed = objects.at(1);
        QCOMPARE(failed.value("status").toString(), QString("failed"));
        QCOMPARE(failed.value("error").toString(),
                 QString("Exception: Could not read image orientation before upscaling."));
        QVERIFY(failed.value("result").isNull() && failed.value("resultWidth").isNull());
        const QJsonObject skipped = objects.at(2);
        QCOMPARE(skipped.value("status").toString(), QString("skipped"));
        QCOMPARE(skipped.value("skipped").toString(), QString("notAnImage"));
        const QJsonObject summary = objects.at(3);
        QCOMPARE(summary.value("type").toString(), QString("summary"));
        QCOMPARE(summary.value("inputs").toInt(), 3);
        QCOMPARE(summary.value("saved").toInt(), 1);
        QCOMPARE(summary.value("failed").toInt(), 1);
        QCOMPARE(summary.value("skipped").toInt(), 1);
        QCOMPARE(summary.value("interrupted").toBool(), false);
        QVERIFY(summary.value("shard").isNull());

        // Run again: the finished image is skipped, with its result.
        const Run again =
            run({"--json", "--skip-existing", "--scale", "2", "--output", out, work.filePath("in/a.png")});
        // value(0) keeps an empty output from stopping the program; the checks below then fail on
        // the missing status.
        const QJsonObject done = QJsonDocument::fromJson(again.out.value(0).toUtf8()).object();
        QCOMPARE(done.value("status").toString(), QString("skipped"));
        QCOMPARE(done.value("skipped").toString(), QString("resultExists"));
        QCOMPARE(done.value("result").toString(), QDir::toNativeSeparators(out + "/a_digital-art-4x_2x.png"));
        // One start in both runs together: the damaged file never reached the engine, and the
        // finished image was not done again.
        QCOMPARE(standIn.runs().size(), 1);
    }

    // What an interrupted save can leave in the output folder, and what a second run makes of
    // it: a result that is not whole or not of the right size is made again and replaced; a
    // partial copy nobody holds is removed; one that another worker is writing is left alone.
    void resumeAfterAnInterruptedSave_data() {
        QTest::addColumn<QString>("left");
        QTest::newRow("a partial copy") << "partial";
        QTest::newRow("a result cut short") << "cut";
        QTest::newRow("a result of another size") << "size";
        QTest::newRow("a partial copy being written") << "held";
    }
    // Each row puts one kind of remains into the output folder and runs the command once. The
    // expected end is the same for all: a whole result of the right size under its plain name, and
    // no partial copy unless somebody holds it.
    void resumeAfterAnInterruptedSave() {
        QFETCH(QString, left);
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        const QString source = fixtures::writeMarkedPng(work.filePath("in/a.png"), {6, 5});
        const QString out = work.filePath("out");
        const QString result = out + "/a_digital-art-4x_2x.png";
        const QString partial = out + "/.corvane-abc123.part";
        const QByteArray whole = fixtures::encodedByVips(fixtures::marked({12, 10}));
        // Declared for the whole function, so that the lock taken below lasts until the final
        // check.
        QFile held(partial);
        if (left == "partial" || left == "held") {
            writeFile(partial, whole.left(whole.size() / 2));
        } else if (left == "cut") {
            // The closing chunk of a PNG takes 12 bytes: length, type and checksum of four bytes
            // each, with no data between them. The pixels are complete, and only the end is
            // missing.
            writeFile(result, whole.left(whole.size() - 12)); // no end chunk
        } else {
            // 24 x 20 is what a run at 4x would give; the one below asks for 2x and needs 12 x 10.
            // The file is whole, so only its size gives it away.
            writeFile(result, fixtures::encodedByVips(fixtures::marked({24, 20})));
        }
#ifndef Q_OS_WIN
        if (left == "held") {
            QVERIFY(held.open(QIODevice::ReadOnly));
            // flock() ties the lock to this opening of the file, so it also holds against another
            // opening in the same process, such as one made by the run below. That makes this test
            // look like a second worker.
            QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        }
#endif

        const Run again = run({"--skip-existing", "--scale", "2", "--output", out, source});

        QCOMPARE(again.exitCode, 0);
        // The old file is replaced under its own name; a counter would leave the bad result in
        // place next to the good one.
        QCOMPARE(again.out, QStringList{"Saved to " + QDir::toNativeSeparators(result)});
        QCOMPARE(sizeOf(result), QSize(12, 10));
        QStringList expected{"a_digital-art-4x_2x.png"};
#ifndef Q_OS_WIN
        if (left == "held") {
            // A held copy stays, and its leading dot sorts it before the result.
            expected.prepend(".corvane-abc123.part");
        }
#endif
        // Partial copies have dotted names, so hidden files must be listed to see them.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), expected);
    }

#ifndef Q_OS_WIN
    // Ctrl+C or a killed machine in the middle of a batch; the same command again finishes
    // it: every image once, with its plain name, none done twice, nothing partial left.
    void resumeAfterAnInterruptedRun_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+C during the engine") << int(SIGINT);
        QTest::newRow("killed during the engine") << int(SIGKILL);
    }
    void resumeAfterAnInterruptedRun() {
        QFETCH(int, signal);
        QTemporaryDir root;
        QDir(root.path()).mkpath("tmp");
        StandardDirectories::setInstance(std::make_shared<ToolDirectories>(root.path()));
        StandIn standIn;
        // The first image is finished and the engine hangs on the second, so the batch is stopped
        // with one result saved and one begun.
        standIn.setMode("hang-after-first");
        for (const char *name : {"in/a.png", "in/sub/b.png", "in/sub/c.png"}) {
            fixtures::writeMarkedPng(root.filePath(name), {6, 5});
        }
        const QStringList arguments{"--recursive", "--skip-existing", "--output", root.filePath("out"),
                                    root.filePath("in")};
        QProcess first;
        first.setProcessEnvironment(toolEnvironment(root));
        first.start(CORVANE_UPSCALE_COMMAND, arguments);
        // The second start means that the first image is through, because files are done one after
        // another.
        QTRY_COMPARE_WITH_TIMEOUT(standIn.runs().size(), 2, 60000);
        ::kill(pid_t(first.processId()), signal);
        QVERIFY(first.waitForFinished(60000));
        // The finished result is there under its final name, with nothing partial beside it, even
        // after SIGKILL.
        QCOMPARE(QDir(root.filePath("out")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"a_digital-art-4x_4x.png"});

        standIn.setMode("write");
        QProcess again;
        again.setProcessEnvironment(toolEnvironment(root));
        again.start(CORVANE_UPSCALE_COMMAND, arguments);
        QVERIFY(again.waitForFinished(60000));
        StandardDirectories::setInstance(nullptr);
        QCOMPARE(again.exitCode(), 0);
        const QString out = again.readAllStandardOutput();
        // The first image is recognised as done, so the second run begins with b.
        QVERIFY2(out.startsWith("Skipped " + root.filePath("in/a.png") + ": "), qPrintable(out));
        QCOMPARE(standIn.runs().size(), 4); // a, b stopped, then b and c
        QCOMPARE(QDir(root.filePath("out")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"a_digital-art-4x_4x.png"});
        // Plain names without a counter show that the stopped attempt at b had not taken its name.
        QCOMPARE(QDir(root.filePath("out/sub")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"b_digital-art-4x_4x.png", "c_digital-art-4x_4x.png"}));
        QCOMPARE(leftovers(root.filePath("tmp"), standIn.engineDir()), QStringList());
    }

    // A folder that cannot be read is a failure named with the system's reason, never a
    // silent gap in the batch. As root the program runs as another user, for whom
    // permissions bind.
    void unreadableFolderFails() {
        QTemporaryDir root;
        // A temporary folder is open to its owner alone. The other user that runs the program when
        // the test is root needs to read and enter it.
        QFile::setPermissions(root.path(),
                              QFile::permissions(root.path()) | QFile::ReadOther | QFile::ExeOther);
        writeFile(root.filePath("in/notes.txt"), "text");
        writeFile(root.filePath("in/locked/a.png"), "x");
        QFile::setPermissions(root.filePath("in"),
                              QFile::permissions(root.filePath("in")) | QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(root.filePath("in/notes.txt"), QFile::ReadOwner | QFile::ReadOther);
        // Without read and execute permission the folder can be neither listed nor entered, not
        // even by its owner.
        QFile::setPermissions(root.filePath("in/locked"), QFile::WriteOwner);
        QProcess program;
        program.setProcessEnvironment(toolEnvironment(root));
        const QStringList arguments{"--recursive", "--output", root.filePath("out"), root.filePath("in")};
        // Root passes over file permissions, so the program is started under an unprivileged user
        // and group; otherwise the locked folder would simply be read.
        if (::geteuid() == 0) {
            program.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                                 CORVANE_UPSCALE_COMMAND} +
                                         arguments);
        } else {
            program.start(CORVANE_UPSCALE_COMMAND, arguments);
        }
        QVERIFY(program.waitForFinished(60000));
        // Opened again before the checks, so the temporary folder can be removed even when one of
        // them fails.
        QFile::setPermissions(root.filePath("in/locked"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const QStringList out = QString(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(program.exitCode(), 1);
        // The locked folder gets a line of its own with the reason, the image in it is not
        // mentioned, and the walk goes on to the text file beside it.
        QCOMPARE(out,
                 (QStringList{
                     "Failed to read " + root.filePath("in/locked") + ": Cannot open directory, path = '" +
                         root.filePath("in/locked") + "' (Permission denied)",
                     "Skipped " + root.filePath("in/notes.txt") + ": not a PNG, JPEG or WebP image"}));
    }
#endif

    // With plain names, two sources that would share a result both fail, naming each other,
    // rather than one being taken for the other's result; without, the counter parts them.
    void sourcesThatWouldShareAResult() {
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        const QString jpeg = fixtures::writeMarkedJpeg(work.filePath("in/a.jpg"), {4, 3});
        const QString png = fixtures::writeMarkedPng(work.filePath("in/a.png"), {4, 3});
        writeFile(work.filePath("in/a.xmp"), "<xmp/>"); // no image: no collision
        const QString out = work.filePath("out");
        const QString result = QDir::toNativeSeparators(out + "/a_digital-art-4x_4x.png");

        const Run plain = run({"--skip-existing", "--output", out, work.filePath("in")});
        QCOMPARE(plain.exitCode, 1);
        // Just the first two lines are compared; the .xmp file that follows is skipped and takes
        // no part in the collision.
        QCOMPARE(plain.out.mid(0, 2),
                 (QStringList{"Failed to upscale " + jpeg + ": " + png + " would be saved as " + result +
                                  " too; rename one of them",
                              "Failed to upscale " + png + ": " + jpeg + " would be saved as " + result +
                                  " too; rename one of them"}));
        // The clash is found from the names before any image is worked on, so not even the first
        // source is upscaled.
        QVERIFY(standIn.runs().isEmpty());

        // Without --skip-existing the result does not have to be found again by its name, so the
        // first source gets the plain one and the second "_2".
        const Run counted = run({"--output", out, jpeg, png});
        QCOMPARE(counted.exitCode, 0);
        QCOMPARE(QDir(out).entryList(QDir::Files),
                 (QStringList{"a_digital-art-4x_4x.png", "a_digital-art-4x_4x_2.png"}));
    }

    // N shares over the same folder: each image is done by exactly one of them.
    void shardsSplitTheBatch() {
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        QStringList names;
        for (int i = 0; i < 12; ++i) {
            // Spreads the images over three folders; number 7, for example, becomes
            // "1/image-7.png".
            names << QString("%1/image-%2.png").arg(i % 3).arg(i);
            fixtures::writeMarkedPng(work.filePath("in/" + names.last()), {4, 3});
        }
        const QString out = work.filePath("out");
        int done = 0;
        // Each literal is turned into a new QString, which is why the loop variable is a value and
        // not a reference.
        for (const QString shard : {"1/3", "2/3", "3/3"}) {
            const Run part = run(
                {"--shard", shard, "--recursive", "--skip-existing", "--output", out, work.filePath("in")});
            QCOMPARE(part.exitCode, 0);
            // The share announced at the start must equal the number of lines printed. The shares
            // need not be equal in size, so no fixed number is expected.
            QVERIFY(
                part.err.startsWith(QString("Shard %1: %2 of 12 inputs").arg(shard).arg(part.out.size())));
            done += int(part.out.size());
        }
        // Twelve lines and twelve starts of the engine, together with all twelve results existing
        // below, leave no room for an image that was missed or done twice.
        QCOMPARE(done, 12);
        QCOMPARE(standIn.runs().size(), 12);
        QStringList results;
        for (const QString &name : names) {
            // The result keeps its source's subfolder, so the expected path is taken from the
            // name's folder and its base.
            results << QFileInfo(out + "/" + name).path() + "/" + QFileInfo(name).completeBaseName() +
                           "_digital-art-4x_4x.png";
        }
        for (const QString &path : results) {
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        }
    }

    // One line per file, whatever the names: a line end or an escape sequence in a name is
    // printed escaped, so no name can forge a line of its own.
    void namesCannotBreakTheOutput() {
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
#ifdef Q_OS_WIN
        const QString odd = "odd.png";
#else
        // Printed as it is, this name would start a second line that looks like a saved file and
        // would send the terminal the sequence that clears the screen.
        const QString odd = "evil\nSaved to \x1b[2Jhome\\x.png";
#endif
        const QString picture = fixtures::writeMarkedPng(work.filePath(odd), {6, 5});
        // Saved names are made safe; the folder keeps its name.
        const QString output = QDir::toNativeSeparators(work.filePath(odd.left(4) + "\nout"));

        // The second path does not exist, so the run prints one success and one failure, and both
        // kinds of line are checked for escaping.
        const Run result = run({"--output", output, picture, work.filePath(odd + ".missing.png")});

        QCOMPARE(result.out.size(), 2);
#ifndef Q_OS_WIN
        // Two rules meet here. The folder keeps its line end and is printed escaped, while the
        // saved file's name has its control characters and its backslash replaced by underscores.
        QCOMPARE(result.out.first(),
                 "Saved to " + work.path() + "/evil\\nout/evil_Saved to _[2Jhome_x_digital-art-4x_4x.png");
        // The backslash from the name is doubled, so a real line end and a name that contains a
        // backslash and an "n" stay distinguishable.
        QVERIFY2(result.out.last().startsWith("Failed to upscale " + work.path() +
                                              "/evil\\nSaved to \\x1b[2Jhome\\\\x.png.missing.png: "),
                 qPrintable(result.out.last()));
        QVERIFY(!result.err.contains('\x1b'));
#endif
        // U+0085 and U+2028 end a line for some readers, so they are escaped as well; an ordinary
        // letter such as U+00E9 stays readable.
        QCOMPARE(UpscaleCommand::printablePath(QString("a") + QChar(0x85) + QChar(0x2028) + "\t\r\x7f" +
                                               QChar(0xe9)),
                 QString("a\\u0085\\u2028\\t\\r\\x7f") + QChar(0xe9));
    }

    // A 240-byte name is legal and is upscaled; a name that is not UTF-8 is refused with that
    // reason, naming the file.
    void longAndUndecodableNames() {
        ScopedFakeDirectories dirs;
        StandIn standIn;
        QTemporaryDir work;
        const QString longName = fixtures::writeMarkedPng(work.filePath(QString(236, 'a') + ".png"), {6, 5});
        const QString output = QDir::toNativeSeparators(work.filePath("out"));
        QStringList files{longName};
#ifndef Q_OS_WIN
        // The byte 0xFF never occurs in valid UTF-8, so this name cannot be turned into a QString
        // and back without loss.
        const RawNamedFile raw(fixtures::writeMarkedPng(work.filePath("x.png"), {6, 5}), "holiday-\xff.png");
        QVERIFY(raw.exists());
        files << raw.path();
#endif

        const Run result = run(QStringList{"--output", output} + files);

        // The tail "_digital-art-4x_4x.png" takes 22 of the 255 bytes, so 233 of the 236 letters
        // remain.
        QCOMPARE(result.out.first(),
                 "Saved to " + output + QDir::separator() + QString(233, 'a') + "_digital-art-4x_4x.png");
#ifndef Q_OS_WIN
        QCOMPARE(result.exitCode, 1);
        // The message must say what to do about the file, as its content is a perfectly good
        // image.
        QCOMPARE(result.out.last(), "Failed to upscale " + files.last() + ": Exception: Cannot read " +
                                        files.last() + ": the file name is not valid UTF-8; rename the file");
#endif
    }

    // The installed program needs no display: Qt Core only.
    void programRunsWithoutADisplay() {
        QProcess program;
        // Starts from the real environment and takes out only the display settings, so libraries
        // are still found as usual.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(environment);

        program.start(CORVANE_UPSCALE_COMMAND, {"--help"});
        QVERIFY(program.waitForFinished());
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(program.readAllStandardOutput().startsWith("Usage: corvane-upscale"));

        // A QProcess can be started again once it has finished. The usage error must reach the
        // caller as the process's own exit code, not just as the value that run() returns.
        program.start(CORVANE_UPSCALE_COMMAND, {"--model", "sketch", "a.png"});
        QVERIFY(program.waitForFinished());
        QCOMPARE(program.exitCode(), 2);
    }
};

// A QCoreApplication is enough for these tests, as neither the in-process runs nor the started
// programs open a window.
QTEST_GUILESS_MAIN(TestUpscaleCommand)
#include "tst_upscalecommand.moc"
