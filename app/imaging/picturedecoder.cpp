// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/picturedecoder.h"

#include "imaging/imagecodec.h"
#include "imaging/orientation.h"
#include "imaging/pngstream.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

using vips::VImage;

namespace {

// The picture shrunk while decoding (JPEG, WebP) to fit into size, or with cover to cover it,
// its middle part then cut out. libvips' own cropping thumbnail is not used: it now and then
// lets a file cut short pass without a complaint.
VImage thumbnailOf(const QByteArray &path, QSize opened, QSize size, bool cover, VipsFailOn failOn) {
    auto *options = VImage::option()->set("fail_on", failOn);
    if (!cover) {
        return VImage::thumbnail(path.constData(), size.width(),
                                 options->set("height", size.height())->set("size", VIPS_SIZE_DOWN));
    }
    const double scale =
        std::max(double(size.width()) / opened.width(), double(size.height()) / opened.height());
    const int width = std::max(size.width(), int(std::ceil(opened.width() * scale)));
    const int height = std::max(size.height(), int(std::ceil(opened.height() * scale)));
    const VImage covering = VImage::thumbnail(path.constData(), width,
                                              options->set("height", height)->set("size", VIPS_SIZE_BOTH));
    const int cutWidth = std::min(size.width(), covering.width());
    const int cutHeight = std::min(size.height(), covering.height());
    return covering.extract_area((covering.width() - cutWidth) / 2, (covering.height() - cutHeight) / 2,
                                 cutWidth, cutHeight);
}

// Whole pixels around a region of a picture of the given size; a region already on pixel
// edges keeps them exactly.
QRect pixelsOf(const QRectF &region, QSize size) {
    constexpr double slack = 1e-6;
    const int width = size.width();
    const int height = size.height();
    const int left = std::clamp(int(std::floor(region.left() * width + slack)), 0, width - 1);
    const int top = std::clamp(int(std::floor(region.top() * height + slack)), 0, height - 1);
    const int right = std::clamp(int(std::ceil(region.right() * width - slack)), left + 1, width);
    const int bottom = std::clamp(int(std::ceil(region.bottom() * height - slack)), top + 1, height);
    return QRect(left, top, right - left, bottom - top);
}

// The middle part of a picture with the proportions of box.
QRect coverPixels(QSize picture, QSize box) {
    const double aspect = double(box.width()) / box.height();
    if (double(picture.width()) / picture.height() > aspect) {
        const int width = std::max(1, int(std::lround(picture.height() * aspect)));
        return QRect((picture.width() - width) / 2, 0, width, picture.height());
    }
    const int height = std::max(1, int(std::lround(picture.width() / aspect)));
    return QRect(0, (picture.height() - height) / 2, picture.width(), height);
}

VImage regionOf(const QByteArray &path, const QRectF &region, QSize bounds, VipsFailOn failOn) {
    VImage image = VImage::new_from_file(
        path.constData(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", failOn));
    if (Orientation::needsTurning(ImageCodec::orientation(image))) {
        // Turning needs the whole picture; camera photos are small enough for that.
        image =
            VImage::new_from_file(path.constData(),
                                  VImage::option()->set("access", VIPS_ACCESS_RANDOM)->set("fail_on", failOn))
                .autorot();
    }
    const QRect pixels = pixelsOf(region, QSize(image.width(), image.height()));
    VImage part = image.extract_area(pixels.x(), pixels.y(), pixels.width(), pixels.height());
    const double shrink =
        std::min(double(bounds.width()) / part.width(), double(bounds.height()) / part.height());
    if (shrink < 1.0) {
        part = part.resize(shrink);
    }
    return part;
}

// Eight-bit sRGB with or without alpha, as a QImage that owns the decoder's buffer.
QImage toQImage(VImage image) {
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (image.bands() > 4) {
        image = image.extract_band(0, VImage::option()->set("n", 4));
    } else if (image.bands() == 2) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (image.format() != VIPS_FORMAT_UCHAR) {
        image = image.cast(VIPS_FORMAT_UCHAR);
    }
    const int bands = image.bands();
    if (bands != 3 && bands != 4) {
        throw PlatformError(QStringLiteral("Unsupported picture layout."));
    }
    // Pulled in this thread: a damaged file fails instead of showing a grey lower part.
    QImage picture(image.width(), image.height(),
                   bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (picture.isNull()) {
        throw PlatformError(QStringLiteral("Not enough memory for the picture."));
    }
    const size_t rowBytes = size_t(image.width()) * size_t(bands);
    ImageCodec::pullRows(image, [&picture, rowBytes](const vips::VRegion &band, int top, int rows) {
        for (int row = 0; row < rows; ++row) {
            std::memcpy(picture.scanLine(top + row), band.addr(0, top + row), rowBytes);
        }
    });
    return picture;
}

enum class Mode { Fit, Cover, Region };

QImage decode(const QString &path, Mode mode, const QRectF &part, QSize bounds,
              const std::atomic_bool *cancelled) {
    if (!QFileInfo(path).isFile()) {
        throw PlatformError(QStringLiteral("Cannot open file '%1'.").arg(path));
    }
    // PNG files, which all results are, are streamed: nothing of them is held but a row. The
    // whole picture (fit, cover) is read to its last row, so a file cut short fails; a zoomed
    // region stops below its part, as the whole picture has been shown (and checked) first.
    const std::optional<PngHeader> png = readPngHeader(path);
    if (png && !png->interlaced && !Orientation::needsTurning(png->orientation)) {
        switch (mode) {
        case Mode::Fit:
            return readPngPart(path, QRect(QPoint(0, 0), png->size), bounds, false, cancelled, true);
        case Mode::Cover:
            return readPngPart(path, coverPixels(png->size, bounds), bounds, true, cancelled, true);
        case Mode::Region:
            return readPngPart(path, pixelsOf(part, png->size), bounds, false, cancelled);
        }
    }

    // Other files: libvips shrinks JPEG and WebP while decoding them. Only the formats the app
    // takes in get this far: a queued file replaced on disk by, say, an SVG or a TIFF must not
    // reach libvips' other loaders by its name.
    const std::optional<VImage> opened = ImageCodec::open(path, VIPS_ACCESS_SEQUENTIAL);
    if (!opened) {
        throw PlatformError(QStringLiteral("Not a PNG, JPEG or WebP picture."));
    }
    // Thumbnails turn the picture upright.
    const QSize upright =
        Orientation::uprightSize(QSize(opened->width(), opened->height()), ImageCodec::orientation(*opened));
    // Damaged files fail, as everywhere else; JPEG warnings that lose no data still show.
    const QByteArray name = QFile::encodeName(path);
    QImage picture;
    ImageCodec::decodeWithPolicy(ImageCodec::loaderOf(*opened), [&](VipsFailOn failOn) {
        try {
            picture = toQImage(mode == Mode::Region
                                   ? regionOf(name, part, bounds, failOn)
                                   : thumbnailOf(name, upright, bounds, mode == Mode::Cover, failOn));
        } catch (const vips::VError &error) {
            ImageCodec::damaged(error);
        }
    });
    return picture;
}

} // namespace

namespace PictureDecoder {

QImage fit(const QString &path, QSize bounds, const std::atomic_bool *cancelled) {
    return decode(path, Mode::Fit, {}, bounds, cancelled);
}

QImage cover(const QString &path, QSize size, const std::atomic_bool *cancelled) {
    return decode(path, Mode::Cover, {}, size, cancelled);
}

QImage region(const QString &path, const QRectF &part, QSize bounds, const std::atomic_bool *cancelled) {
    return decode(path, Mode::Region, part, bounds, cancelled);
}

} // namespace PictureDecoder
