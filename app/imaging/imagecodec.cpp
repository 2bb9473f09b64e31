// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/imagecodec.h"

#include "imaging/exif.h"
#include "imaging/orientation.h"
#include "imaging/pngfilesink.h"

#include "platform/errors.h"
#include "platform/fileops.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

using vips::VImage;

namespace ImageCodec {

namespace {

const char *const acceptedLoaders[] = {"pngload_source", "jpegload_source", "webpload_source"};

// libjpeg's warnings that mean part of the picture is lost (the rest is filled with grey).
// Its other warnings (extraneous bytes between markers, an unknown JFIF version or Adobe
// transform, odd scan parameters) leave every pixel decoded, and such files are common.
const char *const jpegLossWarnings[] = {"Premature end of JPEG file",    "Premature end of input file",
                                        "premature end of data segment", "bad Huffman code",
                                        "bad arithmetic code",           "instead of RST"};

QByteArray vipsFileName(const QString &path) {
#ifdef Q_OS_WIN
    return path.toUtf8(); // libvips takes UTF-8 names on Windows
#else
    return QFile::encodeName(path);
#endif
}

// The loader comes as a type name; its nickname is the same whichever library decodes PNG.
// Empty for loaders the app does not accept.
QByteArray acceptedNickname(const char *loaderType) {
    const GType type = loaderType ? g_type_from_name(loaderType) : 0;
    const auto *loaderClass = type ? static_cast<VipsObjectClass *>(g_type_class_peek(type)) : nullptr;
    if (!loaderClass) {
        return {};
    }
    const char *nickname = loaderClass->nickname;
    for (const char *accepted : acceptedLoaders) {
        if (std::strcmp(nickname, accepted) == 0) {
            return nickname;
        }
    }
    return {};
}

bool isJpegLoader(const QByteArray &nickname) {
    return nickname == "jpegload_source";
}

bool losesJpegData(const QString &codecText) {
    for (const char *warning : jpegLossWarnings) {
        if (codecText.contains(QLatin1String(warning))) {
            return true;
        }
    }
    return false;
}

// A complaint of a strict JPEG decoder that loses no pixel.
bool harmlessComplaint(const QByteArray &loader, const DamagedImage &damage) {
    return (loader.isEmpty() || isJpegLoader(loader)) && damage.text().contains(QLatin1String("VipsJpeg")) &&
           !losesJpegData(damage.text());
}

struct Opened {
    VImage image;
    QByteArray loader;
};

using LoaderOptions = std::function<void(vips::VOption *, const QByteArray &loader)>;

// Opens with the damage policy; none when no accepted decoder takes the data, DamagedImage
// when one does but fails on the header.
std::optional<Opened> openChecked(const ImageInput &input, VipsAccess access, DamagePolicy policy,
                                  const LoaderOptions &extraOptions = {}) {
    ensureStarted();
    if (!input.bytes) {
        // The system's own reason for a missing or unreadable file, rather than the codec's.
        QFile file(input.path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw PlatformError(
                fileErrorText(QStringLiteral("Cannot open file"), input.path, file.errorString()));
        }
    }
    QByteArray loader;
    try {
        vips::VSource source =
            input.bytes
                ? vips::VSource::new_from_memory(input.bytes->constData(), size_t(input.bytes->size()))
                : vips::VSource::new_from_file(vipsFileName(input.path).constData());
        loader = acceptedNickname(vips_foreign_find_load_source(source.get_source()));
        if (loader.isEmpty()) {
            vips_error_clear();
            return std::nullopt;
        }
        auto *options = VImage::option()->set("access", access)->set("fail_on", failOn(policy, loader));
        if (extraOptions) {
            extraOptions(options, loader);
        }
        return Opened{VImage::new_from_source(source, "", options), loader};
    } catch (const vips::VError &error) {
        damaged(error);
    }
}

bool decodeCheckedWith(const ImageInput &input, VipsAccess access, const LoaderOptions &extraOptions,
                       const std::function<void(const VImage &)> &use) {
    for (DamagePolicy policy : {DamagePolicy::Strict, DamagePolicy::Lenient}) {
        QByteArray loader;
        try {
            std::optional<Opened> opened = openChecked(input, access, policy, extraOptions);
            if (!opened) {
                return false;
            }
            loader = opened->loader;
            use(opened->image);
            return true;
        } catch (const DamagedImage &damage) {
            // Only a strict JPEG is worth a second look, and only for a warning that loses nothing.
            if (policy != DamagePolicy::Strict || !harmlessComplaint(loader, damage)) {
                throw;
            }
        }
    }
    return false;
}

bool isTiffHeader(const QByteArray &data) {
    return data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4));
}

