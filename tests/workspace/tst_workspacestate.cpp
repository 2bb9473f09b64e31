// SPDX-License-Identifier: GPL-3.0-or-later
#include "credits/creditfakes.h"
#include "platform/syncwait.h"
#include "statespy.h"
#include "support/memorypreferences.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// The size is handed in rather than read from an image, so the paths need not exist. The default
// path serves tests that do not look at it.
QSharedPointer<UpscaleJob> job(int width, int height, const QString &path = QStringLiteral("/images/a.png")) {
    return UpscaleJob::create(FileReference::fromPath(path), width, height);
}

// Adds all jobs in one append, so the queue announces a single change however many sizes are
// given. queueChangesUpdateTheDerivedValues counts on that.
void addJobs(UpscalerHomeScreenState &state, QList<QSize> sizes) {
    QList<QSharedPointer<UpscaleJob>> jobs;
    for (int i = 0; i < sizes.size(); ++i) {
        jobs << job(sizes[i].width(), sizes[i].height(), QStringLiteral("/images/%1.png").arg(i));
    }
    state.jobs()->append(jobs);
}

} // namespace

// Checks the values and texts the workspace derives from its queue, selection, model and scale,
// and which signals announce them. The tests build their own state, mostly left unattached, so the
// derived values have to work without attaching. Expected texts come from data tables, and
// StateSpy compares the complete set of signals, so an extra signal fails a test just as a missing
// one does.
class TestWorkspaceState : public QObject {
    Q_OBJECT

    // Fresh for every test: what one test chooses never comes back in another.
    std::optional<ScopedMemoryPreferences> m_preferences;
private Q_SLOTS:
    void init() { m_preferences.emplace(); }

    void freshWorkspaceHasTheDefaults() {
        UpscalerHomeScreenState state;
        QCOMPARE(state.jobCount(), 0);
        QVERIFY(!state.hasImages());
        QCOMPARE(state.scale(), 4);
        QCOMPARE(state.model(), ModelType::anime);
        // Read through the meta-object system as QML does, where the model is a plain number.
        QCOMPARE(state.property("model").toInt(), 0);
        QVERIFY(!state.isUpscaling());
        QCOMPARE(state.selectedIndex(), 0);
        QCOMPARE(state.compareSplit(), 0.5);
        QVERIFY(!state.isDragging());
        QVERIFY(!state.outputFolder());
        // An unset folder reaches QML as an empty string instead of an empty optional.
        QCOMPARE(state.property("outputFolder").toString(), QString());
        QCOMPARE(state.outputFolderLabel(), QStringLiteral("Downloads / Upscaled Images"));
        QCOMPARE(state.selectedJob(), nullptr);
        QVERIFY(state.completed().isEmpty());
        QCOMPARE(state.selectedResolution(), QStringLiteral("No image"));
        QCOMPARE(state.estimate(), QStringLiteral("Select image"));
        // The position counts from 1 once there are jobs, so 0 means an empty queue, although
        // selectedIndex is 0 in both cases.
        QCOMPARE(state.currentPosition(), 0);
        QVERIFY(!state.canShare());
        QCOMPARE(state.statusText(), QStringLiteral("Choose Anime or Photo, then add images"));
        QVERIFY(!state.isAttached());
    }

