// SPDX-License-Identifier: GPL-3.0-or-later
// Stopping a run at each step of a job, through the real bridge and the stand-in engine.
#include "bridge/enginetestsupport.h"
#include "bridge/temporaryfiles.h"
#include "fakes.h"
#include "platform/processrunner.h"
#include "platform/syncwait.h"
#include "support/imagefixtures.h"
#include "support/memorypreferences.h"
#include "support/testsupport.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QImageReader>
#include <QTest>
#include <QTimer>

using namespace EngineTest;

namespace {

// The real bridge, which presses Stop when the job of one source reaches the chosen step; for
// an engine pass, once that pass's engine runs.
class StoppingBridge : public UpscaleBridge {
public:
    NativeUpscaleBridge real;
    // Not owned. upscaleImage uses it without a null check once a path equals target, so it must
    // be set before target is.
    StandIn *standIn = nullptr;
    // Compared with the job's input path as plain text. Once cleared it matches no real path, and
    // the bridge then only forwards calls.
    QString target;
    UpscaleStage stage = UpscaleStage::preparing;
    int pass = 0;       // for the engine step: which pass (0-based)
    QString targetMode; // the stand-in's mode for the target's passes
    std::function<void()> stop;

    QCoro::Task<QString> prepareModel(ModelType model) override { return real.prepareModel(model); }

    QCoro::Task<UpscaleResult> upscaleImage(QString inputPath, ModelType model, int scale,
                                            std::shared_ptr<UpscaleControl> control) override {
        if (inputPath == target) {
            standIn->setMode(targetMode);
            // Connected before the real bridge receives the control, so that no stage entered
            // during the call is missed, not even the first one.
            watch(control.get());
        }
        return real.upscaleImage(inputPath, model, scale, control);
    }
    QCoro::Task<QString> saveImage(QString resultPath, ModelType model, QString sourcePath,
                                   std::optional<QString> outputFolder, int scale,
                                   std::shared_ptr<UpscaleControl> control) override {
        return real.saveImage(resultPath, model, sourcePath, outputFolder, scale, control);
    }

private:
    // Listens on this job's control, so stages of other jobs cannot trigger the stop. The control
    // is also the context object: the connection ends when the control is destroyed.
    void watch(UpscaleControl *control) {
        // Runs logged by earlier jobs must not count. At scale 16 the first job has logged 2, so a
        // stop in pass 1 (0-based) waits for run 2 + 1 + 1 = 4.
        const int runsBefore = int(standIn->runs().size());
        // Shared on the heap because the lambda's own copies are const: the count has to survive
        // from one signal to the next.
        auto passes = std::make_shared<int>(0);
        QObject::connect(control, &UpscaleControl::stageEntered, control, [=, this](UpscaleStage entered) {
            if (entered != stage) {
                return;
            }
            if (stage != UpscaleStage::engine) {
                stop();
                return;
            }
            // Counts each entry into the engine stage, including the ones that are skipped. With
            // pass = 1 the first entry compares 0 and returns, the second compares 1 and goes on.
            if ((*passes)++ != pass) {
                return;
            }
            // The engine has started once it logged its run; the stand-in then waits for the end.
            auto *poll = new QTimer(control);
            // Entering the stage does not mean that the engine process is up, so this polls for
            // it. The timer is a child of the control and goes away with it.
            QObject::connect(poll, &QTimer::timeout, control, [=, this] {
                // Both conditions are needed: the log alone could belong to an engine that has
                // already ended, and a running process alone may not have logged its run yet.
                if (standIn->runs().size() == runsBefore + pass + 1 && ProcessRunner::runningCount() == 1) {
                    // Stopped first, so that a later timeout cannot press Stop a second time.
                    poll->stop();
                    stop();
                }
            });
            poll->start(10);
        });
    }
};

// Small pictures of these names in dir, as the queue's sources.
QStringList writeSources(const QDir &dir, const QStringList &names) {
    QStringList sources;
    for (const QString &name : names) {
        sources << fixtures::writeImage(dir.filePath(name), fixtures::softGradient(QSize(6, 5)));
    }
    return sources;
}

} // namespace

class TestBatchStop : public QObject {
    Q_OBJECT

    // Fresh for every test: what one test chooses never comes back in another.
    std::optional<ScopedMemoryPreferences> m_preferences;

private Q_SLOTS:
    void init() { m_preferences.emplace(); }

