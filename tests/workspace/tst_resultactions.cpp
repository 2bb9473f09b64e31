// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes.h"
#include "platform/noticeservice.h"
#include "platform/preferencesstore.h"
#include "platform/syncwait.h"
#include "statespy.h"
#include "support/memorypreferences.h"
#include "workspace/rememberedchoices.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Runs the workspace state's result actions against fakes: sharing a result, choosing the output
// folder, restoring remembered choices and viewing a job in compare. init() puts the fake services
// in place before it builds and attaches the state, and the tests then script the fakes and read
// back the calls they recorded. Operations are coroutine tasks. Some are run to their end with
// waitForTask, while the compare tests hold on to the task and act on the state while it is
// suspended. The services are process-wide instances, so whatever a test installs has to be taken
// down again.
class TestResultActions : public QObject {
    Q_OBJECT

    // Fresh for every test: what one test chooses never comes back in another.
    std::optional<ScopedMemoryPreferences> m_preferences;

    std::shared_ptr<FakeDialogs> m_dialogs;
    // The tests share ownership of the fakes, so recorded calls stay readable after the service
    // instance is set to null, as failingShareChangesNothing does.
    std::shared_ptr<FakeShare> m_share;
    // Held by pointer because some tests destroy the state midway, to watch what a pending task
    // does or to keep it from reading preferences.
    std::unique_ptr<UpscalerHomeScreenState> m_state;

    // Paths are numbered from 0 on every call: queue(3) gives /src/0.png to /src/2.png. A second
    // call in the same test would repeat paths, and openCompareDuringARun relies on the path to
    // pick out one job.
    void queue(int count) {
        QList<QSharedPointer<UpscaleJob>> jobs;
        for (int i = 0; i < count; ++i) {
            jobs << UpscaleJob::create(FileReference::fromPath(QStringLiteral("/src/%1.png").arg(i)), 10, 10);
        }
        m_state->jobs()->append(jobs);
    }
    // The pointer does not own the job. A test that looks at a job after its removal has to watch
    // it through a QPointer.
    UpscaleJob *job(int position) const { return m_state->jobs()->get(position); }

private Q_SLOTS:
    void init() {
        m_preferences.emplace();
        m_dialogs = std::make_shared<FakeDialogs>();
        m_share = std::make_shared<FakeShare>();
        FileDialogService::setInstance(m_dialogs);
        ShareService::setInstance(m_share);
        m_state = std::make_unique<UpscalerHomeScreenState>();
        // Without this, chooseOutputFolder() would drop the folder it gets, as
        // folderChosenAfterDetachingIsDropped shows.
        m_state->setAttached(true);
    }

    // The state goes first, while the services it uses are still installed. Resetting it again is
    // harmless for tests that have already destroyed it.
    void cleanup() {
        m_state.reset();
        FileDialogService::setInstance(nullptr);
        ShareService::setInstance(nullptr);
    }

    void shareNeedsASelectedResult() {
        waitForTask(m_state->shareSelected()); // no job
        queue(2);
        waitForTask(m_state->shareSelected()); // not upscaled yet
        QVERIFY(m_share->calls.isEmpty());

        // Job 0 is still the selected one here, so a result on job 1 can be shared only after
        // selectJob(1).
        job(1)->setOutputPath(QStringLiteral("/tmp/1-result.png"));
        m_state->selectJob(1);
        waitForTask(m_state->shareSelected());
        QCOMPARE(m_share->calls.size(), 1);
        QCOMPARE(m_share->calls[0].paths, QStringList({"/tmp/1-result.png"}));
        QCOMPARE(m_share->calls[0].text, QStringLiteral("Upscaled image"));
    }