gint64 onSinkWrite(VipsTargetCustom *, const void *data, gint64 length, PngFileSink *sink) {
    return sink->write(static_cast<const char *>(data), length);
}

void removeExifFields(VImage &image) {
    gchar **fields = vips_image_get_fields(image.get_image());
    for (gchar **field = fields; *field; ++field) {
        if (std::strcmp(*field, VIPS_META_EXIF_NAME) == 0 || g_str_has_prefix(*field, "exif-ifd")) {
            image.remove(*field);
        }
    }
    g_strfreev(fields);
}

} // namespace

void ensureStarted() {
    static const bool started = [] {
        if (VIPS_INIT("corvane")) {
            throw PlatformError(QString::fromUtf8(vips_error_buffer()).trimmed());
        }
        // Each pipeline runs once; cached operations would only keep files open and memory held.
        vips_cache_set_max(0);
        // A damaged file already fails with our own message; the codec's per-tile warnings
        // would only bury it on the command line's standard error.
        g_log_set_handler(
            "VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
        return true;
    }();
    (void)started;
}

VipsFailOn failOn(DamagePolicy policy, const QByteArray &loader) {
    // Only libjpeg reports lost data as mere warnings; elsewhere a warning loses nothing.
    return policy == DamagePolicy::Strict && isJpegLoader(loader) ? VIPS_FAIL_ON_WARNING
                                                                  : VIPS_FAIL_ON_TRUNCATED;
}

void decodeWithPolicy(const QByteArray &loader, const std::function<void(VipsFailOn failOn)> &decode) {
    try {
        decode(failOn(DamagePolicy::Strict, loader));
        return;
    } catch (const DamagedImage &damage) {
        if (!harmlessComplaint(loader, damage)) {
            throw;
        }
    }
    decode(failOn(DamagePolicy::Lenient, loader));
}

QByteArray loaderOf(const VImage &image) {
    const char *loader = nullptr;
    return vips_image_get_string(image.get_image(), VIPS_META_LOADER, &loader) == 0 ? QByteArray(loader)
                                                                                    : QByteArray();
}

int orientation(const VImage &image) {
    return Orientation::normalized(
        image.get_typeof(VIPS_META_ORIENTATION) ? image.get_int(VIPS_META_ORIENTATION) : 1);
}

QString takeErrorText(const vips::VError &error) {
    vips_error_clear();
    return QString::fromUtf8(error.what()).trimmed();
}

void damaged(const vips::VError &error) {
    throw DamagedImage(takeErrorText(error));
}

std::optional<VImage> open(const ImageInput &input, VipsAccess access, DamagePolicy policy) {
    try {
        std::optional<Opened> opened = openChecked(input, access, policy);
        return opened ? std::optional<VImage>(opened->image) : std::nullopt;
    } catch (const DamagedImage &) {
        // A header the decoder cannot make sense of: no image.
        return std::nullopt;
    }
}

std::optional<VImage> open(const QString &path, VipsAccess access) {
    return open(ImageInput{path}, access);
}

bool decodeChecked(const ImageInput &input, VipsAccess access,
                   const std::function<void(const VImage &)> &use) {
    return decodeCheckedWith(input, access, {}, use);
}

bool verifyPixels(const ImageInput &input) {
    const std::optional<VImage> header = open(input, VIPS_ACCESS_SEQUENTIAL);
    if (!header) {
        return false;
    }
    // JPEG decodes at down to an eighth of its size and WebP at down to a sixteenth, yet every
    // byte of their data is read; PNG has no such mode and is read a band of rows at a time.
    // Tiny images stay at least a pixel wide and high.
    const int shortSide = std::max(1, std::min(header->width(), header->height()));
    int jpegShrink = 8;
    while (jpegShrink > shortSide) {
        jpegShrink /= 2;
    }
    const double webpScale = std::max(1.0 / 16, 1.0 / shortSide);
    const LoaderOptions shrinkOnLoad = [jpegShrink, webpScale](vips::VOption *options,
                                                               const QByteArray &loader) {
        if (loader == "jpegload_source") {
            options->set("shrink", jpegShrink);
        } else if (loader == "webpload_source") {
            options->set("scale", webpScale);
        }
    };
    const auto decodeAll = [](const VImage &image) {
        pullRows(image);
    };
    return decodeCheckedWith(input, VIPS_ACCESS_SEQUENTIAL, shrinkOnLoad, decodeAll);
}

void pullRows(const VImage &image,
              const std::function<void(const vips::VRegion &band, int top, int rows)> &use) {
    try {
        vips::VRegion region = image.region();
        constexpr int band = 64;
        for (int top = 0; top < image.height(); top += band) {
            const int rows = std::min(band, image.height() - top);
            region.prepare(0, top, image.width(), rows);
            if (use) {
                use(region, top, rows);
            }
        }
    } catch (const vips::VError &error) {
        damaged(error);
    }
}

std::optional<QSize> verifiedUprightSize(const ImageInput &input) {
    try {
        const std::optional<VImage> header = open(input, VIPS_ACCESS_SEQUENTIAL);
        if (!header || !verifyPixels(input)) {
            return std::nullopt;
        }
        return Orientation::uprightSize(QSize(header->width(), header->height()), orientation(*header));
    } catch (const vips::VError &error) {
        damaged(error);
    }
}

QSize uprightHeaderSize(const QString &path) {
    try {
        const std::optional<VImage> header = open(path, VIPS_ACCESS_SEQUENTIAL);
        return header
                   ? Orientation::uprightSize(QSize(header->width(), header->height()), orientation(*header))
                   : QSize();
    } catch (const std::exception &) {
        // A missing or unreadable file: no size, as for any file that is no picture.
        vips_error_clear();
        return {};
    }
}

QByteArray exifData(const VImage &image) {
    if (!image.get_typeof(VIPS_META_EXIF_NAME)) {
        return {};
    }
    size_t length = 0;
    const void *data = image.get_blob(VIPS_META_EXIF_NAME, &length);
    QByteArray exif(static_cast<const char *>(data), qsizetype(length));
    // JPEG and WebP keep the APP1 marker's "Exif" preamble; PNG stores the TIFF data alone.
    if (exif.startsWith(QByteArray("Exif\0\0", 6))) {
        exif.remove(0, 6);
    }
    return isTiffHeader(exif) ? exif : QByteArray();
}

QByteArray exifWithoutOrientation(const QByteArray &exif) {
    return Exif::withoutOrientation(exif);
}

std::optional<QSize> headerSize(const QString &path) {
    const std::optional<VImage> image = open(path, VIPS_ACCESS_SEQUENTIAL);
    return image ? std::optional<QSize>(QSize(image->width(), image->height())) : std::nullopt;
}

bool writeUprightCopy(const ImageInput &input, const QString &targetPath) {
    // Streams when nothing needs turning; a rotation reads the pixels out of order, which the
    // codec serves from memory or, for big images, from a temporary file of its own. Damaged
    // data fails while it streams, and the partial copy is removed: the engine must never get
    // a picture whose lower part the decoder made up.
    const auto write = [&](const VImage &image) {
        try {
            QByteArray exif = exifData(image);
            VImage upright = image;
            if (Orientation::needsTurning(orientation(image))) {
                upright = image.autorot();
                exif = exifWithoutOrientation(exif);
            }
            writePng(upright, targetPath, exif);
        } catch (const vips::VError &error) {
            damaged(error);
        }
    };
    bool accepted = true;
    const auto writeTurnedIfNeeded = [&](const VImage &image) {
        if (!Orientation::needsTurning(orientation(image))) {
            write(image);
        } else {
            accepted = decodeChecked(input, VIPS_ACCESS_RANDOM, write);
        }
    };
    try {
        // The copy finds damage as it streams too, but its encoder works in several threads
        // and now and then loses the decoder's complaint; the check first is certain.
        return verifyPixels(input) && decodeChecked(input, VIPS_ACCESS_SEQUENTIAL, writeTurnedIfNeeded) &&
               accepted;
    } catch (const DamagedImage &) {
        QFile::remove(targetPath);
        throw;
    }
}

PngChunks::Metadata carriedMetadata(const ImageInput &input) {
    const std::optional<VImage> image = open(input, VIPS_ACCESS_SEQUENTIAL);
    PngChunks::Metadata metadata;
    if (!image) {
        return metadata;
    }
    if (image->get_typeof(VIPS_META_ICC_NAME)) {
        size_t length = 0;
        const void *data = image->get_blob(VIPS_META_ICC_NAME, &length);
        // Profiles over the bound are not carried; the copy is not even made.
        if (length <= size_t(PngChunks::maxIccProfile)) {
            metadata.iccProfile = QByteArray(static_cast<const char *>(data), qsizetype(length));
        }
    }
    const QByteArray exif = exifData(*image);
    if (exif.size() <= PngChunks::maxExif) {
        metadata.exif = exifWithoutOrientation(exif);
    }
    return metadata;
}

void addMetadata(const QString &path, const QString &temporaryPath, const PngChunks::Metadata &metadata) {
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        throw PlatformError(fileErrorText(QStringLiteral("Cannot open file"), path, source.errorString()));
    }
    QFile target(temporaryPath);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw PlatformError(
            fileErrorText(QStringLiteral("Cannot open file"), temporaryPath, target.errorString()));
    }
    try {
        PngChunks::copyWithMetadata(source, path, target, temporaryPath, metadata);
        flushToDisk(target);
        target.close();
        source.close();
#ifdef Q_OS_WIN
        const std::filesystem::path from(temporaryPath.toStdWString()), to(path.toStdWString());
#else
        const std::filesystem::path from(QFile::encodeName(temporaryPath).toStdString()),
            to(QFile::encodeName(path).toStdString());
#endif
        // Replaces the old file in one step (on Windows too, where it moves with replacement).
        std::error_code error;
        std::filesystem::rename(from, to, error);
        if (error) {
            throw PlatformError(fileErrorText(QStringLiteral("Cannot replace file"), path,
                                              QString::fromLocal8Bit(error.message())));
        }
    } catch (...) {
        target.close();
        QFile::remove(temporaryPath);
        throw;
    }
}

