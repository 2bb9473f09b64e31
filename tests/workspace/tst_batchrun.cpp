// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes.h"
#include "platform/noticeservice.h"
#include "platform/syncwait.h"
#include "statespy.h"
#include "support/imagefixtures.h"
#include "support/memorypreferences.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestBatchRun : public QObject {
    Q_OBJECT

    // Fresh for every test: what one test chooses never comes back in another.
    std::optional<ScopedMemoryPreferences> m_preferences;

    QTemporaryDir m_dir;
    // Shared with the state, so the test can still read the recorded calls and counters after the
    // state is gone.
    std::shared_ptr<FakeBridge> m_bridge;
    std::shared_ptr<FakeClock> m_clock;
    std::unique_ptr<UpscalerHomeScreenState> m_state;

    // The fake engine compares whole path strings, so the keys of its gates and failures have to
    // be built with this too.
    QString source(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    // The queue holds jobs for these source names (the fake engine never reads them).
    void queue(const QStringList &names) {
        QList<QSharedPointer<UpscaleJob>> jobs;
        for (const QString &name : names) {
            jobs << UpscaleJob::create(FileReference::fromPath(source(name)), 100, 50);
        }
        m_state->jobs()->append(jobs);
    }
    UpscaleJob *job(int position) const { return m_state->jobs()->get(position); }
    // The queue holds jobs for these pictures, written first: a job keeps its saved result
    // only while its source is on disk as it was.
    QStringList queuePictures(const QStringList &names) {
        QStringList sources;
        for (const QString &name : names) {
            sources << fixtures::writePicture(source(name));
        }
        queue(names);
        return sources;
    }

    // A destroyed timer no longer shows up among the active ones, so the counters of those
    // destroyed while active or running are needed as well.
    void verifyTimersStopped() const {
        QCOMPARE(m_clock->activeTimers(), 0);
        QCOMPARE(m_clock->timersLeftActive, 0);
        QCOMPARE(m_clock->stopwatchesLeftRunning, 0);
    }

private Q_SLOTS:
    void init() {
        m_preferences.emplace();
        QVERIFY(m_dir.isValid());
        // Fresh for every test too: a source another test wrote would count as kept or changed.
        QVERIFY(QDir(m_dir.path()).removeRecursively() && QDir().mkpath(m_dir.path()));
        m_bridge = std::make_shared<FakeBridge>(m_dir.path());
        m_clock = std::make_shared<FakeClock>();
        m_state = std::make_unique<UpscalerHomeScreenState>();
        m_state->setBridge(m_bridge);
        m_state->setClock(m_clock);
        m_state->setAttached(true);
        NoticeService::setInstance(nullptr);
    }

    // The state goes before init() replaces the clock, because stopwatches and timers point to the
    // clock without owning it. A test may have reset the state already, which does no harm.
    void cleanup() { m_state.reset(); }

    // The queue is checked before preparation, so an empty one does not even get the engine ready.
    void emptyQueueStartsNothing() {
        waitForTask(m_state->upscale());
        QVERIFY(m_bridge->prepareCalls.isEmpty());
        QVERIFY(!m_state->isUpscaling());
    }

    // The failure sits in the middle, so the test sees both that the job before it keeps its
    // result and that the job after it still runs.
    void failingJobIsMarkedAndTheRunGoesOn() {
        queue({"one.png", "two.png", "three.png"});
        m_state->selectModel(ModelType::standard);
        m_state->selectScale(8);
        m_bridge->failingEngine = {source("two.png")};
        QSignalSpy upscaling(m_state.get(), &UpscalerHomeScreenState::isUpscalingChanged);

        waitForTask(m_state->upscale());

        QCOMPARE(upscaling.count(), 2); // on, then off
        QVERIFY(!m_state->isUpscaling());
        // The selection moves along with the run and ends on the last job.
        QCOMPARE(m_state->selectedIndex(), 2);
        QCOMPARE(m_state->completed(), QList<UpscaleJob *>({job(0), job(2)}));
        for (int i : {0, 2}) {
            QCOMPARE(job(i)->progress(), 1.0);
            QVERIFY(job(i)->hasOutput() && !job(i)->hasError());
        }
        QVERIFY(!job(1)->hasOutput());
        // An Exception shows with its type in front, unlike the PlatformError in the failed save
        // test.
        QCOMPARE(job(1)->errorText(), QStringLiteral("Exception: Could not resize Windows output."));
        QCOMPARE(job(1)->progress(), 0.0);

        QCOMPARE(m_bridge->upscaleCalls.size(), 3);
        QCOMPARE(m_bridge->upscaleCalls[2].inputPath, source("three.png"));
        QCOMPARE(m_bridge->upscaleCalls[2].model, ModelType::standard);
        QCOMPARE(m_bridge->upscaleCalls[2].scale, 8);
        QCOMPARE(m_bridge->saveCalls.size(), 2);
        // The second save belongs to the third image, because a failed engine step never reaches
        // the save.
        const FakeBridge::SaveCall save = m_bridge->saveCalls[1];
        QCOMPARE(save.resultPath, *job(2)->outputPath());
        QCOMPARE(save.sourcePath, source("three.png"));
        QCOMPARE(save.model, ModelType::standard);
        QCOMPARE(save.scale, 8);
        QVERIFY(!save.outputFolder);
        // One of each per job, the failed one included; the check after it makes sure that the
        // failure stopped its timer too.
        QCOMPARE(m_clock->stopwatchesCreated, 3);
        QCOMPARE(m_clock->timersCreated, 3);
        verifyTimersStopped();
    }

    // The engine step succeeds here and leaves a file behind. The path recorded by the failing
    // save tells the test which file has to be gone.
    void failedSaveDeletesTheEnginesResult() {
        queue({"one.png"});
        m_bridge->failingSave = {source("one.png")};
        waitForTask(m_state->upscale());

        QCOMPARE(m_bridge->saveCalls.size(), 1);
        QVERIFY(!QFile::exists(m_bridge->saveCalls[0].resultPath));
        QVERIFY(!job(0)->hasOutput());
        QCOMPARE(job(0)->errorText(), QStringLiteral("No space left on device")); // the system's own text
        QCOMPARE(job(0)->progress(), 0.0);
        QVERIFY(m_state->completed().isEmpty());
        QVERIFY(!m_state->isUpscaling());
        verifyTimersStopped();
    }

    void secondUpscaleDuringPreparationStartsNoSecondRun() {
        queue({"one.png", "two.png"});
        Gate preparing;
        m_bridge->prepareGate = &preparing;

        // QCoro tasks start at once, so this call has already run up to the closed gate when the
        // second one is made.
        QCoro::Task<> first = m_state->upscale();
        QCoro::Task<> second = m_state->upscale();
        QVERIFY(second.isReady()); // returned at once
        // The running flag is still off during preparation, so that flag alone could not keep the
        // second call out.
        QVERIFY(!m_state->isUpscaling());
        preparing.open();
        waitForTask(std::move(first));

        QCOMPARE(m_bridge->prepareCalls.size(), 1);
        QCOMPARE(m_bridge->upscaleCalls.size(), 2);

        // And while a run is going.
        Gate engine;
        m_bridge->engineGates = {{source("one.png"), &engine}};
        QCoro::Task<> running = m_state->upscale();
        // Lets the run get as far as the engine gate; the running flag is on from there.
        settle();
        QVERIFY(m_state->isUpscaling());
        QCoro::Task<> during = m_state->upscale();
        QVERIFY(during.isReady());
        engine.open();
        waitForTask(std::move(running));
        // Two images in each of the two runs. The calls made in between added none.
        QCOMPARE(m_bridge->upscaleCalls.size(), 4);
    }

    // The first expected list also shows that a new state begins with the anime model. Four runs
    // of one image still mean four engine calls; just the preparation is left out.
    void preparationRunsOncePerModel() {
        queue({"one.png"});
        waitForTask(m_state->upscale());
        waitForTask(m_state->upscale());
        QCOMPARE(m_bridge->prepareCalls, QList<ModelType>({ModelType::anime}));
        m_state->selectModel(ModelType::standard);
        waitForTask(m_state->upscale());
        waitForTask(m_state->upscale());
        QCOMPARE(m_bridge->prepareCalls, QList<ModelType>({ModelType::anime, ModelType::standard}));
        QCOMPARE(m_bridge->upscaleCalls.size(), 4);
    }

    void failedPreparationShowsANoticeAndTouchesNoJob() {
        queue({"one.png"});
        waitForTask(m_state->upscale());
        const QString firstResult = *job(0)->outputPath();

        // The first model is already prepared and would not be prepared again, so the failure can
        // show only with another one.
        m_state->selectModel(ModelType::standard);
        m_bridge->prepareFailure = QStringLiteral("Missing asset assets/models/photo-4x.bin");
        QSignalSpy notices(NoticeService::instance(), &NoticeService::shown);
        QSignalSpy upscaling(m_state.get(), &UpscalerHomeScreenState::isUpscalingChanged);
        waitForTask(m_state->upscale());

        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices[0][0].toString(),
                 QStringLiteral("Engine failed: Exception: Missing asset assets/models/photo-4x.bin"));
        // The run never began: the flag did not go on and off again.
        QCOMPARE(upscaling.count(), 0);
        QCOMPARE(job(0)->outputPath(), firstResult);
        QCOMPARE(job(0)->progress(), 1.0);
        QCOMPARE(m_bridge->upscaleCalls.size(), 1);

        // Not remembered as prepared: the next press tries again.
        m_bridge->prepareFailure.reset();
        waitForTask(m_state->upscale());
        // The first model, the failed attempt with the second, and its retry.
        QCOMPARE(m_bridge->prepareCalls.size(), 3);
        QCOMPARE(m_bridge->upscaleCalls.size(), 2);
    }

    // With every job done with these choices, Upscale is asked to do them all again: the run
    // starts every job afresh.
    void secondRunOverAFinishedQueueStartsFromFreshJobs() {
        queuePictures({"one.png", "two.png", "three.png"});
        waitForTask(m_state->upscale());
        QCOMPARE(m_state->completed().size(), 3);

        // What the other jobs look like when the second run reaches the first job.
        QStringList seen;
        m_bridge->onEngineStep = [&](const QString &path) {
            if (path == source("one.png")) {
                for (int i = 1; i < 3; ++i) {
                    seen << QStringLiteral("%1 %2 %3")
                                .arg(job(i)->hasOutput())
                                .arg(job(i)->hasError())
                                .arg(job(i)->progress());
                }
            }
        };
        waitForTask(m_state->upscale());
        QCOMPARE(seen, QStringList({"0 0 0", "0 0 0"}));
        QCOMPARE(m_bridge->upscaleCalls.size(), 6);
        QCOMPARE(m_state->completed().size(), 3);
    }

    // Upscale after a run that did not finish every job goes on with the jobs that are due, in
    // queue order: a failed or stopped job, or one saved with another model or scale, or whose
    // source was written since. The others keep their result; the ribbon counts the queue.
    void upscaleGoesOnWithTheJobsThatAreDue_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("run"); // what the second run works on, with the ribbon then
        const QString first = "one.png: Upscaling 1 of 3";
        const QString second = "two.png: Upscaling 2 of 3";
        const QString third = "three.png: Upscaling 3 of 3";
        QTest::newRow("nothing: the failed and the stopped job") << "" << QStringList{second, third};
        QTest::newRow("another scale: all") << "scale" << QStringList{first, second, third};
        QTest::newRow("another model: all") << "model" << QStringList{first, second, third};
        QTest::newRow("the first source rewritten") << "rewrite" << QStringList{first, second, third};
        // Size and time tell a changed source: a touch is a change.
        QTest::newRow("the first source touched") << "touch" << QStringList{first, second, third};
        QTest::newRow("the first source gone: it fails again")
            << "remove" << QStringList{first, second, third};
    }
    void upscaleGoesOnWithTheJobsThatAreDue() {
        QFETCH(QString, change);
        const QStringList sources = queuePictures({"one.png", "two.png", "three.png"});
        m_bridge->failingEngine = {sources[1]};
        // Stop as the third job's engine starts.
        m_bridge->onEngineStep = [this, &sources](const QString &path) {
            if (path == sources[2]) {
                m_state->stop();
            }
        };
        waitForTask(m_state->upscale());
        QCOMPARE(job(0)->state(), UpscaleJob::Done);
        QCOMPARE(job(1)->state(), UpscaleJob::Failed);
        QCOMPARE(job(2)->state(), UpscaleJob::Stopped);
        const QString kept = *job(0)->outputPath();

        if (change == "scale") {
            m_state->selectScale(2);
        } else if (change == "model") {
            m_state->selectModel(ModelType::standard);
        } else if (change == "rewrite") {
            fixtures::writePicture(sources[0], QSize(200, 100));
        } else if (change == "touch") {
            QFile file(sources[0]);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(-60),
                                     QFileDevice::FileModificationTime));
        } else if (change == "remove") {
            QVERIFY(QFile::remove(sources[0]));
            m_bridge->failingEngine = {sources[0]};
        }
        m_bridge->failingEngine.erase(sources[1]);
        QStringList seen;
        m_bridge->onEngineStep = [this, &seen](const QString &path) {
            seen << QFileInfo(path).fileName() + ": " + m_state->statusText();
        };
        const qsizetype saves = m_bridge->saveCalls.size();
        waitForTask(m_state->upscale());
        QTEST(seen, "run");
        QCOMPARE(m_bridge->saveCalls.size() - saves, seen.size() - (change == "remove" ? 1 : 0));
        QCOMPARE(job(1)->state(), UpscaleJob::Done);
        QCOMPARE(job(2)->state(), UpscaleJob::Done);
        if (change.isEmpty()) {
            QCOMPARE(*job(0)->outputPath(), kept); // untouched, not saved again
            QVERIFY(QFile::exists(kept));
        } else if (change == "remove") {
            QCOMPARE(job(0)->state(), UpscaleJob::Failed);
        } else {
            QVERIFY(*job(0)->outputPath() != kept);
        }
        QCOMPARE(m_state->statusText(), change == "remove" ? "2 of 3 complete" : "3 of 3 complete");
    }

    // The job the run works on is the run's: its source going does not fail it meanwhile (the
    // engine's end says how it went; this one never reads it).
    void sourceGoneDuringItsEngineStepIsLeftToTheRun() {
        const QStringList sources = queuePictures({"one.png"});
        Gate engine;
        m_bridge->engineGates = {{sources[0], &engine}};
        QSignalSpy changed(job(0), &UpscaleJob::sourceRevisionChanged);
        QCoro::Task<> run = m_state->upscale();
        settle();
        QVERIFY(QFile::remove(sources[0]));
        QTRY_COMPARE(changed.count(), 1);
        settle();
        QVERIFY(!job(0)->hasError());
        engine.open();
        waitForTask(std::move(run));
        QCOMPARE(job(0)->state(), UpscaleJob::Done);
    }

    void progressFollowsTheClock() {
        queue({"one.png"});
        Gate engine;
        m_bridge->engineGates = {{source("one.png"), &engine}};
        QList<double> values;
        connect(job(0), &UpscaleJob::progressChanged, this, [&] { values << job(0)->progress(); });

        QCoro::Task<> run = m_state->upscale();
        settle();
        // The first value comes as the job begins, the second as its engine step does. From there
        // the bar creeps by one 45th per second.
        QCOMPARE(values, QList<double>({0.08, 0.18}));

        values.clear();
        m_clock->advance(250);
        QCOMPARE(values, QList<double>({0.18 + 0.25 / 45.0}));
        m_clock->advance(27750 - 250);
        // 27.75 / 45 is 0.6167, which gives 0.7967. The limit of 0.8 is reached after 0.62 * 45 =
        // 27.9 seconds.
        QCOMPARE(job(0)->progress(), 0.18 + 27.75 / 45.0); // just short of 0.8
        // One change per tick: 27750 / 250 = 111.
        QCOMPARE(values.size(), 111);
        m_clock->advance(250); // 28.0 s: past 27.9 s
        QCOMPARE(job(0)->progress(), 0.8);
        m_clock->advance(32000); // a 60 s engine step stays at 0.8
        QCOMPARE(job(0)->progress(), 0.8);
        // Just one more change, the step to 0.8. The 128 ticks of the last 32 seconds set the same
        // value and send no signal.
        QCOMPARE(values.size(), 112);

        values.clear();
        engine.open();
        waitForTask(std::move(run));
        // 0.9 when the engine is done, 1.0 when the result is saved.
        QCOMPARE(values, QList<double>({0.9, 1.0}));
        verifyTimersStopped();
        m_clock->advance(1000);
        QCOMPARE(job(0)->progress(), 1.0);
    }

    // Once the engine reports, the bar follows it over the engine's span (0.18 to 0.9) instead
    // of the clock, never going back; the finished step tells how fast the engine ran.
    void progressFollowsTheEngineOnceItReports() {
        queue({"one.png"});
        Gate engine;
        m_bridge->engineGates = {{source("one.png"), &engine}};

        QCoro::Task<> run = m_state->upscale();
        settle();
        QCOMPARE(m_bridge->controls.size(), 1);
        // The bridge's list keeps the control alive, so the plain pointer stays valid for the
        // test.
        UpscaleControl *control = m_bridge->controls[0].get();
        QVERIFY(control);
        m_clock->advance(1000);
        const double crept = 0.18 + 1.0 / 45.0;
        QCOMPARE(job(0)->progress(), crept);
        control->reportEngineProgress(0.005, true); // 0.1836 would be a step back
        QCOMPARE(job(0)->progress(), crept);
        // Reporting with true is what ends the creep; the next test reports with false, and the
        // creep goes on. Half of the engine's span gives 0.18 + 0.36 = 0.54.
        control->reportEngineProgress(0.5, true);
        QCOMPARE(job(0)->progress(), 0.18 + 0.5 * 0.72);
        m_clock->advance(9000); // the creep no longer moves it, the seconds still count
        QCOMPARE(job(0)->progress(), 0.18 + 0.5 * 0.72);
        QCOMPARE(m_state->runSeconds(), 10);
        QCOMPARE(m_state->runProgress(), job(0)->progress());
        control->reportEngineProgress(1.0, false);
        QCOMPARE(job(0)->progress(), 0.9);

        engine.open();
        waitForTask(std::move(run));
        QCOMPARE(job(0)->progress(), 1.0);
        verifyTimersStopped();
        const std::optional<double> speed = m_state->engineSpeeds()->pixelsPerSecond(ModelType::anime);
        QVERIFY(speed);
        // The work of a 100 x 50 image at scale 4, divided by the 10 seconds the clock was moved
        // during the step.
        QCOMPARE(*speed, double(engineWorkPixels(100, 50, 4)) / 10.0);

        // With the speed known, the creep before the engine's first report keeps the pace the
        // job is expected to take: half of the 10 s, half of the engine's span.
        Gate again;
        // A new gate is needed, as the first one stays open and would not hold the second run.
        m_bridge->engineGates = {{source("one.png"), &again}};
        QCoro::Task<> second = m_state->upscale();
        settle();
        m_clock->advance(5000);
        // 0.54 after 5 seconds. At the usual pace of 45 seconds the bar would stand at about 0.29,
        // so this shows that the measured speed is used.
        QCOMPARE(job(0)->progress(), 0.18 + 0.5 * 0.72);
        again.open();
        waitForTask(std::move(second));
    }

    // The whole queue's time left, from the engine's speed measured here: the job in progress
    // less what it has taken, and every job after it; none before the speed is known.
    void remainingTimeOfTheQueue() {
        queue({"one.png", "two.png", "three.png"});
        Gate engine;
        m_bridge->engineGates = {{source("one.png"), &engine}};
        QCoro::Task<> unknown = m_state->upscale();
        settle();
        QVERIFY(m_state->isUpscaling());
        QCOMPARE(m_state->remainingTime(), QString());
        engine.open();
        waitForTask(std::move(unknown));

        // A job of this size takes a minute here.
        m_state->engineSpeeds()->record(ModelType::anime, engineWorkPixels(100, 50, 4), 60000);
        Gate again;
        m_bridge->engineGates = {{source("one.png"), &again}};
        QSignalSpy changes(m_state.get(), &UpscalerHomeScreenState::remainingTimeChanged);
        QCoro::Task<> run = m_state->upscale();
        settle();
        QCOMPARE(m_state->remainingTime(), QString("about 3 min left for 3 images"));
        m_clock->advance(50000); // 10 s + 2 min left
        QCOMPARE(m_state->remainingTime(), QString("about 2 min left for 3 images"));
        QCOMPARE(changes.count(), 2); // shown, then once more: not at every second
        again.open();
        waitForTask(std::move(run));
        QCOMPARE(m_state->remainingTime(), QString());
    }

    // An engine that says only when a pass is done: the end of the first of two passes moves
    // the bar on, and the creep goes on through the second.
    void creepGoesOnWhileTheEngineSaysNothingWithinAPass() {
        queue({"one.png"});
        m_state->selectScale(16);
        Gate engine;
        m_bridge->engineGates = {{source("one.png"), &engine}};
        QCoro::Task<> run = m_state->upscale();
        settle();
        UpscaleControl *control = m_bridge->controls[0].get();
        control->reportEngineProgress(1.0 / 17.0, false);
        QCOMPARE(job(0)->progress(), 0.18 + 0.72 / 17.0);
        m_clock->advance(9000);
        // The report moved the bar to about 0.222. After 9 seconds the creep, still counted from
        // the start of the step, has reached 0.38 and overtaken it. No speed is known in this new
        // state, so the 45 second pace applies.
        QCOMPARE(job(0)->progress(), 0.18 + 9.0 / 45.0);
        engine.open();
        waitForTask(std::move(run));
        QCOMPARE(job(0)->progress(), 1.0);
    }

    // A stop without a run must leave nothing behind, or the next run would be cancelled by it.
    void stopOutsideARunDoesNothing() {
        queue({"one.png"});
        m_state->stop();
        waitForTask(m_state->upscale());
        QCOMPARE(job(0)->state(), UpscaleJob::Done);
    }

    // The busy indicators show the running job's progress and the seconds of its engine step,
    // which move on at the timer's ticks, once a second at most, and start afresh per job.
    void runProgressAndSecondsFollowTheRunningJob() {
        queue({"one.png", "two.png"});
        Gate first;
        Gate second;
        m_bridge->engineGates = {{source("one.png"), &first}, {source("two.png"), &second}};
        QSignalSpy seconds(m_state.get(), &UpscalerHomeScreenState::runSecondsChanged);

        QCoro::Task<> run = m_state->upscale();
        settle();
        QCOMPARE(m_state->runJob(), job(0));
        QCOMPARE(m_state->runProgress(), 0.18);
        // The creep shows every other second, with the seconds.
        QSignalSpy shown(m_state.get(), &UpscalerHomeScreenState::runProgressChanged);
        // Seven ticks: the job's own progress has moved to about 0.219, but the indicator waits
        // for the second full second.
        m_clock->advance(1750);
        QCOMPARE(m_state->runSeconds(), 1);
        QCOMPARE(m_state->runProgress(), 0.18);
        QVERIFY(job(0)->progress() > 0.18);
        m_clock->advance(250);
        QCOMPARE(m_state->runProgress(), job(0)->progress());
        // Eight ticks have moved the job's bar, while the indicator changed once.
        QCOMPARE(shown.size(), 1);
        m_clock->advance(8000);
        QCOMPARE(m_state->runSeconds(), 10);
        QCOMPARE(seconds.size(), 10); // 40 ticks, one change a second
        // Ten is an even second, so the indicator has just caught up with the job again.
        QCOMPARE(m_state->runProgress(), job(0)->progress());
        // Another selection does not change what the indicators follow.
        m_state->selectJob(1);
        QCOMPARE(m_state->runProgress(), job(0)->progress());

        first.open();
        // The run resumes through the event loop, so the change to the next job has to be waited
        // for.
        QTRY_COMPARE(m_state->runJob(), job(1));
        QCOMPARE(job(0)->progress(), 1.0);
        QCOMPARE(m_state->runSeconds(), 0);
        QCOMPARE(m_state->runProgress(), 0.18);
        m_clock->advance(2000);
        QCOMPARE(m_state->runSeconds(), 2);
        QCOMPARE(m_state->runProgress(), job(1)->progress());

        second.open();
        waitForTask(std::move(run));
        QVERIFY(!m_state->isUpscaling());
        QVERIFY(!m_state->runJob());
        QCOMPARE(m_state->runProgress(), 0.0);
    }

    void droppedImagesDuringARunAreProcessed() {
        const QDir dir(m_dir.path());
        // Unlike the names given to queue(), these are real image files, as they come in through
        // the drop handling.
        fixtures::png(dir, "late1.png");
        fixtures::png(dir, "late2.png");
        queue({"one.png", "two.png"});
        Gate engine;
        m_bridge->engineGates = {{source("one.png"), &engine}};

        QCoro::Task<> run = m_state->upscale();
        settle();
        const QList<FileReference> dropped{FileReference::fromPath(source("late1.png")),
                                           FileReference::fromPath(source("late2.png"))};
        waitForTask(m_state->addDroppedFiles(dropped));
        // Two dropped files are added to the queue, while a single one replaces it, as the next
        // test shows.
        QCOMPARE(m_state->jobCount(), 4);
        engine.open();
        waitForTask(std::move(run));

        // The run looks at the queue as it goes, so jobs added behind the current one get their
        // turn.
        QCOMPARE(m_bridge->upscaleCalls.size(), 4);
        QCOMPARE(m_bridge->upscaleCalls[3].inputPath, source("late2.png"));
        QCOMPARE(m_state->completed().size(), 4);
        QCOMPARE(m_state->selectedIndex(), 3);
        QVERIFY(!m_state->isUpscaling());
    }

    void singleDropDuringARunEndsItAfterTheCurrentJob() {
        fixtures::png(QDir(m_dir.path()), "new.png");
        queue({"one.png", "two.png", "three.png"});
        // Keeps the running job alive for the checks below, since the drop takes it out of the
        // queue.
        const QSharedPointer<UpscaleJob> current = m_state->jobs()->at(0);
        Gate engine;
        m_bridge->engineGates = {{source("one.png"), &engine}};

        QCoro::Task<> run = m_state->upscale();
        settle();
        const QList<FileReference> dropped{FileReference::fromPath(source("new.png"))};
        waitForTask(m_state->addDroppedFiles(dropped));
        QCOMPARE(m_state->jobCount(), 1);
        engine.open();
        waitForTask(std::move(run));

        QCOMPARE(current->progress(), 1.0); // finished although no longer queued
        QVERIFY(current->hasOutput());
        QTRY_VERIFY(!QFile::exists(*current->outputPath())); // shown nowhere, so not kept
        // The dropped image has taken the first place in the queue, but this run does not go on to
        // it.
        QCOMPARE(m_bridge->upscaleCalls.size(), 1);
        QVERIFY(!job(0)->hasOutput());
        QCOMPARE(job(0)->progress(), 0.0);
        QVERIFY(!m_state->isUpscaling());
    }

    // A result is a full-size image in the temporary folder: it goes when nothing can show it.
    void resultGoesWhenItsJobLeavesTheQueue() {
        fixtures::png(QDir(m_dir.path()), "new.png");
        queue({"one.png", "two.png", "three.png"});
        QCoro::waitFor(m_state->upscale());
        const QString firstRun = *job(0)->outputPath();

        // The second run writes its results under new names, so the path from the first run must
        // disappear rather than be overwritten.
        QCoro::waitFor(m_state->upscale());
        QTRY_VERIFY(!QFile::exists(firstRun));
        QStringList results;
        for (int i = 0; i < 3; ++i) {
            results << *job(i)->outputPath();
            QVERIFY(QFile::exists(results.last()));
        }

        m_state->removeJob(1);
        QTRY_VERIFY(!QFile::exists(results.at(1)));
        QVERIFY(QFile::exists(results.at(0)) && QFile::exists(results.at(2)));

        const QList<FileReference> added{FileReference::fromPath(source("new.png"))};
        // The true makes the new image replace the queue, so both remaining jobs leave it at once.
        QCoro::waitFor(m_state->addImages(added, true));
        QTRY_VERIFY(!QFile::exists(results.at(0)) && !QFile::exists(results.at(2)));
        // Just results are deleted, never the image a job was made from.
        QVERIFY(QFile::exists(source("new.png")));
    }

    // Whether the compare views show a result follows its file on disk, whoever removes it.
    void resultAvailabilityFollowsTheFile() {
        queue({"one.png", "two.png"});
        m_bridge->failingSave = {source("two.png")};
        waitForTask(m_state->upscale());
        UpscaleJob *done = job(0);
        QVERIFY(done->resultAvailable());
        QVERIFY(!job(1)->resultAvailable()); // its result went with the failed save

        QSignalSpy available(done, &UpscaleJob::resultAvailableChanged);
        QVERIFY(QFile::remove(*done->outputPath()));
        // The removal is noticed through the event loop, some time after the file is gone, so the
        // test waits for the signal.
        QTRY_COMPARE(available.count(), 1);
        QVERIFY(!done->resultAvailable());
        QVERIFY(done->hasOutput()); // the job still names it

        m_bridge->failingSave.clear();
        waitForTask(m_state->upscale());
        QVERIFY(done->resultAvailable()); // run again: a new result
        // One signal for the loss, one for the new result.
        QCOMPARE(available.count(), 2);
        // Held here so that the job can still be asked after it has left the queue.
        const QSharedPointer<UpscaleJob> leaving = m_state->jobs()->at(0);
        m_state->removeJob(0);
        QTRY_VERIFY(!leaving->resultAvailable());
    }

    void removeJobDoesNothingDuringARun() {
        queue({"one.png", "two.png"});
        Gate engine;
        m_bridge->engineGates = {{source("one.png"), &engine}};
        QCoro::Task<> run = m_state->upscale();
        settle();
        // Tries a waiting job first and then the running one; both have to stay. Once the run is
        // over, the same call works again.
        m_state->removeJob(1);
        m_state->removeJob(0);
        QCOMPARE(m_state->jobCount(), 2);
        engine.open();
        waitForTask(std::move(run));
        m_state->removeJob(0);
        QCOMPARE(m_state->jobCount(), 1);
    }

    void detachedWorkspaceFinishesTheCurrentJobOnly() {
        queue({"one.png", "two.png"});
        Gate engine;
        m_bridge->engineGates = {{source("one.png"), &engine}};
        QCoro::Task<> run = m_state->upscale();
        settle();
        // Detached while the first job is at its gate. That job is still finished, and the second
        // is never begun.
        m_state->setAttached(false);
        m_clock->advance(1000); // ticks change nothing once detached
        QCOMPARE(job(0)->progress(), 0.18);
        engine.open();
        waitForTask(std::move(run));

        QCOMPARE(job(0)->progress(), 1.0);
        QCOMPARE(m_bridge->upscaleCalls.size(), 1);
        QCOMPARE(job(1)->progress(), 0.0);
        QVERIFY(m_state->isUpscaling()); // the run ended where it was
        verifyTimersStopped();
    }

    void workspaceGoneDuringARun() {
        queue({"one.png", "two.png"});
        // The state takes its queue with it, so the test has to hold the job to see it finish.
        const QSharedPointer<UpscaleJob> current = m_state->jobs()->at(0);
        Gate engine;
        m_bridge->engineGates = {{source("one.png"), &engine}};
        QCoro::Task<> run = m_state->upscale();
        settle();
        // Destroys the state while the run is suspended at the gate. When the gate opens, the run
        // must finish the job without touching the state again.
        m_state.reset();
        m_clock->advance(1000);
        engine.open();
        waitForTask(std::move(run));
        QCOMPARE(current->progress(), 1.0);
        QCOMPARE(m_bridge->upscaleCalls.size(), 1);
        verifyTimersStopped();

        // Gone while the engine is being prepared.
        init();
        queue({"one.png"});
        Gate preparing;
        m_bridge->prepareGate = &preparing;
        QCoro::Task<> prepared = m_state->upscale();
        // No settling is needed first, because the call above has already run up to the
        // preparation gate.
        m_state.reset();
        preparing.open();
        waitForTask(std::move(prepared));
        QVERIFY(m_bridge->upscaleCalls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
