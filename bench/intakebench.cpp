// SPDX-License-Identifier: GPL-3.0-or-later
// How long adding a batch of camera photos takes, and the longest time the UI thread went
// without handling an event meanwhile (what the user would feel as a freeze). Run by hand:
//
//   build/bin/corvane-intake-bench [--count 100] [--width 4000] [--height 3000] [--format jpg|png]
//                                  [--folder DIR]
//
// The photo (noise, so the decoder has real work) is written once into the folder and kept.
// The peak memory of the process is printed too: every byte of every image is decoded, and a
// huge one (--count 1 --width 11000 --height 10000) must still cost only a few megabytes.

#include "platform/syncwait.h"
#include "workspace/upscalerhomescreenstate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <QCoroTask>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// Peak resident memory in MiB, -1 where unknown.
long peakMemoryMiB() {
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
#else
    return -1;
#endif
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"count", "Photos in the batch.", "n", "100"});
    parser.addOption({"width", "Photo width.", "px", "4000"});
    parser.addOption({"height", "Photo height.", "px", "3000"});
    parser.addOption({"format", "Photo format: jpg or png.", "format", "jpg"});
    parser.addOption(
        {"folder", "Where the photo is kept.", "dir",
         QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath("corvane-bench")});
    parser.process(application);
    const int count = parser.value("count").toInt();
    const QSize size(parser.value("width").toInt(), parser.value("height").toInt());
    const QString format =
        parser.value("format") == QLatin1String("png") ? QStringLiteral("png") : QStringLiteral("jpg");
    QTextStream out(stdout);

    QDir().mkpath(parser.value("folder"));
    const QString photo =
        QDir(parser.value("folder"))
            .filePath(QStringLiteral("photo-%1x%2.%3").arg(size.width()).arg(size.height()).arg(format));
    if (!QFile::exists(photo)) {
        QImage image(size, QImage::Format_RGB32);
        QRandomGenerator random(1);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                line[x] = qRgb((x / 7) % 256, (y / 5) % 256, random.bounded(256));
            }
        }
        image.save(photo, format == QLatin1String("png") ? "PNG" : "JPEG", 90);
        image = QImage(); // not counted in the intake's memory below
    }
    out << "photo " << photo << " (" << QFile(photo).size() / 1024 << " KiB), " << count << " in the batch\n";

    QList<FileReference> files;
    for (int i = 0; i < count; ++i) {
        files << FileReference::fromPath(photo);
    }
    UpscalerHomeScreenState state;
    state.setAttached(true);

    // A tick every 5 ms; the longest gap between two is how long the UI thread was blocked.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ticker.start(5);
    sinceTick.start();

    QElapsedTimer total;
    total.start();
    waitForTask(state.addImages(files));
    const qint64 elapsed = total.elapsed();
    longestGap = std::max(longestGap, sinceTick.elapsed());

    out << "queued " << state.jobCount() << " jobs in " << elapsed << " ms (" << elapsed / std::max(count, 1)
        << " ms each); longest UI-thread gap " << longestGap << " ms; peak memory " << peakMemoryMiB()
        << " MiB\n";
    return state.jobCount() == count ? 0 : 1;
}
