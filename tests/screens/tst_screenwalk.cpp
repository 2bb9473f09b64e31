// SPDX-License-Identifier: GPL-3.0-or-later
// Every screen in every state worth a look, walked item by item in a made-up language whose
// texts are marked and 40% longer than English: every text shown must have gone through the
// translation calls, every label must fit where it stands, and every control the keyboard
// reaches must have an accessible role and name. German, the longest shipped language, must
// fit too.
#include "screentestcase.h"

#include "support/imagefixtures.h"
#include "support/pseudotranslator.h"
#include "workspace/fakes.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// Loads the app's screen afresh for each data row, brings it into one state through a fake bridge
// and clock, then flattens the item tree and gathers offenders in lists, so that a failure names
// all of one kind at once. Translators are installed for the whole process and so shared by the
// rows: the marked one is the default, a German row swaps it out, and cleanup() swaps it back. A
// second test runs a queue that fails and checks what is announced. The helper here feeds the walk
// depth first, each item before its children and without the starting item itself.
QList<QQuickItem *> allItems(QQuickItem *from) {
    QList<QQuickItem *> items;
    for (QQuickItem *child : from->childItems()) {
        items << child << allItems(child);
    }
    return items;
}

// Where it is on screen, for the failure messages.
QString describe(QQuickItem *item) {
    // Scene coordinates, so that an item nested in moved parents can be compared directly with the
    // window size of the row.
    const QRectF box = item->mapRectToScene(item->boundingRect());
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
        .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName())
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height());
}

// Items opt in with activeFocusOnTab, controls through their focusPolicy. A plain item has no such
// property, and the invalid variant then means no. Tab focus is one bit of the policy: StrongFocus
// (11) contains it, ClickFocus (2) does not.
bool reachedByTheKeyboard(QQuickItem *item) {
    if (item->activeFocusOnTab()) {
        return true;
    }
    const QVariant policy = item->property("focusPolicy");
    return policy.isValid() && (Qt::FocusPolicy(policy.toInt()) & Qt::TabFocus);
}

} // namespace

class TestScreenWalk : public ScreenTestCase {
    Q_OBJECT

    std::shared_ptr<FakeBridge> m_bridge;
    // The bridge gets only a raw pointer to the gate, so it is held here and not in walk(): it
    // must still exist when cleanup() opens it, also after a failed check has left walk() early.
    std::unique_ptr<Gate> m_engine;
    // Both translators are children of this test object, which deletes them; installing one does
    // not hand it over.
    PseudoTranslator *m_pseudo = nullptr;
    QTranslator *m_german = nullptr;

    // Four jobs, one of each state: upscaled (selected), failed, stopped, waiting.
    void queueJobs() {
        UpscalerHomeScreenState *workspace = m_harness->workspace;
        // All four jobs use this one picture and differ only in what is set on them: an output
        // path, an error, the stopped flag or nothing.
        const QString source = fixtures::writePicture(m_dir.filePath("walk.png"), QSize(160, 120));
        const QString result = fixtures::writePicture(m_dir.filePath("walk-result.png"), QSize(640, 480));
        auto done = makeJob(source);
        done->setOutputPath(result);
        auto failed = makeJob(source);
        // Passed through the translator because the walk reports any visible text without the
        // mark, and a job's error may be on show.
        failed->setError(QCoreApplication::translate("NativeBridge", "Could not resize Windows output."));
        auto stopped = makeJob(source);
        stopped->setStopped(true);
        workspace->jobs()->append({done, failed, stopped, makeJob(source)});
        workspace->selectJob(0);
    }

private Q_SLOTS:
    void initTestCase() {
        // Before any screen is loaded: Qt Quick Controls fill in their roles and names only while
        // accessibility is active, and no screen reader is there to turn it on.
        QAccessible::setActive(true);
        m_pseudo = new PseudoTranslator(this);
        // Installed before the screens start, so that their texts are first evaluated in the
        // marked language.
        QCoreApplication::installTranslator(m_pseudo);
        m_german = new QTranslator(this);
        // Only loaded here, which also proves that the catalogue is in the resources. German rows
        // install it themselves.
        QVERIFY(m_german->load(QStringLiteral(":/i18n/corvane_de.qm")));
        QVERIFY(startScreens());
    }
    // Runs after each row, passed or failed, so a German row cannot leak its language into the
    // next. Removing a translator that is not installed does nothing.
    void cleanup() {
        QCoreApplication::removeTranslator(m_german);
        QCoreApplication::installTranslator(m_pseudo);
        // A "running" row leaves its engine held at the gate. Opening it lets that run go on, and
        // the wait below turns the event loop so it can wind up before the next test loads its
        // screen.
        if (m_engine) {
            m_engine->open();
        }
        QTest::qWait(50);
    }
    void cleanupTestCase() { stopScreens(); }