    // Covers two failures: a share service that fails, and none installed at all. The single
    // recorded call belongs to the first attempt, since the second has no service to reach.
    void failingShareChangesNothing() {
        queue(1);
        job(0)->setOutputPath(QStringLiteral("/tmp/0-result.png"));
        m_share->fail = true;
        // Created after the output path is set, so the signals of the setup are not counted and
        // empty counts mean that neither attempt announced anything.
        StateSpy spy(m_state.get());
        waitForTask(m_state->shareSelected());
        ShareService::setInstance(nullptr);
        waitForTask(m_state->shareSelected());
        QCOMPARE(m_share->calls.size(), 1);
        QCOMPARE(spy.counts(), SignalCounts());
    }

    void chooseOutputFolder_data() {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<bool>("dialogFails");
        QTest::addColumn<std::optional<QString>>("after");
        const std::optional<QString> none;
        const std::optional<QString> earlier = QStringLiteral("/home/me/Earlier");
        const std::optional<QString> picked = QStringLiteral("/home/me/Pictures");
        QTest::newRow("chosen") << none << picked << false << picked;
        QTest::newRow("cancelled, default kept") << none << none << false << none;
        QTest::newRow("cancelled, choice kept") << earlier << none << false << earlier;
        // An optional that holds an empty string differs from a cancelled dialog, but it must not
        // replace the earlier folder either.
        QTest::newRow("empty path") << earlier << std::optional<QString>(QString()) << false << earlier;
        QTest::newRow("dialog fails") << earlier << picked << true << earlier;
    }

    void chooseOutputFolder() {
        QFETCH(std::optional<QString>, before);
        QFETCH(std::optional<QString>, chosen);
        QFETCH(bool, dialogFails);
        QFETCH(std::optional<QString>, after);
        // The earlier folder is set through the dialog too, so these rows record two calls. That
        // is why the checks below read the last one.
        if (before) {
            m_dialogs->folder = before;
            waitForTask(m_state->chooseOutputFolder());
        }
        m_dialogs->folder = chosen;
        m_dialogs->fail = dialogFails;
        // Starts after the earlier folder is in place, so it counts only the second choice: 1 for
        // "chosen", 0 for the rows that end where they began.
        QSignalSpy changed(m_state.get(), &UpscalerHomeScreenState::outputFolderChanged);
        waitForTask(m_state->chooseOutputFolder());

        QCOMPARE(m_state->outputFolder(), after);
        QCOMPARE(changed.count(), after != before ? 1 : 0);
        QCOMPARE(m_state->outputFolderLabel(), after.value_or(QStringLiteral("Downloads / Upscaled Images")));
        const FakeDialogs::Call call = m_dialogs->calls.last();
        QCOMPARE(call.kind, QStringLiteral("folder"));
        QCOMPARE(call.confirmButtonText, std::optional<QString>(QStringLiteral("Use this folder")));
        QVERIFY(!call.initialDirectory);
    }

    void folderChosenAfterDetachingIsDropped() {
        m_state->setAttached(false);
        m_dialogs->folder = QStringLiteral("/home/me/Pictures");
        waitForTask(m_state->chooseOutputFolder());
        QVERIFY(!m_state->outputFolder());
    }

    // The folder, model and scale the user chose are kept in the app's own preferences store (on
    // an INI file here) and come back at the next start. A slider dragged across its range
    // leaves its last scale, whatever order the writes end in.
    void choicesComeBackAtTheNextStart() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("Upscaled, \"mine\" 100%"); // INI gives these a meaning
        QVERIFY(QDir().mkpath(folder));
        const auto store = std::make_shared<SettingsPreferences>(dir.filePath("preferences.ini"));
        // Takes the place of the in-memory store for this test. The state was attached before
        // this, yet its later writes must land here.
        PreferencesStore::setInstance(store);

        m_dialogs->folder = folder;
        waitForTask(m_state->chooseOutputFolder());
        m_state->selectModel(ModelType::standard);
        // The writes are started without waiting for one another. The final 7 differs from the
        // loop's last 16, so an older write that ended last would show in the store.
        for (int scale = 1; scale <= 16; ++scale) {
            m_state->selectScale(scale);
        }
        m_state->selectScale(7);
        QTRY_COMPARE(store->readText(RememberedChoices::scaleKey), std::optional<QString>("7"));
        // All three entries must be in the store before the next state is attached, or it would
        // read a store that is only partly filled.
        QTRY_VERIFY(store->readText(RememberedChoices::outputFolderKey) &&
                    store->readText(RememberedChoices::modelKey));

