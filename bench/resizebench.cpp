// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory and time of the bridge's image steps on a huge image, the metadata copy among them. Run by
// hand:
//
//   build/bin/corvane-resize-bench [--size 16000] [--target 15000] [--folder DIR]
//
// Each step runs in a process of its own so that its peak resident memory is its alone.
// The fixtures (a PNG and a JPEG whose EXIF orientation asks for a quarter turn, size x size
// each) are written once into the folder and kept for the next run.

#include "bridge/nativebridge.h"
#include "imaging/imagecodec.h"
#include "platform/syncwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <optional>

#include <sys/resource.h>

namespace {

// The function-local static makes one stream on first use, so all the output shares a single
// buffer on stdout.
QTextStream &out() {
    static QTextStream stream(stdout);
    return stream;
}

// ru_maxrss is a high-water mark that never falls, so the figure covers everything the process has
// done up to this call, including any preparation before the timer starts.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// A pattern with some noise, so the PNG encoder has real work, written as it is generated.
vips::VImage pattern(int size) {
    // xyz gives each pixel its own coordinates, x in band 0 and y in band 1. The ramps built from
    // them restart every 256 pixels: x = 300 gives 44.
    const vips::VImage xy = vips::VImage::xyz(size, size);
    const vips::VImage x = xy.extract_band(0);
    const vips::VImage y = xy.extract_band(1);
    const vips::VImage noise =
        vips::VImage::gaussnoise(size, size, vips::VImage::option()->set("sigma", 12.0));
    // The same one-band noise is added to all three bands. The cast clips sums outside 0..255
    // instead of wrapping them.
    return (x % 256).bandjoin(y % 256).bandjoin((x + y) % 256).add(noise).cast(VIPS_FORMAT_UCHAR);
}

// Each fixture is checked for separately and by name alone. The size is part of the names main
// passes, so a run with another --size makes its own pair.
int makeFixtures(const QString &png, const QString &jpeg, int size) {
    ImageCodec::ensureStarted();
    if (!QFile::exists(png)) {
        pattern(size).pngsave(QFile::encodeName(png).constData(),
                              vips::VImage::option()->set("compression", 1));
    }
    if (!QFile::exists(jpeg)) {
        // The copy gives this image a header of its own, which libvips requires before metadata is
        // changed.
        vips::VImage turned = pattern(size).copy();
        // Only the tag is set, the pixels stay as generated. Orientation 6 asks the reader for a
        // quarter turn clockwise.
        turned.set(VIPS_META_ORIENTATION, 6);
        turned.jpegsave(QFile::encodeName(jpeg).constData(), vips::VImage::option()->set("Q", 90));
    }
    return 0;
}

// One measured step in this process; prints "seconds peak-MB width height".
int runStep(const QString &step, const QString &input, const QString &output, int target) {
    PngChunks::Metadata metadata;
    QString temporary;
    if (step == QLatin1String("metadata")) {
        // A Display P3 profile and a little EXIF data added to a copy of the PNG.
        ImageCodec::ensureStarted();
        // vips_profile_load hands over a reference to the blob. The bytes are copied into the
        // QByteArray before that reference is dropped. If the load fails, the profile stays empty
        // and the step still runs.
        VipsBlob *blob = nullptr;
        if (vips_profile_load("p3", &blob, nullptr) == 0) {
            size_t length = 0;
            const void *data = vips_blob_get(blob, &length);
            metadata.iccProfile = QByteArray(static_cast<const char *>(data), qsizetype(length));
            vips_area_unref(VIPS_AREA(blob));
        }
        // The length is given because the data contains NUL bytes: without it QByteArray would
        // stop at the first one, after two bytes.
        metadata.exif = QByteArray("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14);
        // QFile::copy refuses to overwrite, and main passes the same path here as to the resize
        // step, so that step's result has to go first.
        QFile::remove(output);
        temporary = output + QStringLiteral(".meta.part");
        // Opening the temporary for writing creates it empty, and it is closed again at the end of
        // this expression. All of this happens before the timer starts, so the copy is not in the
        // time.
        if (!QFile::copy(input, output) || !QFile(temporary).open(QIODevice::WriteOnly)) {
            return 1;
        }
    }
    QElapsedTimer timer;
    timer.start();
    QString written = output;
    if (step == QLatin1String("metadata")) {
        waitForTask(NativeBridge::addCarriedMetadata(output, temporary, metadata));
    } else if (step == QLatin1String("resize")) {
        waitForTask(NativeBridge::resizePng(input, output, target, target));
    } else {
        // Every other step name lands here; main passes "orient". For this step output is a
        // folder, and the path of the file comes back from the call.
        written = waitForTask(NativeBridge::normalizeWindowsInputImage(output, input));
    }
    // The time is taken before the size is decoded, so it covers the step alone, while the peak is
    // read after the decoding.
    const double seconds = double(timer.elapsed()) / 1000.0;
    const QSize size = waitForTask(NativeBridge::decodeImageSize(written));
    // main splits this line at the spaces and expects exactly four fields, so a change here needs
    // one there.
    out() << seconds << ' ' << peakMegabytes() << ' ' << size.width() << ' ' << size.height() << Qt::endl;
    if (step == QLatin1String("orient")) {
        QFile::remove(written);
    }
    return 0;
}

// Runs this same executable again and waits without a time limit. A crash or a non-zero exit code
// gives nullopt; otherwise the result is the trimmed standard output. Errors go straight to the
// parent's standard error, so they never mix with the figures.
std::optional<QString> runChild(const QStringList &arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    // A name given last, with no value after it, counts as absent: "--size" alone gives the
    // fallback.
    const auto option = [&](const QString &name, const QString &fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
    };

    // The two child modes are recognised by the first argument and must return before the normal
    // run below, or each child would start children of its own.
    if (arguments.value(0) == QLatin1String("--fixtures")) {
        return makeFixtures(arguments.value(1), arguments.value(2), arguments.value(3).toInt());
    }
    if (arguments.value(0) == QLatin1String("--step")) {
        try {
            return runStep(arguments.value(1), arguments.value(2), arguments.value(3),
                           arguments.value(4).toInt());
        } catch (const std::exception &error) {
            QTextStream(stderr) << error.what() << Qt::endl;
            return 1;
        }
    }

    const int size = option("--size", "16000").toInt();
    const int target = option("--target", "15000").toInt();
    const QString folder =
        option("--folder", QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/corvane-bench");
    QDir().mkpath(folder);
    const QString png = folder + QStringLiteral("/source-%1.png").arg(size);
    const QString jpeg = folder + QStringLiteral("/source-%1-turned.jpg").arg(size);
    const QString resized = folder + QStringLiteral("/resized-%1.png").arg(target);

    out() << "Fixtures in " << folder << " (" << size << " x " << size << ")..." << Qt::endl;
    if (!runChild({"--fixtures", png, jpeg, QString::number(size)})) {
        out() << "Could not write the fixtures." << Qt::endl;
        return 1;
    }

    struct Step {
        QString title;
        QStringList arguments;
    };
    // The arguments after "--step" are positional: step, input, output, target. Steps that do not
    // use the target pass 0.
    const QList<Step> steps{
        {QStringLiteral("resizePng %1 -> %2").arg(size).arg(target),
         {"--step", "resize", png, resized, QString::number(target)}},
        {QStringLiteral("upright copy of the PNG"), {"--step", "orient", png, folder, "0"}},
        {QStringLiteral("upright copy of the turned JPEG"), {"--step", "orient", jpeg, folder, "0"}},
        {QStringLiteral("profile and EXIF added to the %1 PNG").arg(size),
         {"--step", "metadata", png, resized, "0"}},
    };
    int failures = 0;
    for (const Step &step : steps) {
        // A failed child becomes an empty string, which splits into one empty field, so the count
        // check below catches it as well as malformed output.
        const QStringList figures = runChild(step.arguments).value_or(QString()).split(' ');
        if (figures.size() != 4) {
            out() << step.title << ": failed" << Qt::endl;
            ++failures;
            continue;
        }
        out() << step.title << ": " << figures.at(0) << " s, peak " << qRound(figures.at(1).toDouble())
              << " MB, output " << figures.at(2) << " x " << figures.at(3) << Qt::endl;
    }
    QFile::remove(resized);
    return failures == 0 ? 0 : 1;
}