bool writeResizedPng(const QString &sourcePath, const QString &targetPath, int width, int height) {
    const std::optional<VImage> image = open(sourcePath, VIPS_ACCESS_SEQUENTIAL);
    if (!image || !verifyPixels(ImageInput{sourcePath})) {
        return false;
    }
    try {
        writePng(resizeExactly(*image, width, height), targetPath, {});
    } catch (const vips::VError &error) {
        damaged(error);
    }
    return true;
}

VImage resizeExactly(const VImage &image, int width, int height) {
    const bool alpha = image.has_alpha();
    // Scaling colours that sit under full transparency would bleed them into visible edges.
    VImage work = alpha ? image.premultiply() : image;
    work = work.resize(double(width) / image.width(), VImage::option()
                                                          ->set("vscale", double(height) / image.height())
                                                          ->set("kernel", VIPS_KERNEL_LANCZOS3)
                                                          ->set("gap", 0.0));
    if (work.width() != width || work.height() != height) {
        // The scale factors are exact ratios, but guard the last pixel against rounding.
        work = work.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    if (alpha) {
        work = work.unpremultiply().cast(image.format());
    }
    return work;
}

void writePng(const VImage &image, const QString &path, const QByteArray &exif) {
    ensureStarted();
    VImage output = image.copy();
    removeExifFields(output);

    PngFileSink sink(path, exif);
    if (!sink.open()) {
        throw PlatformError(
            fileErrorText(QStringLiteral("Cannot open file"), path, sink.file().errorString()));
    }
    VipsTargetCustom *custom = vips_target_custom_new();
    g_signal_connect(custom, "write", G_CALLBACK(onSinkWrite), &sink);
    vips::VTarget target(VIPS_TARGET(custom));

    QString failure;
    try {
        output.pngsave_target(target, VImage::option()
                                          ->set("filter", int(VIPS_FOREIGN_PNG_FILTER_PAETH))
                                          ->set("compression", 6)
                                          ->set("interlace", false));
        if (!sink.finish()) {
            failure = sink.error();
        }
    } catch (const vips::VError &error) {
        const QString codecText = takeErrorText(error);
        if (sink.error().isEmpty()) {
            // The source turned out damaged while it streamed in (or the encoder gave up).
            sink.file().remove();
            throw DamagedImage(codecText);
        }
        failure = sink.error();
    }
    if (failure.isEmpty()) {
        try {
            flushToDisk(sink.file());
        } catch (const PlatformError &error) {
            failure = error.text();
        }
    }
    if (!failure.isEmpty()) {
        sink.file().remove();
        throw PlatformError(failure);
    }
    sink.file().close();
}

} // namespace ImageCodec
