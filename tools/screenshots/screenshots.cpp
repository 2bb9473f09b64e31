// SPDX-License-Identifier: GPL-3.0-or-later
// Takes screenshots of the app's screens in the states worth looking at, with sample pictures
// made on the spot. Run it under a display (scripts/render-screenshots.sh starts a virtual one):
//     corvane-screenshots OUTPUT_FOLDER [all]
// In another language than English (LANG=de_DE.UTF-8 ...) it takes the states at the smallest
// wide size, 960 x 620, named after the language ("queue-de.png").
// The app itself reads no arguments; this program only links the app library.

#include "bridge/upscalebridge.h"
#include "shell/application.h"
#include "shell/shellwindow.h"
#include "translations/translations.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoroSignal>

#include <functional>

namespace {

// Puts the app's own shell window into a series of staged states and saves each as a PNG. main
// draws sample pictures into a temporary folder, loads the shell once and builds a list of Shot
// entries; for each it recreates the screens, lets the entry's prepare function set up the new
// workspace, and grabs the window. StagedBridge takes the engine's place in the running shots, so
// that the run halts at a known image. Between the steps, wait keeps processing events for the
// given time, because layout, animations and coroutines advance only while the event loop turns; a
// plain sleep would freeze them.
void wait(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// A landscape drawn at any size, so a small "source" and a large, crisp "result" match.
QImage landscape(QSize size, int variant) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All drawing below uses a canvas of 1600 x 1200 units. A 480 x 360 image scales it by 0.3 and
    // a 1920 x 1440 one by 1.2; both are 4:3, so nothing is distorted.
    p.scale(size.width() / 1600.0, size.height() / 1200.0);
    const QList<QList<QColor>> palettes{
        {QColor(255, 183, 120), QColor(120, 90, 160), QColor(60, 40, 90), QColor(30, 25, 55),
         QColor(255, 220, 150)},
        {QColor(140, 200, 255), QColor(80, 150, 220), QColor(50, 110, 80), QColor(25, 70, 45),
         QColor(255, 250, 220)},
        {QColor(20, 24, 60), QColor(60, 40, 110), QColor(35, 30, 70), QColor(15, 15, 35),
         QColor(230, 230, 255)},
    };
    // The colours go by position: 0 is the lower sky, 1 the upper sky, 2 the far ridge, 3 the near
    // ridge, trees and ground, 4 the disc and the dots. Variants past the last palette wrap round,
    // so 3 looks up the same one as 0.
    const auto &c = palettes[variant % palettes.size()];
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, c[1]);
    sky.setColorAt(1, c[0]);
    p.fillRect(QRectF(0, 0, 1600, 1200), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(c[4]);
    p.drawEllipse(QPointF(1150, 330), 110, 110);
    // The seed depends on the variant alone, never on the size. Source and result therefore draw
    // the same random numbers in the same order, which is what makes them show the same scene.
    QRandomGenerator random(7 + variant);
    if (variant == 2) {
        for (int i = 0; i < 140; ++i) {
            p.drawEllipse(QPointF(random.bounded(1600), random.bounded(650)), 2.2, 2.2);
        }
    }
    // Each ridge has its own generator, so its outline does not shift when the number of draws
    // from the shared one changes. The path starts and ends at the bottom edge to give a filled
    // area. With base 700 and height 260 the 21 points lie between y 441 and 700.
    const auto ridge = [&](double base, double height, const QColor &colour, int seed) {
        QRandomGenerator r(seed);
        QPainterPath path;
        path.moveTo(0, 1200);
        for (int x = 0; x <= 1600; x += 80) {
            path.lineTo(x, base - r.bounded(int(height)));
        }
        path.lineTo(1600, 1200);
        p.setBrush(colour);
        p.drawPath(path);
    };
    // Painted from back to front: the nearer, lower ridge covers the foot of the farther one, and
    // trees and ground come on top.
    ridge(700, 260, c[2], 11 + variant);
    ridge(860, 180, c[3], 23 + variant);
    p.setBrush(c[3].darker(140));
    for (int i = 0; i < 26; ++i) {
        // The trees are 62 units apart with a shift of at most 29, so they keep their order from
        // left to right. Their base at y 1090 is the upper edge of the ground strip filled last.
        const double x = 40 + i * 62 + random.bounded(30);
        const double h = 120 + random.bounded(90);
        p.drawPolygon(QPolygonF({{x, 1200 - 120 - h}, {x - 34, 1200 - 110}, {x + 34, 1200 - 110}}));
    }
    p.fillRect(QRectF(0, 1090, 1600, 110), c[3].darker(180));
    return image;
}

// Returns the path so that a picture can be written and added to a list in one expression.
QString save(const QImage &image, const QString &path) {
    image.save(path);
    return path;
}

// An engine whose results are ready made, and which never finishes the image it was told to
// keep busy with, so a run can be looked at midway.
class StagedBridge : public QObject, public UpscaleBridge {
    Q_OBJECT
public:
    QMap<QString, QString> results; // source path -> result path
    QString busyWith;

