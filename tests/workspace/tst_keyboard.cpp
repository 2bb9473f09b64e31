// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard shortcuts of the home screen, as the workspace carries them out.
#include "fakes.h"
#include "platform/syncwait.h"
#include "support/memorypreferences.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QTemporaryDir>
#include <QTest>

// Sends key presses to the home screen state through pressKey() and checks what each one sets off.
// init() builds a fresh state around a fake dialog service, a fake bridge and a fake clock, with
// three queued jobs and the middle one selected. shortcuts() then compares every observable result
// with the single effect named in its row, so a key that does something extra fails as well. Rows
// that need a run in progress hold its first job at a gate, which cleanup() opens before the state
// is destroyed.
class TestKeyboard : public QObject {
    Q_OBJECT

    // Fresh for every test: what one test chooses never comes back in another.
    std::optional<ScopedMemoryPreferences> m_preferences;

    QTemporaryDir m_dir;
    std::shared_ptr<FakeDialogs> m_dialogs;
    std::shared_ptr<FakeBridge> m_bridge;
    std::unique_ptr<UpscalerHomeScreenState> m_state;
    // The bridge is given only a plain pointer to this gate, so the gate has to live until the run
    // that waits at it has ended.
    std::unique_ptr<Gate> m_firstEngineStep;

    UpscaleJob *job(int position) const { return m_state->jobs()->get(position); }

private Q_SLOTS:
    void init() {
        m_preferences.emplace();
        m_dialogs = std::make_shared<FakeDialogs>();
        FileDialogService::setInstance(m_dialogs);
        m_firstEngineStep = std::make_unique<Gate>();
        m_bridge = std::make_shared<FakeBridge>(m_dir.path());
        m_state = std::make_unique<UpscalerHomeScreenState>();
        m_state->setBridge(m_bridge);
        m_state->setClock(std::make_shared<FakeClock>());
        m_state->setAttached(true);
        QList<QSharedPointer<UpscaleJob>> jobs;
        for (int i = 0; i < 3; ++i) {
            // These files do not exist. The jobs are made with a ready size and put straight into
            // the queue, so no image is read.
            jobs << UpscaleJob::create(FileReference::fromPath(QStringLiteral("/src/%1.png").arg(i)), 10, 10);
        }
        m_state->jobs()->append(jobs);
        // The middle job, so that Left and Right both have somewhere to go.
        m_state->selectJob(1);
    }
    void cleanup() {
        // The order matters: a run still held at the gate is let go and given time to finish, and
        // only then is the state it works on destroyed.
        m_firstEngineStep->open();
        settle();
        m_state.reset();
        FileDialogService::setInstance(nullptr);
    }

    void shortcuts_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("handled");
        // A short phrase that shortcuts() takes apart: in "files dialog" the first word is the
        // kind of dialog, and in "selected 2" the second is the expected index.
        QTest::addColumn<QString>("effect");
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("Ctrl+O adds an image") << int(Qt::Key_O) << ctrl << false << true << "file dialog";
        QTest::newRow("Ctrl+Shift+O adds several")
            << int(Qt::Key_O) << ctrlShift << false << true << "files dialog";
        QTest::newRow("Ctrl+Return starts the run") << int(Qt::Key_Return) << ctrl << false << true << "run";
        QTest::newRow("Ctrl+Enter starts the run") << int(Qt::Key_Enter) << ctrl << false << true << "run";
        QTest::newRow("Escape stops the run") << int(Qt::Key_Escape) << none << true << true << "stopped";
        QTest::newRow("Escape outside a run") << int(Qt::Key_Escape) << none << false << false << "nothing";
        QTest::newRow("Delete removes the selected job")
            << int(Qt::Key_Delete) << none << false << true << "removed";
        // The key is reported as not handled during a run, and the queue keeps all three jobs.
        QTest::newRow("Delete during a run") << int(Qt::Key_Delete) << none << true << false << "nothing";
        QTest::newRow("Left selects the previous job")
            << int(Qt::Key_Left) << none << false << true << "selected 0";
        QTest::newRow("Right selects the next job")
            << int(Qt::Key_Right) << none << false << true << "selected 2";
        QTest::newRow("Space compares the selected job")
            << int(Qt::Key_Space) << none << false << true << "compare";
        QTest::newRow("Return compares the selected job")
            << int(Qt::Key_Return) << none << false << true << "compare";
        QTest::newRow("F1 lists the shortcuts") << int(Qt::Key_F1) << none << false << true << "help";
        QTest::newRow("? lists the shortcuts")
            << int(Qt::Key_Question) << int(Qt::ShiftModifier) << false << true << "help";
        QTest::newRow("a plain O") << int(Qt::Key_O) << none << false << false << "nothing";
        QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << ctrl << false << false << "nothing";
    }
    void shortcuts() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, running);
        QFETCH(bool, handled);
        QFETCH(QString, effect);
        if (running) {
            // Holds the engine at the first job, so the run cannot end before the key is pressed.
            m_bridge->engineGates[QStringLiteral("/src/0.png")] = m_firstEngineStep.get();
            m_state->startUpscale();
            QTRY_VERIFY(m_state->isUpscaling() && !m_bridge->upscaleCalls.isEmpty());
            // The run has selected its first job; this goes back to the middle one, where the rows
            // without a run start as well.
            m_state->selectJob(1);
        }

        QCOMPARE(m_state->pressKey(key, modifiers), handled);
        settle();

        QCOMPARE(m_dialogs->calls.size(), effect.endsWith("dialog") ? 1 : 0);
        if (effect.endsWith("dialog")) {
            QCOMPARE(m_dialogs->calls.first().kind, effect.section(' ', 0, 0));
        }
        QCOMPARE(m_bridge->prepareCalls.size(), effect == "run" || running ? 1 : 0);
        // A run started here goes through the whole queue; one that was stopped ends with its job.
        QCOMPARE(m_bridge->upscaleCalls.size(), effect == "run" ? 3 : running ? 1 : 0);
        QCOMPARE(m_state->isUpscaling(), running && effect != "stopped");
        if (effect == "stopped") {
            QCOMPARE(job(0)->state(), UpscaleJob::Stopped);
        }
        QCOMPARE(m_state->jobCount(), effect == "removed" ? 2 : 3);
        if (effect == "removed") {
            // The middle job is gone and the last one has moved up into its place, so index 1
            // stays selected.
            QCOMPARE(job(1)->file(), QStringLiteral("/src/2.png"));
        }
        // A run selects each job as it comes to it.
        QCOMPARE(m_state->selectedIndex(), effect.startsWith("selected") ? effect.section(' ', 1).toInt()
                                           : effect == "run"             ? 2
                                                                         : 1);
        QCOMPARE(m_state->compareJob(), effect == "compare" ? job(1) : nullptr);
        QCOMPARE(m_state->helpShown(), effect == "help");
    }

    // At the ends of the queue the selection stays where it is.
    void selectionStopsAtTheEnds() {
        m_state->selectJob(0);
        // The key still counts as handled although there is nowhere to go, and the selection does
        // not wrap around to the other end.
        QVERIFY(m_state->pressKey(Qt::Key_Left, Qt::NoModifier));
        QCOMPARE(m_state->selectedIndex(), 0);
        m_state->selectJob(2);
        QVERIFY(m_state->pressKey(Qt::Key_Right, Qt::NoModifier));
        QCOMPARE(m_state->selectedIndex(), 2);
    }
};

QTEST_GUILESS_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
