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
#include <optional>

using vips::VImage;

namespace {

// Damaged files fail, as everywhere else; JPEG warnings that lose no data still show.
const VipsFailOn failOnDamage = ImageCodec::failOn(ImageCodec::DamagePolicy::Lenient);

VImage thumbnailOf(const QByteArray &path, QSize size, bool cover) {
    auto *options = VImage::option()->set("height", size.height())->set("fail_on", failOnDamage);
    if (cover) {
        options->set("crop", VIPS_INTERESTING_CENTRE)->set("size", VIPS_SIZE_BOTH);
    } else {
        options->set("size", VIPS_SIZE_DOWN);
    }
    return VImage::thumbnail(path.constData(), size.width(), options);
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

VImage regionOf(const QByteArray &path, const QRectF &region, QSize bounds) {
    VImage image = VImage::new_from_file(
        path.constData(),
        VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", failOnDamage));
    if (Orientation::needsTurning(ImageCodec::orientation(image))) {
        // Turning needs the whole picture; camera photos are small enough for that.
        image = VImage::new_from_file(
                    path.constData(),
                    VImage::option()->set("access", VIPS_ACCESS_RANDOM)->set("fail_on", failOnDamage))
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

void freeVipsMemory(void *memory) {
    g_free(memory);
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
    size_t size = 0;
    void *memory = image.write_to_memory(&size);
    return QImage(static_cast<uchar *>(memory), image.width(), image.height(), image.width() * bands,
                  bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888, freeVipsMemory, memory);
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
    if (!ImageCodec::open(path, VIPS_ACCESS_SEQUENTIAL)) {
        throw PlatformError(QStringLiteral("Not a PNG, JPEG or WebP picture."));
    }
    const QByteArray name = QFile::encodeName(path);
    try {
        switch (mode) {
        case Mode::Fit:
            return toQImage(thumbnailOf(name, bounds, false));
        case Mode::Cover:
            return toQImage(thumbnailOf(name, bounds, true));
        case Mode::Region:
            return toQImage(regionOf(name, part, bounds));
        }
    } catch (const vips::VError &error) {
        ImageCodec::damaged(error);
    }
    return {};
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