    void stopAtEachStep_data() {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("pass");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("runs"); // engine runs of the stopped job
        QTest::newRow("before the engine starts") << int(UpscaleStage::preparing) << 0 << 2 << "write" << 0;
        QTest::newRow("during pass 1") << int(UpscaleStage::engine) << 0 << 16 << "hang" << 1;
        QTest::newRow("during pass 2") << int(UpscaleStage::engine) << 1 << 16 << "hang-later" << 2;
        QTest::newRow("during the resize") << int(UpscaleStage::resizing) << 0 << 2 << "write" << 1;
        QTest::newRow("during the save") << int(UpscaleStage::saving) << 0 << 2 << "write" << 1;
    }
    // The job in progress ends Stopped with nothing left of it, the finished job keeps its
    // result and copy, the next one is not touched; Upscale then goes on with the stopped job
    // and the rest, leaving the finished one as it is.
    void stopAtEachStep() {
        QFETCH(int, stage);
        QFETCH(int, pass);
        QFETCH(int, scale);
        QFETCH(QString, mode);
        QFETCH(int, runs);
        ScopedFakeDirectories directories;
        StandIn standIn;
        const QDir dir(directories.root());
        const QStringList sources = writeSources(dir, {"first.png", "second.png", "third.png"});
        const ScopedOutputFolder out(dir);

        UpscalerHomeScreenState state;
        auto bridge = std::make_shared<StoppingBridge>();
        bridge->standIn = &standIn;
        bridge->target = sources[1];
        bridge->stage = UpscaleStage(stage);
        bridge->pass = pass;
        bridge->targetMode = mode;
        bridge->stop = [&state] {
            state.stop();
        };
        state.setBridge(bridge);
        state.setAttached(true);
        QList<FileReference> files;
        for (const QString &source : sources) {
            files << FileReference::fromPath(source);
        }
        waitForTask(state.addImages(files));
        waitForTask(state.chooseOutputFolder());
        state.selectScale(scale);
        const int firstJobRuns = scale > 4 ? 2 : 1;

        waitForTask(state.upscale());

        QVERIFY(!state.isUpscaling());
        UpscaleJob *done = state.jobs()->get(0);
        UpscaleJob *stopped = state.jobs()->get(1);
        UpscaleJob *waiting = state.jobs()->get(2);
        QCOMPARE(done->state(), UpscaleJob::Done);
        QCOMPARE(done->progress(), 1.0);
        QCOMPARE(stopped->state(), UpscaleJob::Stopped);
        QCOMPARE(stopped->progress(), 0.0);
        QVERIFY(!stopped->hasError() && !stopped->hasOutput());
        QCOMPARE(waiting->state(), UpscaleJob::Pending);
        QCOMPARE(waiting->progress(), 0.0);
        QCOMPARE(standIn.runs().size(), firstJobRuns + runs);
        // No engine left running, no intermediate, no result but the finished job's.
        QTRY_COMPARE(ProcessRunner::runningCount(), 0);
        QTRY_COMPARE(TemporaryFiles::tracked(), QStringList{*done->outputPath()});
        const QString work = NativeBridge::intermediatesFolder(standIn.engineDir());
        QTRY_VERIFY2(QDir(work).isEmpty(), qPrintable(QDir(work).entryList().join(", ")));
        QTRY_COMPARE(QDir(NativeBridge::resultsFolder()).entryList(QDir::Files),
                     QStringList{QFileInfo(*done->outputPath()).fileName()});
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files).size(), 1);
        QVERIFY(QDir(dir.filePath("out")).entryList(QDir::Files).first().startsWith("first"));

        bridge->target.clear();
        standIn.setMode("write");
        const QString kept = *done->outputPath();
        const qsizetype runsBefore = standIn.runs().size();
        waitForTask(state.upscale());
        for (UpscaleJob *job : state.jobs()->jobs()) {
            QCOMPARE(job->state(), UpscaleJob::Done);
        }
        QCOMPARE(*done->outputPath(), kept);
        QCOMPARE(standIn.runs().size(), runsBefore + 2 * firstJobRuns);
        const QString tail = QStringLiteral("_digital-art-4x_%1x.png").arg(scale);
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files),
                 QStringList({"first" + tail, "second" + tail, "third" + tail}));

        TemporaryFiles::removeAllNow();
    }

    // Upscale after a finished run does every job again, as asked; a changed scale makes every
    // job due again, and a source written since makes its job due on its own, at its new size.
    void upscaleOnAFinishedQueue() {
        ScopedFakeDirectories directories;
        StandIn standIn;
        const QDir dir(directories.root());
        const QStringList sources = writeSources(dir, {"first.png", "second.png"});
        const ScopedOutputFolder out(dir);
        UpscalerHomeScreenState state;
        state.setAttached(true);
        waitForTask(
            state.addImages({FileReference::fromPath(sources[0]), FileReference::fromPath(sources[1])}));
        waitForTask(state.chooseOutputFolder());
        const auto outputs = [&dir] {
            return QDir(dir.filePath("out")).entryList(QDir::Files);
        };

        waitForTask(state.upscale());
        waitForTask(state.upscale()); // everything was done: all again, saved beside the first copies
        QCOMPARE(standIn.runs().size(), 4);
        QCOMPARE(outputs(), QStringList({"first_digital-art-4x_4x.png", "first_digital-art-4x_4x_2.png",
                                         "second_digital-art-4x_4x.png", "second_digital-art-4x_4x_2.png"}));

        state.selectScale(2);
        waitForTask(state.upscale());
        QCOMPARE(standIn.runs().size(), 6);
        QVERIFY(outputs().contains("first_digital-art-4x_2x.png") &&
                outputs().contains("second_digital-art-4x_2x.png"));

        // The second source is written anew at another size: its job shows the new size, and
        // only it is done again, at that size.
        fixtures::writeImage(sources[1], fixtures::softGradient(QSize(8, 5)));
        QTRY_COMPARE(state.jobs()->get(1)->width(), 8);
        waitForTask(state.upscale());
        QCOMPARE(standIn.runs().size(), 7);
        QVERIFY(!outputs().contains("first_digital-art-4x_2x_2.png"));
        QCOMPARE(QImageReader(dir.filePath("out/second_digital-art-4x_2x_2.png")).size(), QSize(16, 10));

        TemporaryFiles::removeAllNow();
    }
};

QTEST_GUILESS_MAIN(TestBatchStop)
#include "tst_batchstop.moc"
