// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes.h"
#include "platform/syncwait.h"
#include "statespy.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Checks what can be done with results: sharing one, choosing the output folder, and opening the
// compare viewer. Fake dialog and share services are installed before each test and taken out
// after it, and the tests read the calls those fakes recorded. The operations are coroutine tasks:
// most tests wait for them to end, while the viewer tests keep the task pending, because it
// finishes only when the viewer is closed or the state is destroyed.
class TestResultActions : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeDialogs> m_dialogs;
    std::shared_ptr<FakeShare> m_share;
    std::unique_ptr<UpscalerHomeScreenState> m_state;

    // Files are numbered by position, from /src/0.png up, so a test can name a job's source when
    // it sets an engine gate.
    void queue(int count) {
        QList<QSharedPointer<UpscaleJob>> jobs;
        for (int i = 0; i < count; ++i) {
            jobs << UpscaleJob::create(FileReference::fromPath(QStringLiteral("/src/%1.png").arg(i)), 10, 10);
        }
        m_state->jobs()->append(jobs);
    }
    UpscaleJob *job(int position) const { return m_state->jobs()->get(position); }

private Q_SLOTS:
    void init() {
        m_dialogs = std::make_shared<FakeDialogs>();
        m_share = std::make_shared<FakeShare>();
        FileDialogService::setInstance(m_dialogs);
        ShareService::setInstance(m_share);
        m_state = std::make_unique<UpscalerHomeScreenState>();
        m_state->setAttached(true);
    }

    void cleanup() {
        // The state goes first, while the services it may use are still installed. Resetting again
        // is harmless for the test that has already destroyed it.
        m_state.reset();
        FileDialogService::setInstance(nullptr);
        ShareService::setInstance(nullptr);
    }

    void shareNeedsASelectedResult() {
        waitForTask(m_state->shareSelected()); // no job
        queue(2);
        waitForTask(m_state->shareSelected()); // not upscaled yet
        QVERIFY(m_share->calls.isEmpty());

        // An output path is enough to make a job count as upscaled here; the fake only records the
        // path, so no file has to exist.
        job(1)->setOutputPath(QStringLiteral("/tmp/1-result.png"));
        m_state->selectJob(1);
        waitForTask(m_state->shareSelected());
        QCOMPARE(m_share->calls.size(), 1);
        QCOMPARE(m_share->calls[0].paths, QStringList({"/tmp/1-result.png"}));
        QCOMPARE(m_share->calls[0].text, QStringLiteral("Upscaled image"));
    }

    void failingShareChangesNothing() {
        // No selectJob() is needed: the job becomes selected when it is appended to the empty
        // queue. Otherwise the share would never be called and the count below would be 0.
        queue(1);
        job(0)->setOutputPath(QStringLiteral("/tmp/0-result.png"));
        m_share->fail = true;
        // Created after the queue is filled, so that only signals caused by sharing are counted.
        StateSpy spy(m_state.get());
        waitForTask(m_state->shareSelected());
        // The second attempt runs with no share service at all. It must end quietly too, and the
        // count of 1 comes from the first, failing call.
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
        // A path that is present but empty is treated like a cancelled dialog, so the earlier
        // choice stays.
        QTest::newRow("empty path") << earlier << std::optional<QString>(QString()) << false << earlier;
        // The fake has a folder ready as well, which shows that the failure wins over it.
        QTest::newRow("dialog fails") << earlier << picked << true << earlier;
    }

    void chooseOutputFolder() {
        QFETCH(std::optional<QString>, before);
        QFETCH(std::optional<QString>, chosen);
        QFETCH(bool, dialogFails);
        QFETCH(std::optional<QString>, after);
        if (before) {
            // The earlier folder is set through the dialog itself, which adds a recorded call; the
            // checks below therefore look at the last one.
            m_dialogs->folder = before;
            waitForTask(m_state->chooseOutputFolder());
        }
        m_dialogs->folder = chosen;
        m_dialogs->fail = dialogFails;
        QSignalSpy changed(m_state.get(), &UpscalerHomeScreenState::outputFolderChanged);
        waitForTask(m_state->chooseOutputFolder());

        QCOMPARE(m_state->outputFolder(), after);
        // The signal follows a real change only: going from none to Pictures gives 1, while
        // keeping Earlier gives 0.
        QCOMPARE(changed.count(), after != before ? 1 : 0);
        QCOMPARE(m_state->outputFolderLabel(), after.value_or(QStringLiteral("Downloads / Upscaled Images")));
        const FakeDialogs::Call call = m_dialogs->calls.last();
        QCOMPARE(call.kind, QStringLiteral("folder"));
        QCOMPARE(call.confirmButtonText, std::optional<QString>(QStringLiteral("Use this folder")));
        // No starting directory is passed, even when a folder was chosen before.
        QVERIFY(!call.initialDirectory);
    }

    void folderChosenAfterDetachingIsDropped() {
        m_state->setAttached(false);
        m_dialogs->folder = QStringLiteral("/home/me/Pictures");
        waitForTask(m_state->chooseOutputFolder());
        QVERIFY(!m_state->outputFolder());
    }

    void openCompareShowsTheJobUntilClosed() {
        queue(3);
        // With three jobs, index 3 is one past the end. The task is complete as soon as it
        // returns, and no viewer opens.
        QCoro::Task<> outside = m_state->openCompare(3);
        QVERIFY(outside.isReady());
        QCOMPARE(m_state->compareJob(), nullptr);

        StateSpy spy(m_state.get());
        // The task runs up to its first suspension inside the call, so the selection and the shown
        // job can be checked without settling.
        QCoro::Task<> viewing = m_state->openCompare(2);
        QCOMPARE(m_state->selectedIndex(), 2);
        QCOMPARE(m_state->compareJob(), job(2));
        QCOMPARE(spy.counts().value("compareJobChanged"), 1);

        // The divider moves while the viewer is open; the job leaves the queue meanwhile.
        m_state->setCompareSplit(0.3);
        // Watches the job without keeping it alive and turns null when it is destroyed. That shows
        // whether the open viewer alone still holds the job after it leaves the queue.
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
        // One signal for opening and one for closing; moving the divider and removing the job add
        // none.
        QCOMPARE(spy.counts().value("compareJobChanged"), 2);
        settle(); // the viewer's hold on the removed job is gone
        QVERIFY(!shown);
    }

    void openCompareEndsWhenTheWorkspaceGoes() {
        queue(1);
        QPointer<UpscaleJob> shown = job(0);
        QCoro::Task<> viewing = m_state->openCompare(0);
        QVERIFY(!viewing.isReady());
        // The task is still suspended here and outlives the state, so it must not touch the state
        // when it resumes.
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
        // Holds the run at job 0 while the viewer opens on job 2; the other two jobs pass without
        // a gate.
        bridge->engineGates = {{QStringLiteral("/src/0.png"), &engine}};
        QCoro::Task<> run = m_state->upscale();
        settle();

        QCoro::Task<> viewing = m_state->openCompare(2);
        QCOMPARE(m_state->selectedIndex(), 2);
        QCOMPARE(m_state->compareJob(), job(2));
        QList<int> selectedAtEngineStep;
        // Set after job 0 has entered its engine step, so only jobs 1 and 2 are recorded. The
        // viewer stays open all the while and does not stop the run from moving the selection.
        bridge->onEngineStep = [&](const QString &) {
            selectedAtEngineStep << m_state->selectedIndex();
        };
        engine.open();
        waitForTask(std::move(run));
        QCOMPARE(selectedAtEngineStep, QList<int>({1, 2})); // each next job selects its own position
        m_state->closeCompare();
        waitForTask(std::move(viewing));
        for (int i = 0; i < 3; ++i) {
            // The bridge writes to the system's temporary folder, which is not cleaned up with the
            // test, so each result is deleted here.
            QFile::remove(*job(i)->outputPath());
        }
    }
};

QTEST_GUILESS_MAIN(TestResultActions)
#include "tst_resultactions.moc"
