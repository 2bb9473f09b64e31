// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/nativebridge.h"
#include "platform/noticeservice.h"
#include "platform/windowmanager.h"
#include "screens/windowcontrols.h"
#include "shell/application.h"
#include "support/fakehostwindow.h"
#include "support/imagefixtures.h"
#include "support/testsupport.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

// Runs the real application object inside the test's own GUI application: reading file names from
// the command line, queueing them, ending on a signal and failing to start. Each test that needs
// the app builds its own around the shared qGuiApp and calls start() before handing over files,
// since the queue is reached through the state that exists only after a successful start. This
// helper reads the queue back in order, so a test can compare it with the files it passed.
QStringList queuedPaths(const UpscalerHomeScreenState &state) {
    QStringList paths;
    for (int i = 0; i < state.jobs()->count(); ++i) {
        paths << state.jobs()->at(i)->file();
    }
    return paths;
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandLineFiles_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        // Relative names are resolved against the current folder, so the expected paths are built
        // from it.
        const QString here = QDir::currentPath();
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("absolute and relative paths, in order")
            << QStringList{"/pictures/b.jpg", "a.png"}
            << QStringList{"/pictures/b.jpg", QDir::toNativeSeparators(here + "/a.png")};
        // A URL is turned into a local path and its escapes are decoded: "%20" becomes the space
        // in "my cat.webp".
        QTest::newRow("file URL from a file manager")
            << QStringList{"file:///pictures/my%20cat.webp"} << QStringList{"/pictures/my cat.webp"};
        // The usual "--" ends the options. It is not a file itself, and what follows is one even
        // with a leading dash.
        QTest::newRow("a file named like an option after --")
            << QStringList{"--", "-old.png"} << QStringList{QDir::toNativeSeparators(here + "/-old.png")};
    }
    void commandLineFiles() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, files);
        // The first argument is the program's own name, as in argv, and must not be taken for a
        // file.
        arguments.prepend(QStringLiteral("CorvaneImageUpscaler"));
        // The leading :: picks the free function; without it the name would mean this test method.
        QCOMPARE(::commandLineFiles(arguments), files);
    }

    // A host program hands over its command line as it is: no option is read there, so nothing
    // ends the program, and a file named like an option is a file.
    void hostedCommandLineFiles_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        const QString here = QDir::currentPath() + "/";
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("options are files") << QStringList{"--help", "--version", "-platform", "x"}
                                           << QStringList{QDir::toNativeSeparators(here + "--help"),
                                                          QDir::toNativeSeparators(here + "--version"),
                                                          QDir::toNativeSeparators(here + "-platform"),
                                                          QDir::toNativeSeparators(here + "x")};
        QTest::newRow("a name that is not ASCII, in order")
            << QStringList{"/pictures/Bild \u00e4\u00df \u5199\u771f.png", "a.png"}
            << QStringList{"/pictures/Bild \u00e4\u00df \u5199\u771f.png",
                           QDir::toNativeSeparators(here + "a.png")};
        QTest::newRow("file URL") << QStringList{"file:///pictures/my%20cat.webp"}
                                  << QStringList{"/pictures/my cat.webp"};
        QTest::newRow("empty argument") << QStringList{""} << QStringList{};
    }
    void hostedCommandLineFiles() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, files);
        QCOMPARE(::hostedCommandLineFiles(arguments), files);
    }

    // An "Open with" of two images and a text file: what a drop of the three does, the text file
    // left out and named in a notice as the drop does.
    void queuesCommandLineFilesAsADrop() {
        QTemporaryDir dir;
        const QString a = fixtures::writePicture(dir.filePath("a.png"), QSize(12, 8));
        const QString b = fixtures::writeMarkedJpeg(dir.filePath("b.jpg"), QSize(10, 6));
        const QString notes = writeFile(dir.filePath("notes.txt"), "not a picture");

        CorvaneApp app(*qGuiApp);
        QVERIFY(app.start());
        // The text file stands between the pictures, so the check below also shows that leaving it
        // out keeps the order of the others.
        app.queueFilesFromArguments({a, notes, b});
        UpscalerHomeScreenState *state = app.homeScreenState();
        QVERIFY(state);
        // The files are added in the background, so the count is awaited. The notice and the
        // selection are checked after that.
        QTRY_COMPARE(state->jobCount(), 2);
        QCOMPARE(queuedPaths(*state), QStringList({a, b}));
        QCOMPARE(state->selectedIndex(), 0);
        // Index 1 is the JPEG, 10 pixels wide: its size was read from the file itself and not
        // taken over from the first job.
        QCOMPARE(state->jobs()->at(1)->width(), 10);
        QCOMPARE(NoticeService::instance()->text(),
                 "1 file could not be added: notes.txt is not a PNG, JPEG or WebP image");
    }

    void noFilesLeavesTheQueueEmpty() {
        CorvaneApp app(*qGuiApp);
        QVERIFY(app.start());
        app.queueFilesFromArguments({});
        UpscalerHomeScreenState *state = app.homeScreenState();
        QVERIFY(state);
        QVERIFY(state->isAttached());
        QTest::qWait(50);
        QCOMPARE(state->jobCount(), 0);
    }

    // Hosted (the Windows host), the picture among options is queued and the options are not.
    void hostedArgumentsQueueTheImagesOnly() {
        QTemporaryDir dir;
        const QString picture = fixtures::writePicture(
            dir.filePath(QStringLiteral("Bild \u00e4\u00df \u5199\u771f.png")), QSize(12, 8));
        CorvaneApp app(*qGuiApp);
        QVERIFY(app.start());
        app.queueFilesFromArguments(::hostedCommandLineFiles({"--help", picture, "--no-such-option"}));
        UpscalerHomeScreenState *state = app.homeScreenState();
        QVERIFY(state);
        QTRY_COMPARE(state->jobCount(), 1);
        QCOMPARE(queuedPaths(*state), QStringList({picture}));
    }

    // Inside a host's window the app acts on that window only: the set-up and the window
    // controls all reach the host, and the app's own window, the host's child, is left alone.
    void hostedAppActsOnTheHostWindowOnly() {
        auto host = std::make_shared<FakeHostWindow>();
        CorvaneApp app(*qGuiApp);
        QVERIFY(app.start({}, host));
        QTRY_VERIFY(host->calls.contains("focus"));
        QCOMPARE(host->calls.first(), "hideTitleBar");
        QVERIFY(host->calls.contains("minimumSize 960x620"));
        QQuickWindow *window = app.window();
        QVERIFY(!(window->flags() & Qt::FramelessWindowHint));
        QCOMPARE(window->minimumSize(), QSize(0, 0));
        QVERIFY(!window->isVisible());

        // The screens' window controls (the resize grips' among them) act through the hosted
        // window manager.
        QList<WindowControls *> controls;
        QTRY_VERIFY(!(controls = window->findChildren<WindowControls *>()).isEmpty());
        for (WindowControls *control : controls) {
            QVERIFY(qobject_cast<HostedWindowManager *>(control->manager()));
        }
        host->calls.clear();
        controls.first()->minimize();
        controls.first()->close();
        QVERIFY(controls.first()->startSystemMove());
        QVERIFY(controls.first()->startSystemResize("bottomRight"));
        QTRY_COMPARE(host->calls, QStringList({"minimize", "close", "startMove", "startResize 12"}));
    }

    // The host ends the app as closing the window does, since the application never quits.
    void shutDownEndsTheAppAsClosingDoes() {
        CorvaneApp app(*qGuiApp);
        QVERIFY(app.start());
        ScopedFakeDirectories dirs;
        const QString results = NativeBridge::resultsFolder();
        writeFile(results + "/result.png", "x");
        QVERIFY(!app.isShutDown());
        app.shutDown();
        QVERIFY(app.isShutDown());
        QVERIFY(!QFileInfo::exists(results));
        // Once only.
        app.shutDown();
        QVERIFY(app.isShutDown());
    }

