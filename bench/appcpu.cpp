// SPDX-License-Identifier: GPL-3.0-or-later
// How much CPU the app's own process takes while its engine upscales one large image, and how
// long the run takes from pressing "Upscale" to the saved file. It builds the real window and
// screens as the app does, adds the picture through the workspace (no dialog), starts the run
// and samples its own /proc/self/stat (utime + stime) once a second; the engine is a child
// process and is counted apart (cutime + cstime, once it has exited). Run by bench/appcpu.sh
// under a virtual display, beside the same picture through corvane-upscale.
//
//     corvane-appcpu-bench PICTURE [MODEL [SCALE [WIDTHxHEIGHT]]]   (MODEL: photo or digital-art)
//
// Makes PICTURE (a photo-like JPEG, 1500 x 1100 unless told, always the same) when it does not
// exist.
// Prints "key value" lines for the script.

#include "benchwindow.h"
#include "bridge/nativebridge.h"
#include "platform/standarddirectories.h"
#include "platform/syncwait.h"
#include "shell/application.h"
#include "shell/shellwindow.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSGRendererInterface>
#include <QScopeGuard>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

// A photo-like picture: sky, hills and trees with grain, so the engine has detail to work on.
QImage photo(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size.width() / 1600.0, size.height() / 1200.0);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(120, 160, 215));
    sky.setColorAt(1, QColor(235, 200, 160));
    p.fillRect(QRectF(0, 0, 1600, 1200), sky);
    QRandomGenerator random(1500);
    const auto ridge = [&](double base, double height, const QColor &colour) {
        QPainterPath path;
        path.moveTo(0, 1200);
        for (int x = 0; x <= 1600; x += 40) {
            path.lineTo(x, base - random.bounded(int(height)));
        }
        path.lineTo(1600, 1200);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(path);
    };
    ridge(650, 220, QColor(95, 110, 120));
    ridge(820, 160, QColor(70, 100, 60));
    for (int i = 0; i < 60; ++i) {
        const double x = random.bounded(1600);
        const double h = 80 + random.bounded(140);
        p.setBrush(QColor(30 + random.bounded(30), 60 + random.bounded(40), 30 + random.bounded(20)));
        p.drawPolygon(QPolygonF({{x, 1100 - h}, {x - 30, 1100}, {x + 30, 1100}}));
    }
    p.end();
    // Grain, as a camera leaves it.
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.bounded(17)) - 8;
            row[x] = qRgb(std::clamp(qRed(row[x]) + n, 0, 255), std::clamp(qGreen(row[x]) + n, 0, 255),
                          std::clamp(qBlue(row[x]) + n, 0, 255));
        }
    }
    return image;
}

} // namespace