    void walk_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("german");
        // Two sizes, six states and two languages give 24 rows. The 900 below only picks the word
        // in the row's name: 880 is "narrow", 960 is "wide".
        for (const QSize size : {QSize(960, 620), QSize(880, 900)}) {
            const QByteArray layout = size.width() < 900 ? "narrow, " : "wide, ";
            for (const char *state : {"empty", "queue", "running", "compare", "help", "notice"}) {
                QTest::newRow(layout + state) << size << QString::fromLatin1(state) << false;
                QTest::newRow("German, " + layout + state) << size << QString::fromLatin1(state) << true;
            }
        }
    }
    void walk() {
        QFETCH(QSize, size);
        QFETCH(QString, state);
        QFETCH(bool, german);
        if (german) {
            // The swap comes before load(), so the screen is built with German texts from the
            // start.
            QCoreApplication::removeTranslator(m_pseudo);
            QCoreApplication::installTranslator(m_german);
        }
        ScreenHarness &screen = *m_harness;
        QVERIFY2(screen.load(QStringLiteral("UpscalerApp.qml"), size), qPrintable(screen.errors()));
        // The fakes go in before anything is queued or started, so the run below meets them and
        // not the real engine.
        m_bridge = std::make_shared<FakeBridge>(m_dir.path());
        screen.workspace->setBridge(m_bridge);
        screen.workspace->setClock(std::make_shared<FakeClock>());
        if (state != "empty") {
            queueJobs();
        }
        if (state == "running") {
            m_engine = std::make_unique<Gate>();
            // Must be in place before the run starts, or the engine could finish before the walk
            // sees it at work. The key is a file path, and since the jobs share one source it fits
            // whichever of them is run.
            m_bridge->engineGates[screen.workspace->jobs()->at(0)->file()] = m_engine.get();
            screen.workspace->startUpscale();
            QTRY_VERIFY(screen.workspace->isUpscaling());
        } else if (state == "compare") {
            screen.workspace->startOpenCompare(0);
            QTRY_VERIFY(screen.find("compareViewer"));
        } else if (state == "help") {
            screen.workspace->setHelpShown(true);
            QTRY_VERIFY(screen.find("helpList"));
        } else if (state == "notice") {
            // The file is never written. A text file is no picture, so dropping it brings up the
            // notice.
            screen.workspace->addDroppedFiles({FileReference::fromPath(m_dir.filePath("notes.txt"))});
            QTRY_VERIFY(screen.find("snackBar"));
        }
        // Gives layout and opening animations time to settle, since sizes, opacity and elision are
        // read only once.
        QTest::qWait(100);

        const QStringList elidedByDesign{"outputFolderText", "modelSubtitle"};
        QStringList untranslated;
        QStringList cut;
        QStringList unnamed;
        for (QQuickItem *item : allItems(screen.view.contentItem())) {
            // isVisible() already takes hidden parents into account, while opacity() is the item's
            // own value: children of a fully transparent item are still checked.
            if (!item->isVisible() || item->opacity() == 0) {
                continue;
            }
            // Asked by class name because the class is not public in Qt. Subclasses such as the
            // Controls' Label match too.
            if (item->inherits("QQuickText")) {
                const QString text = item->property("text").toString();
                // Key names ("Ctrl+O", "0") are the keyboard's, not words to translate.
                if (!german && !text.trimmed().isEmpty() && !PseudoTranslator::isPseudo(text) &&
                    item->objectName() != "shortcutKeys") {
                    untranslated << describe(item) + ": " + text;
                }
                // The chosen folder and a model's sub-label give way by design; words may not.
                if (item->property("truncated").toBool() && !elidedByDesign.contains(item->objectName())) {
                    cut << describe(item) + ": " + text;
                }
            }
            // The item that has focus now counts even if Tab would not lead to it, because a
            // screen reader would speak it.
            if (reachedByTheKeyboard(item) || item == screen.view.activeFocusItem()) {
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
                // A plain item without a declared role is reported as Client, so that counts as
                // having none. The null check has to come first.
                if (!accessible || accessible->role() == QAccessible::NoRole ||
                    accessible->role() == QAccessible::Client ||
                    accessible->text(QAccessible::Name).isEmpty()) {
                    unnamed << describe(item);
                }
            }
        }
        QVERIFY2(untranslated.isEmpty(), qPrintable("Not translated:\n" + untranslated.join('\n')));
        QVERIFY2(cut.isEmpty(), qPrintable("Cut short:\n" + cut.join('\n')));
        QVERIFY2(unnamed.isEmpty(), qPrintable("Without an accessible role or name:\n" + unnamed.join('\n')));
    }

    // What changes on its own is said: a finished or failed job, the end of the run.
    void runIsAnnounced() {
        ScreenHarness &screen = *m_harness;
        QVERIFY2(screen.load(), qPrintable(screen.errors()));
        m_bridge = std::make_shared<FakeBridge>(m_dir.path());
        screen.workspace->setBridge(m_bridge);
        screen.workspace->setClock(std::make_shared<FakeClock>());
        const QString source = fixtures::writePicture(m_dir.filePath("said.png"), QSize(16, 12));
        screen.workspace->jobs()->append({makeJob(source), makeJob(source)});
        // Failure is keyed by path, so this one entry fails both jobs: two failure messages and
        // the closing one make the three awaited below.
        m_bridge->failingEngine.insert(source);
        // Connected before the start, or an early message would be missed and the count never
        // reached.
        QSignalSpy said(screen.workspace, &UpscalerHomeScreenState::announced);

        screen.workspace->startUpscale();
        QTRY_COMPARE(said.size(), 3);
        for (int i : {0, 1}) {
            // The pattern is marked first and filled afterwards, as with a real translation: the
            // file name and the engine's error stay unmarked inside a marked sentence.
            QCOMPARE(said.at(i).first().toString(),
                     PseudoTranslator::pseudo("%1 failed: %2")
                         .replace("%1", "said.png")
                         .replace("%2", "Exception: Could not resize Windows output."));
        }
        // Both jobs failed, so it reads 0 of 2: failed images count in the total but not as done.
        QCOMPARE(said.at(2).first().toString(),
                 PseudoTranslator::pseudo("Upscaling finished: %n of %1 images done")
                     .replace("%n", "0")
                     .replace("%1", "2"));
        // The signal alone reaches no screen reader. This item carries the latest message as its
        // accessible name, under a role that is meant to be spoken.
        QQuickItem *announcer = screen.find("announcer");
        QVERIFY(announcer);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(announcer);
        QCOMPARE(accessible->role(), QAccessible::AlertMessage);
        QCOMPARE(accessible->text(QAccessible::Name), said.at(2).first().toString());
    }
};

QTEST_MAIN(TestScreenWalk)
#include "tst_screenwalk.moc"