    QCoro::Task<QString> prepareModel(ModelType) override { co_return QStringLiteral("ready"); }
    QCoro::Task<UpscaleResult> upscaleImage(QString inputPath, ModelType, int,
                                            std::shared_ptr<UpscaleControl>) override {
        if (inputPath == busyWith) {
            // Waits for a signal that is not emitted, so the coroutine stays suspended here and
            // the image remains in progress for as long as the shot needs it.
            co_await qCoro(this, &StagedBridge::never);
        }
        // Finishes without any work by looking up the prepared picture; a source that was not
        // registered yields an empty path.
        co_return UpscaleResult{results.value(inputPath), QStringLiteral("Upscaled")};
    }
    // Writes nothing and hands back the path it was given.
    QCoro::Task<QString> saveImage(QString resultPath, ModelType, QString, std::optional<QString>, int,
                                   std::shared_ptr<UpscaleControl>) override {
        co_return resultPath;
    }

Q_SIGNALS:
    // Exists only to be awaited by upscaleImage; emitting it would let the busy image finish.
    void never();
};

// One picture to take: name becomes the file name without its extension, and prepare runs once the
// window has its size and the new home screen has been found. main waits again after prepare, so
// its last step need not settle there.
struct Shot {
    QString name;
    QSize size;
    std::function<void(UpscalerHomeScreenState *, QQuickItem *)> prepare;
};

} // namespace

