// SPDX-License-Identifier: GPL-3.0-or-later
// How the engine's progress lines become the fraction of an image's engine work.
#include "bridge/engineplatform.h"
#include "bridge/upscalecontrol.h"
#include "bridge/upscaleplan.h"
#include "platform/processrunner.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <limits>

using Fractions = QList<double>;

// Follows what an engine prints through the code that interprets it: EngineProgressReader turns
// raw reads into fractions, the upscale plan weighs each pass, UpscaleControl publishes progress
// that only rises, and engineFailureMessage words a failure. No engine is started; reads and
// process outcomes are written by hand. Most tests take their cases from the table in the matching
// _data function.
class TestEngineProgress : public QObject {
    Q_OBJECT

    static bool sameFractions(const Fractions &actual, const Fractions &expected) {
        // The sizes must match before the loop, which indexes both lists by the first one's
        // length.
        if (actual.size() != expected.size()) {
            return false;
        }
        for (qsizetype i = 0; i < actual.size(); ++i) {
            // Fractions come from divisions such as 12.34 / 100, which need not equal the literal
            // 0.1234 to the last bit.
            if (qAbs(actual[i] - expected[i]) > 1e-9) {
                return false;
            }
        }
        return true;
    }
    // Prints the fractions a test really got, as the message of a failed QVERIFY2. Ten significant
    // digits keep small differences visible.
    static QByteArray describe(const Fractions &fractions) {
        QStringList texts;
        for (double fraction : fractions) {
            texts << QString::number(fraction, 'g', 10);
        }
        return texts.join(", ").toUtf8();
    }

private Q_SLOTS:
    // Each piece is one read of the engine's standard error; `moved` the fractions that the
    // reads moved on to, in order.
    void lines_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<Fractions>("moved");
        QTest::newRow("one line") << QByteArrayList{"12.34%\n"} << Fractions{0.1234};
        // A read yields at most one fraction, so 10.00% is passed over for the 20.00% behind it.
        QTest::newRow("several lines in one read: the newest")
            << QByteArrayList{"10.00%\n20.00%\n"} << Fractions{0.2};
        // Nothing may be reported before the fourth piece brings the line end, although "12.34%"
        // is complete after the third.
        QTest::newRow("a line split across reads")
            << QByteArrayList{"1", "2.3", "4%", "\n"} << Fractions{0.1234};
        QTest::newRow("carriage returns end lines too")
            << QByteArrayList{"5.00%\r\n", "6.00%\r"} << Fractions{0.05, 0.06};
        // The second 50.00% adds nothing either: a fraction has to be higher than the last one
        // reported, not just equal to it.
        QTest::newRow("out of order: never back")
            << QByteArrayList{"50.00%\n", "40.00%\n", "50.00%\n", "60.00%\n"} << Fractions{0.5, 0.6};
        // The first eleven lines must all be refused. Reading "1e2%" as a number would give 1.0,
        // and the valid 7.00% at the end would then be hidden by the rule against going back.
        QTest::newRow("garbled lines are ignored")
            << QByteArrayList{"abc\n",  "12.34\n",  "%\n",   "-5.00%\n", "150.00%\n", "1e2%\n",
                              "nan%\n", "1.2.3%\n", ".5%\n", "5.%\n",    "7 %\n",     "7.00%\n"}
            << Fractions{0.07};
        QTest::newRow("other text between the lines")
            << QByteArrayList{"loading model\n33.33%\nwriting\n"} << Fractions{0.3333};
        QTest::newRow("whitespace around a line") << QByteArrayList{"  8.50%  \n"} << Fractions{0.085};
        QTest::newRow("a line not ended yet counts later") << QByteArrayList{"80.00%"} << Fractions{};
        QTest::newRow("an overlong line is skipped whole")
            << QByteArrayList{QByteArray(100, '1') + "%\n", "3.00%\n"} << Fractions{0.03};
        // The end of the long line comes only with the third read, and the 20.00% following it in
        // that same read must still count.
        QTest::newRow("an overlong line split across reads")
            << QByteArrayList{"9", QByteArray(40, '9'), "9.00%\n20.00%\n"} << Fractions{0.2};
        // The upper bound is inclusive: 100.00% is a valid line and gives exactly 1.0.
        QTest::newRow("all done") << QByteArrayList{"99.99%\n", "100.00%\n"} << Fractions{0.9999, 1.0};
    }
    void lines() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(Fractions, moved);
        // One reader serves all pieces of a row, because it carries the unfinished line and the
        // highest fraction from one read to the next.
        EngineProgressReader reader;
        Fractions seen;
        for (const QByteArray &piece : pieces) {
            // An empty result means the read moved nothing on, so seen collects only the advances.
            if (const std::optional<double> fraction = reader.read(piece)) {
                seen << *fraction;
            }
        }
        QVERIFY2(sameFractions(seen, moved), describe(seen).constData());
    }

    // The engine's time grows with the pixels it reads: each pass's share of the image's
    // engine work follows its input.
    void passShares_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<Fractions>("shares");
        const qint64 plenty = std::numeric_limits<qint64>::max();
        QTest::newRow("one pass") << 2 << plenty << Fractions{1.0};
        // The source has 100 x 50 = 5,000 pixels and the second pass reads the 4x stage, 400 x 200
        // = 80,000. Of 85,000 pixels in all, the passes read 1/17 and 16/17.
        QTest::newRow("two passes: the second reads 16 times the pixels")
            << 16 << plenty << Fractions{1.0 / 17.0, 16.0 / 17.0};
        // The shares equal those at 16x because the second pass again reads the full 400 x 200
        // stage; shares depend on what a pass reads, not on the final size.
        QTest::newRow("two passes at 8x") << 8 << plenty << Fractions{1.0 / 17.0, 16.0 / 17.0};
        // Without room for the full stage, the second pass reads 200 x 100 (scale / 4 of the
        // source): 4 times the source's pixels.
        QTest::newRow("two passes, reduced")
            << 8 << engineFolderMargin + 3000000 << Fractions{1.0 / 5.0, 4.0 / 5.0};
    }
    void passShares() {
        QFETCH(int, scale);
        QFETCH(qint64, freeBytes);
        QFETCH(Fractions, shares);
        const auto choice = chooseUpscalePlan(QSize(100, 50), scale, freeBytes, linuxEnginePlatform());
        // The choice can hold something other than a plan. QVERIFY leaves the test in that case,
        // before std::get would throw.
        QVERIFY(std::holds_alternative<UpscalePlan>(choice));
        const UpscalePlan plan = std::get<UpscalePlan>(choice);
        Fractions seen;
        double start = 0.0;
        for (int pass = 0; pass < plan.passes; ++pass) {
            // A pass has to start where the shares before it end, or progress would jump between
            // passes: at 16x the second starts at 1/17.
            QVERIFY(qAbs(plan.passStart(pass) - start) < 1e-12);
            seen << plan.passShare(pass);
            start += plan.passShare(pass);
        }
        QVERIFY2(sameFractions(seen, shares), describe(seen).constData());
        QVERIFY(qAbs(start - 1.0) < 1e-12);
    }

    // Of the seven reports three get through: 0.2, 0.7, and 3.0 limited to 1.0. The lower 0.1, the
    // repeated 0.2, the NaN and the late 0.9 must raise no signal.
    void controlNeverGoesBack() {
        UpscaleControl control;
        QSignalSpy moved(&control, &UpscaleControl::progressChanged);
        for (double fraction : {0.2, 0.1, 0.2, std::numeric_limits<double>::quiet_NaN(), 0.7, 3.0, 0.9}) {
            control.reportProgress(fraction);
        }
        QCOMPARE(moved.size(), 3);
        QCOMPARE(moved.at(0).at(0).toDouble(), 0.2);
        QCOMPARE(moved.at(1).at(0).toDouble(), 0.7);
        QCOMPARE(moved.at(2).at(0).toDouble(), 1.0);
        QCOMPARE(control.progress(), 1.0);

        // Only a line within a pass shows that the engine reports as it goes.
        UpscaleControl quiet;
        quiet.reportEngineProgress(0.5, false);
        QVERIFY(!quiet.engineReportsAsItGoes());
        quiet.reportEngineProgress(0.6, true);
        QVERIFY(quiet.engineReportsAsItGoes());
    }

    // A failed engine's message keeps what it said and drops its progress.
    void failureTextWithoutProgressLines() {
        QCOMPARE(EngineProgressReader::withoutProgressLines("12.00%\nE\n50.00%\nout of memory"),
                 QStringLiteral("E\nout of memory"));
        QCOMPARE(EngineProgressReader::withoutProgressLines("E"), QStringLiteral("E"));
        // Only a line that is a percentage and nothing else is dropped; one that merely ends in a
        // percentage is part of the message.
        QCOMPARE(EngineProgressReader::withoutProgressLines("at 10%"), QStringLiteral("at 10%"));
    }

    // Every way an engine can fail is named: a signal by its number and name, a fault as a
    // crash, an exit code with the last line the engine printed. The reference engine's
    // failures keep all it printed.
    void failureMessages_data() {
        QTest::addColumn<bool>("ours");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<QString>("standardError");
        QTest::addColumn<QString>("standardOutput");
        QTest::addColumn<QString>("message");
        const QString prefix = "Engine upscale failed: ";
        // The last line of standard error is quoted; the "O" on standard output is left out while
        // standard error has something to say.
        QTest::newRow("exit code with an error line")
            << true << 3 << false << "12.00%\nloading\nerror: cannot read input.png\n"
            << "O" << prefix + "the engine exited with code 3: error: cannot read input.png";
        // Standard error holds nothing but progress here, so the message falls back to standard
        // output and skips the blank line at its end.
        QTest::newRow("only standard output")
            << true << 1 << false << "50.00%\n"
            << "something went wrong\n\n"
            << prefix + "the engine exited with code 1: something went wrong";
        // With no line to quote, the message ends after the code, without a colon.
        QTest::newRow("nothing printed") << true << 2 << false << ""
                                         << "" << prefix + "the engine exited with code 2";
#ifndef Q_OS_WIN
        // When crashed is set, exitCode carries the signal number rather than an exit code.
        QTest::newRow("killed") << true << int(SIGKILL) << true << "25.00%\n"
                                << "" << prefix + "the engine was ended by signal 9 (Killed)";
        QTest::newRow("terminated") << true << int(SIGTERM) << true << ""
                                    << "" << prefix + "the engine was ended by signal 15 (Terminated)";
        // A crash is named by its signal alone, even though an error line was printed.
        QTest::newRow("segmentation fault")
            << true << int(SIGSEGV) << true << "error: late line\n"
            << "" << prefix + "the engine crashed (signal 11, Segmentation fault)";
        QTest::newRow("abort") << true << int(SIGABRT) << true << ""
                               << "" << prefix + "the engine crashed (signal 6, Aborted)";
        // Signal numbers differ between systems; the 7 expected here is SIGBUS on Linux for x86
        // and ARM.
        QTest::newRow("bus error") << true << int(SIGBUS) << true << ""
                                   << "" << prefix + "the engine crashed (signal 7, Bus error)";
#endif
        // The Windows table keeps its own wording: both streams, standard error first, and no exit
        // code.
        QTest::newRow("reference engine: all it printed") << false << 1 << false << "E\n"
                                                          << "O"
                                                          << "Windows NCNN upscale failed: E\nO";
    }
    void failureMessages() {
        QFETCH(bool, ours);
        QFETCH(int, exitCode);
        QFETCH(bool, crashed);
        QFETCH(QString, standardError);
        QFETCH(QString, standardOutput);
        QFETCH(QString, message);
        ProcessOutcome outcome;
        outcome.exitCode = exitCode;
        outcome.crashed = crashed;
        outcome.standardError = standardError;
        outcome.standardOutput = standardOutput;
        QCOMPARE(engineFailureMessage(ours ? linuxEnginePlatform() : windowsEnginePlatform(), outcome),
                 message);
    }
};

QTEST_GUILESS_MAIN(TestEngineProgress)
#include "tst_engineprogress.moc"