    // The order is part of the contract: QML uses the model's number as an index into this list,
    // so the entry at position 0 must carry the value 0.
    void modelChoicesAreListedInOrder() {
        const QVariantList choices = UpscalerHomeScreenState::modelChoices();
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices[0].toMap().value("label").toString(), QStringLiteral("Digital Art"));
        QCOMPARE(choices[0].toMap().value("subtitle").toString(),
                 QStringLiteral("For digital art & illustration"));
        QCOMPARE(choices[0].toMap().value("value").toInt(), 0);
        QCOMPARE(choices[1].toMap().value("label").toString(), QStringLiteral("Photos"));
        QCOMPARE(choices[1].toMap().value("subtitle").toString(), QStringLiteral("For most images"));
        QCOMPARE(choices[1].toMap().value("name").toString(), QStringLiteral("standard"));
    }

    void estimate_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("scale");
        QTest::addColumn<ModelType>("model");
        QTest::addColumn<QString>("expected");

        // The output has 1000 x 1000 x 4 x 4 = 16 million pixels. Without a measured speed, anime
        // is reckoned at one million a second, which gives 16 s.
        QTest::newRow("1000x1000 x4 anime") << 1000 << 1000 << 4 << ModelType::anime << "~16s";
        // Standard takes 1.6 times as long: 33.18 million output pixels x 1.6 = 53.1 s.
        QTest::newRow("1920x1080 x4 standard") << 1920 << 1080 << 4 << ModelType::standard << "~53s";
        // One million output pixels would take 1 s, which is raised to the floor of 8 s.
        QTest::newRow("500x500 x2 raised to 8") << 500 << 500 << 2 << ModelType::anime << "~8s";
        // 96 million output pixels take 96 s. From 60 s on the text is in minutes with one
        // decimal, so it reads 1.6.
        QTest::newRow("3000x2000 x4 anime") << 3000 << 2000 << 4 << ModelType::anime << "~1.6m";
        QTest::newRow("4000x3000 x4 standard") << 4000 << 3000 << 4 << ModelType::standard << "~5.1m";
        QTest::newRow("tiny image") << 1 << 1 << 1 << ModelType::standard << "~8s";
        QTest::newRow("exactly 60 s") << 7500 << 8000 << 1 << ModelType::anime << "~1.0m";
        QTest::newRow("59 s") << 5900 << 10000 << 1 << ModelType::anime << "~59s";
        // 59.5 s is below a minute, but it is rounded to 60 before the unit is chosen, so it does
        // not read as seconds.
        QTest::newRow("59.5 s rounds up to a minute") << 7000 << 8500 << 1 << ModelType::anime << "~1.0m";
        // Rounding half to even would give 8 here.
        QTest::newRow("8.5 s rounds half away from zero") << 2500 << 3400 << 1 << ModelType::anime << "~9s";
        // 6.25 s: anime is raised to the floor, standard's 10.0 s is not.
        QTest::newRow("floor applies after the factor, anime")
            << 2500 << 2500 << 1 << ModelType::anime << "~8s";
        QTest::newRow("floor applies after the factor, standard")
            << 2500 << 2500 << 1 << ModelType::standard << "~10s";
        // 5.3 * 1.6 = 8.48: the factor applies before rounding (5 * 1.6 would read ~8s too, 6 * 1.6 ~10s).
        QTest::newRow("factor before rounding") << 5300 << 1000 << 1 << ModelType::standard << "~8s";
        // 5.6 x 1.6 = 8.96, which rounds to 9.
        QTest::newRow("5.6 s standard reads 9") << 5600 << 1000 << 1 << ModelType::standard << "~9s";
        // 2.56e12 pixels do not fit 32 bits.
        QTest::newRow("huge product") << 100000 << 100000 << 16 << ModelType::anime << "~42666.7m";
    }

    // Compares the state's text and the free function with the same expected value, so the two
    // cannot drift apart.
    void estimate() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, scale);
        QFETCH(ModelType, model);
        QFETCH(QString, expected);

        UpscalerHomeScreenState state;
        addJobs(state, {QSize(width, height)});
        state.selectModel(model);
        state.selectScale(scale);
        QCOMPARE(state.estimate(), expected);
        QCOMPARE(estimateText(width, height, model, scale), expected);
    }

    // Measured on this machine: the engine's pixels over its speed, at least a second.
    void measuredEstimate_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("scale");
        QTest::addColumn<double>("pixelsPerSecond");
        QTest::addColumn<QString>("expected");
        // 16 million pixels at one million a second. The model is standard, yet its factor of 1.6
        // is not applied to a measured speed.
        QTest::newRow("one pass") << QSize(1000, 1000) << 4 << 1e6 << "~16s";
        // The engine enlarges by 4 in each pass and the result is then scaled down, so x2 costs as
        // much as x4.
        QTest::newRow("one pass, resized down") << QSize(1000, 1000) << 2 << 1e6 << "~16s";
        // The first pass makes 16 million pixels and the second enlarges that result to 256
        // million. Together that is 272 million, or 272 s, about 4.5 minutes.
        QTest::newRow("two passes: 17 times the work") << QSize(1000, 1000) << 8 << 1e6 << "~4.5m";
        // 160,000 pixels take 0.16 s, which is raised to one second.
        QTest::newRow("fast machine, no floor of 8 s") << QSize(100, 100) << 2 << 1e6 << "~1s";
        // 16 million pixels at 200,000 a second take 80 s, or 1.3 minutes.
        QTest::newRow("slow machine") << QSize(1000, 1000) << 4 << 2e5 << "~1.3m";
    }
    void measuredEstimate() {
        QFETCH(QSize, size);
        QFETCH(int, scale);
        QFETCH(double, pixelsPerSecond);
        QFETCH(QString, expected);
        QCOMPARE(estimateText(size.width(), size.height(), ModelType::standard, scale, pixelsPerSecond),
                 expected);
    }

    // The speed a run measured is kept in the preferences and used from then on, per model;
    // a step too short to measure, or an entry that is no number, changes nothing.
    void engineSpeedsAreKeptAndUsed() {
        const auto preferences = std::make_shared<MemoryPreferences>();
        PreferencesStore::setInstance(preferences);
        // A stored speed of two million a second halves the 16 s of the fixed rate. The other
        // model's entry is no number, so that model stays at the fixed rate: 16 x 1.6 = 25.6,
        // shown as 26 s.
        preferences->set(EngineSpeeds::preferenceKey(ModelType::anime), QStringLiteral("2000000"));
        preferences->set(EngineSpeeds::preferenceKey(ModelType::standard), QStringLiteral("fast"));
        UpscalerHomeScreenState state;
        addJobs(state, {QSize(1000, 1000)});
        state.setAttached(true);
        // The speeds are read in the background after attaching, so the estimate starts at the
        // fixed rate and changes once they arrive.
        QTRY_COMPARE(state.estimate(), QStringLiteral("~8s"));
        state.selectModel(ModelType::standard);
        QCOMPARE(state.estimate(), QStringLiteral("~26s")); // the fixed rate

        EngineSpeeds *speeds = state.engineSpeeds();
        // One millisecond under the minimum, so the measurement is dropped and the estimate stays
        // as it was.
        speeds->record(ModelType::standard, 16000000, EngineSpeeds::minimumMilliseconds - 1);
        QCOMPARE(state.estimate(), QStringLiteral("~26s"));
        // 16 million pixels in 4000 ms are four million a second, so the 16 million of this job
        // now take 4 s. The estimate changes at once, while the write to the preferences has to be
        // waited for.
        speeds->record(ModelType::standard, 16000000, 4000);
        QCOMPARE(state.estimate(), QStringLiteral("~4s"));
        QTRY_COMPARE(preferences->value(EngineSpeeds::preferenceKey(ModelType::standard)).toString(),
                     QStringLiteral("4000000"));

        // A second instance reads both entries back, which shows that recording one model's speed
        // left the other's alone.
        EngineSpeeds later;
        waitForTask(later.load());
        QCOMPARE(later.pixelsPerSecond(ModelType::standard), std::optional<double>(4e6));
        QCOMPARE(later.pixelsPerSecond(ModelType::anime), std::optional<double>(2e6));
        PreferencesStore::setInstance(nullptr);
    }

    void selectedResolution_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full hd x4") << QSize(1920, 1080) << 4 << "1920x1080 -> 7680x4320";
        QTest::newRow("x1") << QSize(640, 480) << 1 << "640x480 -> 640x480";
        QTest::newRow("x16") << QSize(8, 24) << 16 << "8x24 -> 128x384";
        QTest::newRow("no 32-bit overflow") << QSize(200000, 3) << 16 << "200000x3 -> 3200000x48";
    }

    void selectedResolution() {
        QFETCH(QSize, size);
        QFETCH(int, scale);
        QFETCH(QString, expected);
        UpscalerHomeScreenState state;
        addJobs(state, {size});
        state.selectScale(scale);
        QCOMPARE(state.selectedResolution(), expected);
        // The expected text holds both sizes, so the job's own texts are checked against its two
        // halves.
        QCOMPARE(state.selectedJob()->targetSizeText(scale), expected.section(" -> ", 1));
        QCOMPARE(state.selectedJob()->sourceSizeText(), expected.section(" -> ", 0, 0));
    }

    void selectedJobClampsTheStoredIndex_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expectedJob");
        QTest::newRow("inside") << 1 << 1;
        QTest::newRow("past the end picks the last") << 7 << 2;
        QTest::newRow("negative picks the first") << -3 << 0;
    }

    // The index is stored as given and clamped only when the job is looked up. With three jobs, 7
    // stays 7 in selectedIndex while selectedJob is the one at 2.
    void selectedJobClampsTheStoredIndex() {
        QFETCH(int, index);
        QFETCH(int, expectedJob);
        UpscalerHomeScreenState state;
        addJobs(state, {QSize(10, 10), QSize(20, 20), QSize(30, 30)});
        state.selectJob(index);
        QCOMPARE(state.selectedIndex(), index);
        QCOMPARE(state.selectedJob(), state.jobs()->get(expectedJob));
        // The jobs measure 10, 20 and 30 pixels a side, so the size alone tells which one was
        // picked; 4 is the default scale.
        QCOMPARE(state.selectedResolution(),
                 resolutionText(10 * (expectedJob + 1), 10 * (expectedJob + 1), 4));
    }

    // Each setter announces exactly what changed, once, and nothing when the value stays.
    void setterSignals_data() {
        QTest::addColumn<QSize>("jobSize"); // empty: no job
        QTest::addColumn<QString>("action");
        QTest::addColumn<SignalCounts>("expected");

        const SignalCounts none;
        const QSize big(1000, 1000);
        const QSize small(100, 100); // ~8s whatever the model
        // With no job, the resolution and estimate texts do not depend on the scale, so only the
        // scale itself is announced.
        QTest::newRow("scale, empty queue") << QSize() << "scale 8" << SignalCounts{{"scaleChanged", 1}};
        QTest::newRow("scale with a job")
            << big << "scale 8"
            << SignalCounts{{"scaleChanged", 1}, {"selectedResolutionChanged", 1}, {"estimateChanged", 1}};
        // 100x100 gives 0.16 s at x4 and 0.04 s at x2. Both are raised to 8 s, so the estimate
        // text stays the same and is not announced.
        QTest::newRow("scale, estimate stays at the floor")
            << small << "scale 2" << SignalCounts{{"scaleChanged", 1}, {"selectedResolutionChanged", 1}};
        QTest::newRow("same scale") << big << "scale 4" << none;
        QTest::newRow("model") << big << "model 1"
                               << SignalCounts{{"modelChanged", 1}, {"estimateChanged", 1}};
        QTest::newRow("model, estimate unchanged") << small << "model 1" << SignalCounts{{"modelChanged", 1}};
        QTest::newRow("same model") << big << "model 0" << none;
        // Only the numbers 0 and 1 are models, so 2 is ignored without a signal.
        QTest::newRow("model outside the list") << big << "model 2" << none;
        // There is just one job, so index 1 is past the end and the same job stays selected. The
        // position still follows the stored index, which is why it changes while selectedJob does
        // not.
        QTest::newRow("select a job")
            << big << "job 1" << SignalCounts{{"selectedIndexChanged", 1}, {"currentPositionChanged", 1}};
        QTest::newRow("same job") << big << "job 0" << none;
        QTest::newRow("split") << QSize() << "split 0.7" << SignalCounts{{"compareSplitChanged", 1}};
        QTest::newRow("same split") << QSize() << "split 0.5" << none;
        QTest::newRow("dragging") << QSize() << "drag 1" << SignalCounts{{"isDraggingChanged", 1}};
        QTest::newRow("not dragging") << QSize() << "drag 0" << none;
        QTest::newRow("attach") << QSize() << "attach 1" << SignalCounts{{"attachedChanged", 1}};
    }

    void setterSignals() {
        QFETCH(QSize, jobSize);
        QFETCH(QString, action);
        QFETCH(SignalCounts, expected);

        UpscalerHomeScreenState state;
        // A default QSize is -1 by -1 and so not valid, which leaves the queue empty for those
        // rows.
        if (jobSize.isValid()) {
            addJobs(state, {jobSize});
        }
        // Starts after the job is added, so only the action's own signals are counted.
        StateSpy spy(&state);
        // An action is a name and a value separated by a space: "scale 8" calls selectScale(8).
        const QString name = action.section(' ', 0, 0);
        const QString value = action.section(' ', 1);
        if (name == "scale") {
            state.selectScale(value.toInt());
        } else if (name == "model") {
            state.selectModel(value.toInt());
        } else if (name == "job") {
            state.selectJob(value.toInt());
        } else if (name == "split") {
            state.setCompareSplit(value.toDouble());
        } else if (name == "drag") {
            state.setDragging(value == "1");
        } else if (name == "attach") {
            state.setAttached(value == "1");
        }
        QCOMPARE(spy.counts(), expected);
    }

    void completedFollowsTheJobsOutputs() {
        UpscalerHomeScreenState state;
        addJobs(state, {QSize(10, 10), QSize(20, 20), QSize(30, 30)});
        QCOMPARE(state.statusText(), QStringLiteral("0 of 3 complete"));
        StateSpy spy(&state);

        UpscaleJob *third = state.jobs()->get(2);
        UpscaleJob *first = state.jobs()->get(0);
        // The third job finishes before the first, yet completed() lists them in queue order, not
        // in order of finishing.
        third->setOutputPath(QStringLiteral("/tmp/c.png"));
        first->setOutputPath(QStringLiteral("/tmp/a.png"));
        QCOMPARE(state.completed(), QList<UpscaleJob *>({first, third}));
        QCOMPARE(state.completedCount(), 2);
        QCOMPARE(state.statusText(), QStringLiteral("2 of 3 complete"));
        QVERIFY(state.canShare()); // the first job is selected and has a result
        // Each result changes the list, the count and the status text, hence 2. Sharing depends on
        // the selected job alone, so only the first job's result announces canShare.
        QCOMPARE(spy.counts(), SignalCounts({{"completedChanged", 2},
                                             {"completedCountChanged", 2},
                                             {"statusTextChanged", 2},
                                             {"canShareChanged", 1}}));

        state.selectJob(1);
        QVERIFY(!state.canShare());
        // Clearing the path takes the job off the completed list again.
        first->setOutputPath(std::nullopt);
        QCOMPARE(state.completed(), QList<UpscaleJob *>({third}));
    }

    void queueChangesUpdateTheDerivedValues() {
        UpscalerHomeScreenState state;
        StateSpy spy(&state);
        addJobs(state, {QSize(1920, 1080), QSize(10, 10)});
        QCOMPARE(state.jobCount(), 2);
        QCOMPARE(state.selectedJob(), state.jobs()->get(0));
        QCOMPARE(state.currentPosition(), 1);
        QCOMPARE(state.statusText(), QStringLiteral("0 of 2 complete"));
        // Two jobs arrive in one append, so each value is announced once. Nothing is completed, so
        // the completed signals must be absent.
        QCOMPARE(spy.counts(), SignalCounts({{"jobCountChanged", 1},
                                             {"hasImagesChanged", 1},
                                             {"selectedJobChanged", 1},
                                             {"selectedResolutionChanged", 1},
                                             {"estimateChanged", 1},
                                             {"currentPositionChanged", 1},
                                             {"statusTextChanged", 1}}));

        spy.clear();
        state.jobs()->removeAt(0);
        // The index stays 0 and now points at the job that moved up, so the resolution changes
        // without a new selection: 10 x 4 = 40.
        QCOMPARE(state.selectedResolution(), QStringLiteral("10x10 -> 40x40"));
        state.jobs()->removeAt(0);
        QCOMPARE(state.selectedJob(), nullptr);
        QCOMPARE(state.selectedResolution(), QStringLiteral("No image"));
        QCOMPARE(state.estimate(), QStringLiteral("Select image"));
        QCOMPARE(state.currentPosition(), 0);
        QCOMPARE(spy.counts().value("jobCountChanged"), 2);
        // The first removal leaves a job in the queue, so hasImages changes only with the second.
        // The selected job changes both times, first to the other job and then to none.
        QCOMPARE(spy.counts().value("hasImagesChanged"), 1);
        QCOMPARE(spy.counts().value("selectedJobChanged"), 2);
    }

    // The queue's list model under Qt's own model checker through every change the workspace
    // makes: appends, replacing (also with nothing), removing at either end and inside.
    void jobListModelKeepsToTheModelRules() {
        JobListModel model;
        // Follows the model's signals from here on and reports any breach of the model rules as a
        // test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counts(&model, &JobListModel::countChanged);
        // Reads through data() and the role, as a view would, instead of through get(). A row
        // without a job shows up as "none" rather than crashing the test.
        const auto rows = [&model] {
            QStringList paths;
            for (int row = 0; row < model.rowCount(); ++row) {
                auto *item = model.data(model.index(row), JobListModel::JobRole).value<UpscaleJob *>();
                paths << (item ? item->file() : QStringLiteral("none"));
            }
            return paths;
        };
        model.append({job(1, 1, "/a.png"), job(1, 1, "/b.png")});
        model.append({job(1, 1, "/c.png")});
        model.append({});
        QCOMPARE(rows(), QStringList({"/a.png", "/b.png", "/c.png"}));
        // Removing row 1 moves /c.png up to row 1, so the same call again takes that one.
        model.removeAt(1);
        model.removeAt(1);
        model.removeAt(0);
        QCOMPARE(rows(), QStringList());
        model.replace({job(1, 1, "/d.png"), job(1, 1, "/e.png"), job(1, 1, "/f.png")});
        model.removeAt(2);
        QCOMPARE(rows(), QStringList({"/d.png", "/e.png"}));
        model.replace({});
        QCOMPARE(model.count(), 0);
        QCOMPARE(model.get(0), nullptr);
        // An empty model has no row 0, so index(0) is invalid and data() must answer with an
        // invalid variant.
        QCOMPARE(model.data(model.index(0), JobListModel::JobRole), QVariant());
        // Two appends, four removals and two replacements with a real change make 8. The append of
        // an empty list announces nothing.
        QCOMPARE(counts.count(), 8);
    }

    void jobDisplayProgress() {
        auto one = job(4, 4);
        // Progress above 1 is shown as a full bar.
        one->setProgress(1.4);
        QCOMPARE(one->displayProgress(), 1.0);
        one->setProgress(0.5);
        QSignalSpy displaySpy(one.data(), &UpscaleJob::displayProgressChanged);
        one->setError(QStringLiteral("Exception: broken"));
        QCOMPARE(one->displayProgress(), 0.0);
        // An error empties only the displayed bar. The progress itself is kept.
        QCOMPARE(one->progress(), 0.5);
        QCOMPARE(displaySpy.count(), 1);
        one->setProgress(0.9); // a failed job keeps an empty bar
        QCOMPARE(displaySpy.count(), 1);
    }
};

// The tests use no windows or items, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestWorkspaceState)
#include "tst_workspacestate.moc"
