// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/noticeservice.h"
#include "screens/screensetup.h"
#include "support/imagefixtures.h"
#include "support/memorypreferences.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

// The screens reach the workspace only through QML: its types must be usable there.
class TestWorkspaceQml : public QObject {
    Q_OBJECT

    // Fresh for every test: what one test chooses never comes back in another.
    std::optional<ScopedMemoryPreferences> m_preferences;
private Q_SLOTS:
    // Calling emplace() ends the previous scope before the new one begins, so two scopes never
    // overlap.
    void init() { m_preferences.emplace(); }

    // Reads the screen's bindings with an empty queue, after a job is added, and after model and
    // scale change. Nothing waits in between, so each change must reach the bindings through its
    // notify signal at once.
    void screenSeesTheWorkspaceThroughQml() {
        QQmlEngine engine;
        // Comes before setData() because the document's imports are resolved against this engine.
        prepareScreenEngine(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Corvane 1.0
            Item {
                property UpscalerHomeScreenState state: UpscalerHomeScreenState {}
                property UpscaleJob selected: state.selectedJob
                property int count: state.jobs.count
                property int completedCount: state.completed.length
                property string firstSize: selected ? selected.sourceSizeText : ""
                property string target: selected ? selected.targetSizeText(state.scale) : ""
                property string label: state.modelChoices[state.model].label
                property string folder: state.outputFolderLabel
                function pickSecondModel() { state.selectModel(1); state.selectScale(2) }
            }
        )",
                          QUrl());
        // A QML error makes create() return null, and the next line then prints the reason. The
        // screen is declared after the engine, so it is destroyed before it.
        std::unique_ptr<QObject> screen(component.create());
        QVERIFY2(screen, qPrintable(component.errorString()));
        // The state belongs to the QML screen, so this pointer is good only while the screen
        // lives.
        auto *state = qvariant_cast<UpscalerHomeScreenState *>(screen->property("state"));
        QVERIFY(state);
        QVERIFY(state->isAttached()); // attached once the screen was complete
        QCOMPARE(screen->property("count").toInt(), 0);
        QCOMPARE(screen->property("label").toString(), QStringLiteral("Digital Art"));
        QCOMPARE(screen->property("folder").toString(), QStringLiteral("Downloads / Upscaled Images"));

        auto job = UpscaleJob::create(FileReference::fromPath("/images/a.png"), 1920, 1080);
        job->setOutputPath(QStringLiteral("/tmp/a.png"));
        // The job already has a result when it arrives, so this one append must raise both the
        // count and the completed count.
        state->jobs()->append({job});
        QCOMPARE(screen->property("count").toInt(), 1);
        QCOMPARE(screen->property("completedCount").toInt(), 1);
        QCOMPARE(screen->property("selected").value<UpscaleJob *>(), job.data());
        QCOMPARE(screen->property("firstSize").toString(), QStringLiteral("1920x1080"));
        // At the default scale of 4, 1920 x 4 = 7680 and 1080 x 4 = 4320. Scale 2 further down
        // gives 3840x2160.
        QCOMPARE(screen->property("target").toString(), QStringLiteral("7680x4320"));

        // The script passes a plain 1, which must arrive as ModelType::standard. The label follows
        // because it looks up modelChoices by the model's number.
        QMetaObject::invokeMethod(screen.get(), "pickSecondModel");
        QCOMPARE(state->model(), ModelType::standard);
        QCOMPARE(screen->property("label").toString(), QStringLiteral("Photos"));
        QCOMPARE(screen->property("target").toString(), QStringLiteral("3840x2160"));
    }

    // What a drop target, a tile and a snack bar do: start operations and follow them.
    void screenStartsOperations() {
        QTemporaryDir dir;
        const QString first = fixtures::png(QDir(dir.path()), "first.png");
        const QString second = fixtures::png(QDir(dir.path()), "second.png", QSize(20, 10));
        QQmlEngine engine;
        prepareScreenEngine(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Corvane 1.0
            Item {
                property UpscalerHomeScreenState state: UpscalerHomeScreenState {}
                property bool dropped: false
                property bool compareClosed: false
                property UpscaleJob viewed: state.compareJob
                property string notice: ""
                Connections {
                    target: Notices
                    function onShown(text) { notice = text }
                }
                function drop(urls) { state.startAddDroppedFiles(urls).then(function() { dropped = true }) }
                function tap(i) { state.startOpenCompare(i).then(function() { compareClosed = true }) }
            }
        )",
                          QUrl());
        std::unique_ptr<QObject> screen(component.create());
        QVERIFY2(screen, qPrintable(component.errorString()));
        auto *state = qvariant_cast<UpscalerHomeScreenState *>(screen->property("state"));

        // The last URL is not a local file and is left out, which is why three URLs give two jobs.
        const QVariantList urls{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second),
                                QUrl(QStringLiteral("https://example.com/third.png"))};
        // An untyped QML function takes each argument as a QVariant, so the list is wrapped once
        // more to arrive as a single argument. The call returns before the files are added, hence
        // the wait on the flag.
        QMetaObject::invokeMethod(screen.get(), "drop", Q_ARG(QVariant, QVariant(urls)));
        QTRY_VERIFY(screen->property("dropped").toBool());
        QCOMPARE(state->jobCount(), 2);

        QMetaObject::invokeMethod(screen.get(), "tap", Q_ARG(QVariant, 1));
        // Checked without waiting: the compare job is set before the operation suspends. The flag
        // compareClosed follows only once the viewer is closed.
        QCOMPARE(screen->property("viewed").value<UpscaleJob *>(), state->jobs()->get(1));
        QCOMPARE(state->selectedIndex(), 1);
        // Called by name, as QML would, so this also needs closeCompare to be known to the
        // meta-object system.
        QMetaObject::invokeMethod(state, "closeCompare");
        QTRY_VERIFY(screen->property("compareClosed").toBool());
        QCOMPARE(screen->property("viewed").value<UpscaleJob *>(), nullptr);

        // The handler runs inside show(), so the text can be read back straight away.
        NoticeService::instance()->show(QStringLiteral("Engine failed: Exception: x"));
        QCOMPARE(screen->property("notice").toString(), QStringLiteral("Engine failed: Exception: x"));
    }
};

// Qt Quick items need a GUI application, which the guiless main does not create.
QTEST_MAIN(TestWorkspaceQml)
#include "tst_workspaceqml.moc"