int main(int argc, char *argv[]) {
    prepareCorvaneProcess();
    QGuiApplication application(argc, argv);
    // The app's names, so the engine is installed where the app and corvane-upscale look.
    application.setApplicationName(QStringLiteral("CorvaneImageUpscaler"));
    application.setOrganizationName(QStringLiteral("Corvane"));
    QTextStream out(stdout);
    if (argc < 2) {
        out << "usage: corvane-appcpu-bench PICTURE [photo|digital-art SCALE]\n";
        return 2;
    }
    const QString picture = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const ModelType model =
        argc > 2 && QByteArray(argv[2]) == "digital-art" ? ModelType::anime : ModelType::standard;
    const int scale = argc > 3 ? QByteArray(argv[3]).toInt() : 4;
    const QList<QByteArray> size = QByteArray(argc > 4 ? argv[4] : "1500x1100").split('x');
    if (!QFileInfo::exists(picture)) {
        QDir().mkpath(QFileInfo(picture).absolutePath());
        if (size.size() != 2 || !photo({size[0].toInt(), size[1].toInt()}).save(picture, "JPEG", 92)) {
            out << "error cannot write " << picture << "\n";
            return 1;
        }
    }

    // The window as the app builds it.
    ShellWindow shellWindow;
    UpscalerHomeScreenState *workspace = showHomeScreen(shellWindow, 500);
    // As the app does on exit: the result file and anything of an unfinished run go.
    const auto removeRunFiles = qScopeGuard([] { NativeBridge::shutDown(); });
    if (!workspace) {
        out << "error no home screen\n";
        return 1;
    }
    QQuickWindow *window = shellWindow.window();
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });

    waitForTask(workspace->addImages({FileReference::fromPath(picture)}));
    if (workspace->jobCount() != 1) {
        out << "error the picture was not added\n";
        return 1;
    }
    workspace->selectModel(model);
    workspace->selectScale(scale);
    waitInEventLoop(2000); // the preview decodes and settles

    const long hz = sysconf(_SC_CLK_TCK);
    const QSGRendererInterface::GraphicsApi api = window->rendererInterface()->graphicsApi();
    out << "scene_graph "
        << (api == QSGRendererInterface::Software ? "software"
            : api == QSGRendererInterface::OpenGL ? "opengl"
                                                  : "other")
        << Qt::endl;
    // The same picture on screen, nothing running.
    const int idleMilliseconds = 5000;
    frames = 0;
    const CpuTicks idleStart = readTicks();
    waitInEventLoop(idleMilliseconds);
    const CpuTicks idleEnd = readTicks();
    out << "idle_cpu_percent "
        << 100.0 * double(idleEnd.own - idleStart.own) / hz / (idleMilliseconds / 1000.0) << "\nidle_frames "
        << frames << Qt::endl;

    // The run: samples once a second, from pressing "Upscale" to the saved file.
    struct Sample {
        qint64 milliseconds;
        qint64 ticks;
    };
    QList<Sample> samples;
    QElapsedTimer clock;
    frames = 0;
    const CpuTicks runStart = readTicks();
    clock.start();
    samples << Sample{0, runStart.own};
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        samples << Sample{clock.elapsed(), readTicks().own};
    });
    sampler.start(1000);
    // Ends when the run has ended (or when the preparation failed and none began).
    QEventLoop running;
    QObject::connect(workspace, &UpscalerHomeScreenState::isUpscalingChanged, &running, [&] {
        if (!workspace->isUpscaling()) {
            running.quit();
        }
    });
    QMetaObject::invokeMethod(workspace, "startUpscale");
    QTimer::singleShot(60000, &running, [&] {
        if (!workspace->isUpscaling()) {
            running.quit();
        }
    });
    running.exec();
    const qint64 wallMilliseconds = clock.elapsed();
    sampler.stop();
    const CpuTicks runEnd = readTicks();
    samples << Sample{wallMilliseconds, runEnd.own};
    const UpscaleJob *job = workspace->jobs()->at(0).data();
    if (job->hasError() || !job->hasOutput()) {
        out << "error " << job->error().value_or(QStringLiteral("the run did not start")) << "\n";
        return 1;
    }

    // The app's share of one core over 20 s (less when the run ends sooner) from the sample i on.
    const auto share = [&](qsizetype i) {
        qsizetype j = i + 1;
        while (j < samples.size() - 1 && samples[j].milliseconds - samples[i].milliseconds < 20000) {
            ++j;
        }
        const double seconds = (samples[j].milliseconds - samples[i].milliseconds) / 1000.0;
        return 100.0 * double(samples[j].ticks - samples[i].ticks) / hz / seconds;
    };
    // The engine at work, past the run's first steps (engine start, the upright copy): 20 s
    // from 5 s in; and the busiest full 20 s of the whole run.
    const qsizetype steadyStart = std::min<qsizetype>(5, samples.size() - 2);
    const double steady = share(steadyStart);
    double worstWindow = share(0);
    for (qsizetype i = 0; i + 1 < samples.size(); ++i) {
        if (samples.last().milliseconds - samples[i].milliseconds >= 20000) {
            worstWindow = std::max(worstWindow, share(i));
        }
    }
    const double wall = wallMilliseconds / 1000.0;
    out << "app_wall_seconds " << wall << "\n"
        << "app_cpu_seconds " << double(runEnd.own - runStart.own) / hz << "\n"
        << "app_cpu_percent " << 100.0 * double(runEnd.own - runStart.own) / hz / wall << "\n"
        << "app_cpu_percent_20s " << steady << "\n"
        << "app_cpu_percent_worst_20s " << worstWindow << "\n"
        << "app_frames_per_second " << frames / wall << "\n"
        << "engine_cpu_seconds " << double(runEnd.children - runStart.children) / hz << Qt::endl;
    return 0;
}