#ifndef Q_OS_WIN
    // Asked to end by a signal (a kill, Ctrl+C in its terminal, the end of the session), the
    // app ends as when its window closes: the event loop returns and the exit removes the
    // instance's files.
    void signalsEndTheAppAsClosingDoes_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalsEndTheAppAsClosingDoes() {
        QFETCH(int, signal);
        CorvaneApp app(*qGuiApp);
        QVERIFY(app.start());
        ScopedFakeDirectories dirs;
        const QString results = NativeBridge::resultsFolder();
        writeFile(results + "/result.png", "x");
        QSignalSpy quitting(qGuiApp, &QCoreApplication::aboutToQuit);
        bool timedOut = false;
        QTimer::singleShot(0, qGuiApp, [signal] { ::raise(signal); });
        QTimer::singleShot(20000, qGuiApp, [&timedOut] {
            timedOut = true;
            QCoreApplication::quit();
        });

        QGuiApplication::exec();

        QVERIFY(!timedOut);
        QCOMPARE(quitting.count(), 1);
        QVERIFY(!QFileInfo::exists(results));
    }
#endif

    // The program exits with 1 on a false start; it must say why.
    void startFailsWhenTheWindowCannotBeCreated_data() {
        QTest::addColumn<QString>("qml");
        // A null string means that no file is written, told apart by isNull() below. The other
        // rows write a file that cannot give a window.
        QTest::newRow("missing file") << QString();
        QTest::newRow("syntax error") << QStringLiteral("import QtQuick\nWindow {");
        // This one loads without an error, but its root is an Item, so loading alone is not enough
        // for a good start.
        QTest::newRow("not a window") << QStringLiteral("import QtQuick\nItem {}");
    }
    void startFailsWhenTheWindowCannotBeCreated() {
        QFETCH(QString, qml);
        QTemporaryDir dir;
        const QString path = dir.filePath("MainWindow.qml");
        if (!qml.isNull()) {
            writeFile(path, qml.toUtf8());
        }
        CorvaneApp app(*qGuiApp);
        // Set before start(). It also demands the message: the test fails if no critical message
        // with this text arrives.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("the main window could not be created"));
        QVERIFY(!app.start(QUrl::fromLocalFile(path)));
        // A failed start leaves neither window nor state behind, so callers get null and not
        // something half built.
        QVERIFY(!app.window());
        QVERIFY(!app.homeScreenState());
        // Files handed over after a failed start go nowhere, quietly.
        app.queueFilesFromArguments({dir.filePath("a.png")});
    }
};

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