        UpscalerHomeScreenState next;
        next.setAttached(true);
        QTRY_COMPARE(next.outputFolder(), std::optional<QString>(folder));
        QTRY_COMPARE(next.model(), ModelType::standard);
        QTRY_COMPARE(next.scale(), 7);

        // A choice made while the preferences are being read wins over what they hold.
        UpscalerHomeScreenState quick;
        quick.setAttached(true);
        quick.selectScale(3);
        // The model and the folder are waited for first because their return shows that the stored
        // choices have been applied. Checked earlier, the scale could be 3 merely because the
        // stored 7 had not arrived yet.
        QTRY_COMPARE(quick.model(), ModelType::standard);
        QTRY_COMPARE(quick.outputFolder(), std::optional<QString>(folder));
        QCOMPARE(quick.scale(), 3);
    }

    // A remembered folder that is gone, or is no folder, leaves the default folder in use, with
    // a notice that names it; entries that hold no model or scale are as good as none.
    void unusableRememberedChoicesFallBack_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QVariant>("model");
        QTest::addColumn<QVariant>("scale");
        // Neither "photo" nor the label "Photos" in the next row is a stored model name;
        // "standard" is one. The scales 0 and 17 lie just outside the range of 1 to 16.
        QTest::newRow("folder gone") << "gone" << QVariant("photo") << QVariant("0");
        QTest::newRow("a file, not a folder") << "file" << QVariant("Photos") << QVariant("17");
        // As numbers, 1 and 8 would be a usable model and scale. They are ignored because the
        // entries have to be text.
        QTest::newRow("values that are not text") << "folder" << QVariant(1) << QVariant(8);
        QTest::newRow("scale that is no whole number") << "folder" << QVariant("") << QVariant("4.5");
    }
    void unusableRememberedChoicesFallBack() {
        QFETCH(QString, folder);
        QFETCH(QVariant, model);
        QFETCH(QVariant, scale);
        m_state.reset(); // the fixture's state would read what this test stores
        QTemporaryDir dir;
        const QString remembered = folder == "gone"   ? dir.filePath("Removed drive/Upscaled")
                                   : folder == "file" ? dir.filePath("not-a-folder.png")
                                                      : dir.path();
        if (folder == "file") {
            // Opening for writing creates the file, which is closed at the end of this block and
            // stays on disk as a path that exists but is no folder.
            QFile file(remembered);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        MemoryPreferences &store = **m_preferences;
        store.set(RememberedChoices::outputFolderKey, remembered);
        store.set(RememberedChoices::modelKey, model);
        store.set(RememberedChoices::scaleKey, scale);
        // Installed before the state is attached, because the notice is shown while the remembered
        // choices are being read.
        auto notices = std::make_shared<NoticeService>();
        NoticeService::setInstance(notices);
        QSignalSpy shown(notices.get(), &NoticeService::shown);

        UpscalerHomeScreenState state;
        state.setAttached(true);
        if (folder == "folder") {
            // The usable folder comes back, the rest is left at the defaults.
            QTRY_COMPARE(state.outputFolder(), std::optional<QString>(remembered));
            QCOMPARE(shown.count(), 0);
        } else {
            // The notice is what tells that reading has ended. The output folder is empty from the
            // start, so waiting for that would prove nothing.
            QTRY_COMPARE(shown.count(), 1);
            QCOMPARE(shown.first().first().toString(),
                     QStringLiteral("The output folder %1 is no longer available; results are saved to "
                                    "Downloads / Upscaled Images")
                         .arg(remembered));
            QVERIFY(!state.outputFolder());
            QCOMPARE(state.outputFolderLabel(), QStringLiteral("Downloads / Upscaled Images"));
        }
        NoticeService::setInstance(nullptr);
        QCOMPARE(state.model(), ModelType::anime);
        QCOMPARE(state.scale(), 4);
    }

    void openCompareShowsTheJobUntilClosed() {
        queue(3);
        // Three jobs have the indexes 0 to 2, so 3 is one past the end: the task is finished at
        // once and nothing is shown.
        QCoro::Task<> outside = m_state->openCompare(3);
        QVERIFY(outside.isReady());
        QCOMPARE(m_state->compareJob(), nullptr);

        StateSpy spy(m_state.get());
        // The job is selected and shown before the task first suspends, so the checks need no
        // waiting. The task then stays open until closeCompare().
        QCoro::Task<> viewing = m_state->openCompare(2);
        QCOMPARE(m_state->selectedIndex(), 2);
        QCOMPARE(m_state->compareJob(), job(2));
        QCOMPARE(spy.counts().value("compareJobChanged"), 1);

        // The divider moves while the viewer is open; the job leaves the queue meanwhile.
        m_state->setCompareSplit(0.3);
        // A QPointer turns null when the job is destroyed and does not keep it alive, so it tells
        // whether the viewer still holds the job.
        QPointer<UpscaleJob> shown = job(2);
        m_state->removeJob(2);
        settle();
        QVERIFY(!viewing.isReady());
        QVERIFY(shown);
        QCOMPARE(m_state->compareJob(), shown.data());

        m_state->closeCompare();
        waitForTask(std::move(viewing));
        QCOMPARE(m_state->compareJob(), nullptr);
        QCOMPARE(m_state->compareSplit(), 0.3);
        // One change for opening and one for closing. Neither moving the divider nor removing the
        // job from the queue announces another.
        QCOMPARE(spy.counts().value("compareJobChanged"), 2);
        settle(); // the viewer's hold on the removed job is gone
        QVERIFY(!shown);
    }

    void openCompareEndsWhenTheWorkspaceGoes() {
        queue(1);
        QPointer<UpscaleJob> shown = job(0);
        QCoro::Task<> viewing = m_state->openCompare(0);
        QVERIFY(!viewing.isReady());
        m_state.reset();
        // Ends with the workspace instead of waiting for a close that will never come.
        QTRY_VERIFY(viewing.isReady());
        waitForTask(std::move(viewing));
        QVERIFY(!shown); // nothing holds the job any more
    }

    void openCompareDuringARun() {
        auto bridge = std::make_shared<FakeBridge>(QDir::tempPath());
        m_state->setBridge(bridge);
        m_state->setClock(std::make_shared<FakeClock>());
        queue(3);
        Gate engine;
        // The gate is passed by address and must outlive the run. It holds job 0 at its engine
        // step, which keeps the run going while the viewer is opened.
        bridge->engineGates = {{QStringLiteral("/src/0.png"), &engine}};
        QCoro::Task<> run = m_state->upscale();
        settle();

        QCoro::Task<> viewing = m_state->openCompare(2);
        QCOMPARE(m_state->selectedIndex(), 2);
        QCOMPARE(m_state->compareJob(), job(2));
        QList<int> selectedAtEngineStep;
        // Set only once job 0 is already at its gate, so its step is not recorded and the list
        // starts with job 1. It writes to a local list, so the run has to end within this test.
        bridge->onEngineStep = [&](const QString &) {
            selectedAtEngineStep << m_state->selectedIndex();
        };
        engine.open();
        waitForTask(std::move(run));
        // The viewer had selected job 2, yet the run moves the selection back to 1 before it
        // reaches 2.
        QCOMPARE(selectedAtEngineStep, QList<int>({1, 2})); // each next job selects its own position
        m_state->closeCompare();
        waitForTask(std::move(viewing));
        // The run wrote real files to the temporary folder. Dereferencing the path relies on every
        // job having a result by now.
        for (int i = 0; i < 3; ++i) {
            QFile::remove(*job(i)->outputPath());
        }
    }
};

QTEST_GUILESS_MAIN(TestResultActions)
#include "tst_resultactions.moc"