int main(int argc, char *argv[]) {
    prepareCorvaneProcess();
    QGuiApplication application(argc, argv);
    const QString language = Translations::install(application);
    // Without an argument the folder is relative to the current directory.
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(output);
    // Deletes its folder when it goes out of scope. It is declared before the shell window and so
    // outlives it, which keeps the sample files there while screens may still read them.
    QTemporaryDir samples;

    // Sources the size of small photos, results drawn four times larger.
    QStringList sources;
    QStringList results;
    for (int i = 0; i < 3; ++i) {
        // Source and result get the same variant i, so photo-1.png and photo-1-4x.png show the
        // same landscape.
        sources << save(landscape({480, 360}, i),
                        samples.filePath(QStringLiteral("photo-%1.png").arg(i + 1)));
        results << save(landscape({1920, 1440}, i),
                        samples.filePath(QStringLiteral("photo-%1-4x.png").arg(i + 1)));
    }

    ShellWindow shellWindow;
    if (!shellWindow.load()) {
        return 1;
    }
    QQuickWindow *window = shellWindow.window();
    window->setFlags(window->flags() | Qt::FramelessWindowHint);
    window->show();

    // Fills the queue with one job of each outcome: the first finished, the second failed, the
    // third untouched. The jobs are made anew on each call, and the 480 x 360 passed in is the
    // size the sources were drawn at.
    const auto threeImages = [&](UpscalerHomeScreenState *workspace) {
        QList<QSharedPointer<UpscaleJob>> jobs;
        for (int i = 0; i < 3; ++i) {
            jobs << UpscaleJob::create(FileReference::fromPath(sources[i]), 480, 360);
        }
        jobs[0]->setOutputPath(results[0]);
        jobs[0]->setProgress(1.0);
        // The text is looked up in the app's translations, so the failed job shows its message in
        // the language of the screenshots.
        jobs[1]->setError(QStringLiteral("Exception: ") +
                          QCoreApplication::translate("NativeBridge", "Could not resize Windows output."));
        workspace->jobs()->append(jobs);
        workspace->selectModel(ModelType::standard);
        workspace->setCompareSplit(0.42);
    };

    // Starts a run that gets stuck on purpose: the first source has a result ready, the second
    // never returns. The bridge is set before startUpscale so that the run meets the staged
    // engine.
    const auto startRun = [&](UpscalerHomeScreenState *workspace) {
        auto bridge = std::make_shared<StagedBridge>();
        bridge->results.insert(sources[0], results[0]);
        bridge->busyWith = sources[1];
        workspace->setBridge(bridge);
        QList<QSharedPointer<UpscaleJob>> jobs;
        for (int i = 0; i < 3; ++i) {
            jobs << UpscaleJob::create(FileReference::fromPath(sources[i]), 480, 360);
        }
        workspace->jobs()->append(jobs);
        workspace->selectModel(ModelType::standard);
        // Called by name through the meta-object system, so a renamed method would not fail to
        // compile here but only at run time.
        QMetaObject::invokeMethod(workspace, "startUpscale");
        wait(3000); // the progress bar creeps on meanwhile
    };
    // Opens job 0, the one with a result to compare. The viewer is looked up by its object name,
    // so it has to exist by then; the wait before the lookup gives it time to appear.
    const auto openZoomedViewer = [&](UpscalerHomeScreenState *workspace, QQuickItem *home) {
        threeImages(workspace);
        wait(500);
        QMetaObject::invokeMethod(workspace, "startOpenCompare", Q_ARG(int, 0));
        wait(600);
        QObject *viewer = home->findChild<QObject *>(QStringLiteral("compareViewer"));
        // The numbers are wrapped in QVariant because QML functions expose untyped parameters as
        // that type, and invokeMethod matches the argument types exactly.
        QMetaObject::invokeMethod(viewer, "zoomAt", Q_ARG(QVariant, 3.0), Q_ARG(QVariant, 560.0),
                                  Q_ARG(QVariant, 330.0));
    };
    const auto openDropdown = [&](UpscalerHomeScreenState *workspace, QQuickItem *home) {
        threeImages(workspace);
        wait(300);
        for (QQuickItem *combo : home->findChildren<QQuickItem *>(QStringLiteral("modelCombo"))) {
            // A combo box outside any window is not part of the visible scene, so its popup is
            // left alone.
            if (combo->window()) {
                QMetaObject::invokeMethod(combo->property("popup").value<QObject *>(), "open");
            }
        }
    };
    // Job 1 is the one that threeImages marks as failed.
    const auto openFailedJob = [&](UpscalerHomeScreenState *workspace, QQuickItem *) {
        threeImages(workspace);
        wait(300);
        QMetaObject::invokeMethod(workspace, "startOpenCompare", Q_ARG(int, 1));
    };
    // Leaves the fresh workspace as it is, which gives the empty state.
    const auto nothing = [](UpscalerHomeScreenState *, QQuickItem *) {
    };
    const auto queue = [&](UpscalerHomeScreenState *workspace, QQuickItem *) {
        threeImages(workspace);
    };
    const auto run = [&](UpscalerHomeScreenState *workspace, QQuickItem *) {
        startRun(workspace);
    };

    const auto help = [&](UpscalerHomeScreenState *workspace, QQuickItem *) {
        threeImages(workspace);
        workspace->setHelpShown(true);
    };

    QList<Shot> all{
        {"empty-wide", {1400, 900}, nothing}, {"empty-narrow", {880, 900}, nothing},
        {"queue-wide", {1400, 900}, queue},   {"queue-narrow", {880, 900}, queue},
        {"running-wide", {1400, 900}, run},   {"compare-zoomed", {1400, 900}, openZoomedViewer},
    };
    // Another language replaces the list instead of adding to it, and the suffix keeps its files
    // apart from the English ones.
    if (language != QLatin1String("en")) {
        const QSize smallest(960, 620);
        all = {{"empty-" + language, smallest, nothing},
               {"queue-" + language, smallest, queue},
               {"running-" + language, smallest, run},
               {"help-" + language, smallest, help}};
    }
    // Further states for a closer look, not for the README.
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("all")) {
        // Added to whichever list was chosen above, which makes nine shots in English and seven in
        // another language.
        all << Shot{"running-narrow", {880, 900}, run}
            << Shot{"model-dropdown-open", {1400, 900}, openDropdown}
            << Shot{"viewer-failed", {1400, 900}, openFailedJob};
    }

    for (const Shot &shot : all) {
        // The screens are rebuilt for each shot, so jobs, bridge and open popups of one state do
        // not carry over into the next.
        shellWindow.clearScreens();
        // Let the previous screen go before looking for the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        wait(100);
        // Resized while no screens are shown, so the new ones are created at their final size
        // rather than changing layout afterwards.
        window->resize(shot.size);
        shellWindow.showScreens();
        wait(300);
        auto *home = window->findChild<QQuickItem *>(QStringLiteral("homeScreen"));
        // Null both when the home screen is absent and when its property holds another type; the
        // check below covers the two cases.
        auto *workspace =
            home ? qvariant_cast<UpscalerHomeScreenState *>(home->property("workspace")) : nullptr;
        if (!workspace) {
            qWarning() << "No home screen for" << shot.name;
            return 1;
        }
        shot.prepare(workspace, home);
        // Comes on top of the waits inside prepare: a running shot is grabbed about 4.5 seconds
        // after its preparation began, 3 of them in startRun.
        wait(1500);
        const QString path = QDir(output).filePath(shot.name + QStringLiteral(".png"));
        window->grabWindow().save(path);
        qInfo().noquote() << "Saved" << path;
    }
    return 0;
}

#include "screenshots.moc"
