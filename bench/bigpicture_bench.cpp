// SPDX-License-Identifier: GPL-3.0-or-later
// How the screens cope with the largest result the app makes: a 16x result of a 2000 x 1500
// photo, 32000 x 24000 pixels (2.3 GB as raw pixels). Writes such a PNG once, then decodes it
// the way the preview and the zoomed compare viewer do, and reports time and peak memory.
//     corvane-bigpicture-bench [FOLDER]      (default: the system's temporary folder)

#include "imaging/imagecodec.h"
#include "platform/errors.h"
#include "screens/pictureprovider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/resource.h>

namespace {

long peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void measure(const char *what, const PictureRequest &request, QSize size) {
    QElapsedTimer timer;
    timer.start();
    const QImage image = PictureProvider::decode(request, size);
    const qint64 milliseconds = timer.elapsed();
    qInfo().noquote() << QStringLiteral("%1: %2 x %3 in %4 ms, peak memory so far %5 MB")
                             .arg(QString::fromLatin1(what))
                             .arg(image.width())
                             .arg(image.height())
                             .arg(milliseconds)
                             .arg(peakMegabytes());
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const QString path = QDir(folder).filePath(QStringLiteral("corvane-32000x24000.png"));
    try {
        // Started as the app starts it, so the decodes measured here run the app's way.
        ImageCodec::ensureStarted();
    } catch (const PlatformError &error) {
        qCritical().noquote() << error.text();
        return 1;
    }

    if (!QFileInfo::exists(path)) {
        QElapsedTimer timer;
        timer.start();
        // Smooth colour ramps with a fine grid, so detail shows when zoomed in.
        vips::VImage xy = vips::VImage::xyz(32000, 24000);
        vips::VImage x = xy.extract_band(0);
        vips::VImage y = xy.extract_band(1);
        vips::VImage red = (x / 125).cast(VIPS_FORMAT_UCHAR);
        vips::VImage green = (y / 94).cast(VIPS_FORMAT_UCHAR);
        vips::VImage blue = (((x % 64) < 2) | ((y % 64) < 2)).ifthenelse(255, 96).cast(VIPS_FORMAT_UCHAR);
        red.bandjoin({green, blue})
            .pngsave(path.toUtf8().constData(), vips::VImage::option()->set("compression", 1));
        qInfo().noquote() << "Wrote" << path << QFileInfo(path).size() / (1024 * 1024) << "MB in"
                          << timer.elapsed() << "ms";
    }

    try {
        PictureRequest fitted;
        fitted.path = path;
        measure("Preview, fitted into 1400 x 900", fitted, QSize(1400, 900));

        // The compare viewer at zoom 8 on the middle of the picture: an eighth of each side.
        PictureRequest zoomed;
        zoomed.mode = PictureRequest::Mode::Region;
        zoomed.path = path;
        zoomed.region = QRectF(0.4375, 0.4375, 0.125, 0.125);
        measure("Viewer at zoom 8, middle region for 1400 x 900", zoomed, QSize(1400, 900));

        zoomed.region = QRectF(0.875, 0.875, 0.125, 0.125);
        measure("Viewer at zoom 8, bottom-right region", zoomed, QSize(1400, 900));
    } catch (const std::exception &error) {
        qWarning().noquote() << errorText(error);
        return 1;
    }
    return 0;
}
