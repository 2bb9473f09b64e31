// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the converted photo model in the real engine and compares its enlargement with a plain
// bicubic one: a faithful conversion stays close to it, while a wrong weight order, channel
// order, pixel-shuffle order or value range gives noise, black, wrong colours or an offset.

#include "installedengine.h"

#include "bridge/nativebridge.h"
#include "platform/syncwait.h"

#include "support/imagefixtures.h"
#include "support/testsupport.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// A small outdoor-looking scene: a sky-to-ground gradient, a soft disc, a dark post and some
// texture. Colours stay well away from 0 and 255, so the score measures the model rather than
// how the edges of the range are clipped.
QImage photoFixture() {
    QImage image(24, 24, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double t = y / 23.0;
            double r = 118 + 30 * t, g = 138 - 8 * t, b = 172 - 70 * t;
            // Texture on the ground half.
            const double grain = t > 0.5 ? 9 * std::sin(0.9 * x + 0.5 * y) * std::cos(0.6 * y) : 0;
            r += grain, g += grain, b += grain;
            // A soft disc: full inside, blended over about one pixel at its rim.
            const double d = std::hypot(x - 15.5, y - 8.5);
            const double disc = std::clamp(5.5 - d, 0.0, 1.0);
            r += disc * (188 - r), g += disc * (150 - g), b += disc * (108 - b);
            // A post from x = 5 to 7, below y = 9.
            const double post = y >= 9 ? std::clamp(std::min(x - 4.5, 7.5 - x), 0.0, 1.0) : 0;
            r += post * (82 - r), g += post * (68 - g), b += post * (58 - b);
            image.setPixel(x, y, qRgb(qRound(r), qRound(g), qRound(b)));
        }
    }
    return image;
}

// Keys' cubic (a = -0.5), the kernel of the usual "bicubic" resize.
double cubic(double t) {
    t = std::abs(t);
    if (t <= 1) {
        return 1.5 * t * t * t - 2.5 * t * t + 1;
    }
    if (t < 2) {
        return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    }
    return 0;
}

// Pixel centres aligned, edges repeated.
QImage bicubicEnlarge(const QImage &source, int factor) {
    const int w = source.width(), h = source.height();
    QImage result(w * factor, h * factor, QImage::Format_RGB32);
    for (int Y = 0; Y < result.height(); ++Y) {
        for (int X = 0; X < result.width(); ++X) {
            const double sx = (X + 0.5) / factor - 0.5, sy = (Y + 0.5) / factor - 0.5;
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            double sum[3] = {0, 0, 0};
            for (int m = -1; m <= 2; ++m) {
                const double wy = cubic(sy - (y0 + m));
                for (int n = -1; n <= 2; ++n) {
                    const double weight = wy * cubic(sx - (x0 + n));
                    const QRgb pixel =
                        source.pixel(std::clamp(x0 + n, 0, w - 1), std::clamp(y0 + m, 0, h - 1));
                    sum[0] += weight * qRed(pixel);
                    sum[1] += weight * qGreen(pixel);
                    sum[2] += weight * qBlue(pixel);
                }
            }
            auto channel = [](double v) {
                return std::clamp(qRound(v), 0, 255);
            };
            result.setPixel(X, Y, qRgb(channel(sum[0]), channel(sum[1]), channel(sum[2])));
        }
    }
    return result;
}

// PSNR of `image` moved by (dx, dy) against `reference`, over the part `margin` pixels inside the
// edges, where the engine's and the reference's edge handling do not matter.
double psnr(const QImage &image, const QImage &reference, int margin, int dx = 0, int dy = 0) {
    double squares = 0;
    int count = 0;
    for (int y = margin; y < reference.height() - margin; ++y) {
        for (int x = margin; x < reference.width() - margin; ++x) {
            const QRgb a = image.pixel(x + dx, y + dy), b = reference.pixel(x, y);
            for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                squares += double(d) * d;
                ++count;
            }
        }
    }
    return 10 * std::log10(255.0 * 255.0 / (squares / count));
}

} // namespace

class TestPhotoModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enlargesLikeBicubicOnlySharper() {
        ScopedFakeDirectories folders;
        waitForTask(NativeBridge::prepareModel(ModelType::standard));
        const QString engineDir = waitForTask(NativeBridge::windowsEngineDir());
        const QImage source = photoFixture();
        const QString input = folders.root() + "/photo.png";
        const QString output = folders.root() + "/photo-4x.png";
        QVERIFY(!fixtures::writeImage(input, source).isEmpty());

        const EngineRun run =
            runInstalledEngine(engineDir, engineModelName(ModelType::standard), input, output);
        QVERIFY2(run.exitCode == 0, qPrintable(run.log));
        const QImage result = QImage(output, "PNG").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(result.size(), QSize(96, 96));

        const QImage reference = bicubicEnlarge(source, 4);
        const double whole = psnr(result, reference, 0);
        const double inner = psnr(result, reference, 8);
        qInfo("PSNR against bicubic: %.2f dB whole, %.2f dB inside", whole, inner);
        // A faithful conversion scores about 37 dB here (the model sharpens edges that bicubic
        // blurs). Broken ones score far lower: a black picture (wrong output blob) about 6 dB,
        // beta not applied 6 dB, PyTorch's shuffle order 10 dB, input and output channels
        // swapped 10 dB, biases lost 22 dB.
        QVERIFY2(whole > 30, qPrintable(QString::number(whole)));

        // Aligned: moving the result by a pixel or two only makes the match worse.
        for (const QPoint shift : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const double shifted = psnr(result, reference, 8, shift.x(), shift.y());
            QVERIFY2(shifted < inner,
                     qPrintable(QString("(%1, %2): %3 dB").arg(shift.x()).arg(shift.y()).arg(shifted)));
        }
        for (const QPoint shift : {QPoint(2, 0), QPoint(-2, 0), QPoint(0, 2), QPoint(0, -2)}) {
            const double shifted = psnr(result, reference, 8, shift.x(), shift.y());
            qInfo("  moved by (%d, %d): %.2f dB", shift.x(), shift.y(), shifted);
            QVERIFY2(shifted < inner - 2,
                     qPrintable(QString("(%1, %2): %3 dB").arg(shift.x()).arg(shift.y()).arg(shifted)));
        }
    }
};

QTEST_GUILESS_MAIN(TestPhotoModel)
#include "tst_photomodel.moc"
