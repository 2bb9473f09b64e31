// SPDX-License-Identifier: GPL-3.0-or-later
// A large queue in the real window: how long from the drop until every image is in the queue
// and the window answers again, the longest the UI thread went without handling an event
// meanwhile, the memory it takes, and what the app does while it then sits idle with the
// queue on screen (its CPU and the frames it draws). Run by bench/queue.sh under a virtual
// display:
//
//     corvane-queue-bench FOLDER COUNT [files|folder]
//
// FOLDER holds the COUNT photos (photo-0001.jpg ...). "files" drops them as files, "folder"
// drops the folder itself. Prints "key value" lines.

#include "benchwindow.h"
#include "bridge/nativebridge.h"
#include "platform/standarddirectories.h"
#include "shell/application.h"
#include "shell/shellwindow.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <algorithm>

namespace {

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
long statusMiB(const QByteArray &key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key + ':')) {
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLong() / 1024;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[]) {
    prepareCorvaneProcess();
    QGuiApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("CorvaneImageUpscaler"));
    application.setOrganizationName(QStringLiteral("Corvane"));
    QTextStream out(stdout);
    if (argc < 3) {
        out << "usage: corvane-queue-bench FOLDER COUNT [files|folder]\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const int count = QByteArray(argv[2]).toInt();
    const bool asFolder = argc > 3 && QByteArray(argv[3]) == "folder";
    QList<QUrl> urls;
    if (asFolder) {
        urls << QUrl::fromLocalFile(folder.absolutePath());
    } else {
        for (int i = 1; i <= count; ++i) {
            urls << QUrl::fromLocalFile(
                folder.absoluteFilePath(QStringLiteral("photo-%1.jpg").arg(i, 4, 10, QLatin1Char('0'))));
        }
    }

    ShellWindow shellWindow;
    UpscalerHomeScreenState *workspace = showHomeScreen(shellWindow, 1000);
    const auto removeRunFiles = qScopeGuard([] { NativeBridge::shutDown(); });
    if (!workspace) {
        out << "error no home screen\n";
        return 1;
    }
    QQuickWindow *window = shellWindow.window();
    out << "rss_before_mib " << statusMiB("VmRSS") << Qt::endl;
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });

    // A tick every 5 ms: the longest gap between two is the longest the window could not answer.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });

    QElapsedTimer clock;
    QEventLoop queued;
    QObject::connect(workspace, &UpscalerHomeScreenState::jobCountChanged, &queued, [&] {
        if (workspace->jobCount() >= count) {
            queued.quit();
        }
    });
    QTimer::singleShot(600000, &queued, &QEventLoop::quit);
    clock.start();
    sinceTick.start();
    ticker.start(5);
    QMetaObject::invokeMethod(workspace, "startAddDroppedFiles", Q_ARG(QList<QUrl>, urls));
    queued.exec();
    const qint64 queuedAt = clock.elapsed();
    // Answers again: the queue drawn, and an event posted after that frame handled at once.
    QEventLoop drawn;
    QObject::connect(window, &QQuickWindow::frameSwapped, &drawn, &QEventLoop::quit);
    window->update();
    QTimer::singleShot(30000, &drawn, &QEventLoop::quit);
    drawn.exec();
    QEventLoop answered;
    QTimer::singleShot(0, &answered, &QEventLoop::quit);
    answered.exec();
    const qint64 answeredAt = clock.elapsed();
    ticker.stop();
    longestGap = std::max(longestGap, sinceTick.elapsed());
    if (workspace->jobCount() != count) {
        out << "error " << workspace->jobCount() << " of " << count << " queued\n";
        return 1;
    }
    out << "queued_seconds " << queuedAt / 1000.0 << "\nanswers_seconds " << answeredAt / 1000.0
        << "\nlongest_ui_gap_ms " << longestGap << "\nrss_queued_mib " << statusMiB("VmRSS") << Qt::endl;

    waitInEventLoop(3000); // the thumbnails on screen load and settle
    const long hz = sysconf(_SC_CLK_TCK);
    const int idleMilliseconds = 10000;
    frames = 0;
    const qint64 idleStart = readTicks().own;
    waitInEventLoop(idleMilliseconds);
    const qint64 idleEnd = readTicks().own;
    out << "idle_cpu_percent " << 100.0 * double(idleEnd - idleStart) / hz / (idleMilliseconds / 1000.0)
        << "\nidle_frames " << frames << "\nrss_idle_mib " << statusMiB("VmRSS") << "\npeak_rss_mib "
        << statusMiB("VmHWM") << Qt::endl;
    return 0;
}
