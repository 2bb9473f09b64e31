#include "engine/imagecodec.h"

#include "engine/fileops.h"

#include "platform/errors.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <cstring>

using vips::VImage;

namespace ImageCodec {

namespace {

const char *const acceptedLoaders[] = {"pngload_source", "jpegload_source", "webpload_source"};

QByteArray vipsFileName(const QString &path) {
#ifdef Q_OS_WIN
    return path.toUtf8(); // libvips takes UTF-8 names on Windows
#else
    return QFile::encodeName(path);
#endif
}

// The loader comes as a type name; its nickname is the same whichever library decodes PNG.
bool isAccepted(const char *loaderType) {
    const GType type = g_type_from_name(loaderType);
    const auto *loaderClass = type ? static_cast<VipsObjectClass *>(g_type_class_peek(type)) : nullptr;
    if (!loaderClass) {
        return false;
    }
    const char *nickname = loaderClass->nickname;
    for (const char *accepted : acceptedLoaders) {
        if (std::strcmp(nickname, accepted) == 0) {
            return true;
        }
    }
    return false;
}

bool isTiffHeader(const QByteArray &data) {
    return data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4));
}

// Receives the encoder's bytes and writes them to the file, putting the eXIf chunk right after
// the header chunk: libvips would otherwise rebuild the EXIF data itself and always give it an
// orientation entry.
class PngFileSink {
public:
    PngFileSink(const QString &path, const QByteArray &exif) : m_file(path) {
        if (!exif.isEmpty()) {
            m_chunk = chunk("eXIf", exif);
        }
    }

    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    QFile &file() { return m_file; }
    const QString &error() const { return m_error; }

    gint64 write(const char *data, gint64 length) {
        if (!m_error.isEmpty()) {
            return -1;
        }
        if (m_chunk.isEmpty()) {
            return put(data, length) ? length : -1;
        }
        // The signature (8 bytes) and the header chunk (25 bytes) come first in every PNG.
        constexpr qsizetype headerEnd = 33;
        m_head.append(data, length);
        if (m_head.size() < headerEnd) {
            return length;
        }
        const bool ok = m_head.mid(12, 4) == "IHDR"
                            ? put(m_head.constData(), headerEnd) &&
                                  put(m_chunk.constData(), m_chunk.size()) &&
                                  put(m_head.constData() + headerEnd, m_head.size() - headerEnd)
                            : put(m_head.constData(), m_head.size());
        m_chunk.clear();
        m_head.clear();
        return ok ? length : -1;
    }

    // Called once the encoder is done: anything still held back goes out as it is.
    bool finish() { return m_head.isEmpty() || put(m_head.constData(), m_head.size()); }

private:
    static QByteArray chunk(const char *type, const QByteArray &data) {
        QByteArray bytes(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(data.size()), bytes.data());
        bytes.append(type, 4).append(data);
        const auto crc = quint32(
            ::crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()) + 4, uInt(bytes.size() - 4)));
        QByteArray tail(4, Qt::Uninitialized);
        qToBigEndian<quint32>(crc, tail.data());
        return bytes.append(tail);
    }

    bool put(const char *data, qint64 length) {
        if (m_file.write(data, length) == length) {
            return true;
        }
        m_error = fileErrorText(QStringLiteral("Cannot write file"), m_file.fileName(), m_file.errorString());
        return false;
    }

    QFile m_file;
    QByteArray m_chunk;
    QByteArray m_head;
    QString m_error;
};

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
        return true;
    }();
    (void)started;
}

QString takeErrorText(const vips::VError &error) {
    vips_error_clear();
    return QString::fromUtf8(error.what()).trimmed();
}

std::optional<VImage> open(const QString &path, VipsAccess access) {
    ensureStarted();
    {
        // The system's own reason for a missing or unreadable file, rather than the codec's.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw PlatformError(fileErrorText(QStringLiteral("Cannot open file"), path, file.errorString()));
        }
    }
    try {
        vips::VSource source = vips::VSource::new_from_file(vipsFileName(path).constData());
        const char *loader = vips_foreign_find_load_source(source.get_source());
        if (!loader || !isAccepted(loader)) {
            vips_error_clear();
            return std::nullopt;
        }
        return VImage::new_from_source(source, "", VImage::option()->set("access", access));
    } catch (const vips::VError &error) {
        // A header the decoder cannot make sense of: no image.
        takeErrorText(error);
        return std::nullopt;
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
    if (exif.size() < 8 || !isTiffHeader(exif)) {
        return {};
    }
    QByteArray result = exif;
    uchar *bytes = reinterpret_cast<uchar *>(result.data());
    const bool little = exif.startsWith("II");
    const auto read16 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint16>(bytes + at) : qFromBigEndian<quint16>(bytes + at);
    };
    const auto read32 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint32>(bytes + at) : qFromBigEndian<quint32>(bytes + at);
    };
    const auto write16 = [&](qsizetype at, quint16 value) {
        little ? qToLittleEndian<quint16>(value, bytes + at) : qToBigEndian<quint16>(value, bytes + at);
    };

    constexpr quint16 orientationTag = 0x0112;
    constexpr qsizetype entrySize = 12;
    const qsizetype directory = read32(4);
    if (directory < 8 || directory + 2 > result.size()) {
        return {};
    }
    const quint16 count = read16(directory);
    const qsizetype entries = directory + 2;
    // The directory ends with the 4-byte offset of the next one, when the data holds it.
    const qsizetype end = qMin<qsizetype>(entries + count * entrySize + 4, result.size());
    if (entries + count * entrySize > result.size()) {
        return {};
    }
    for (quint16 index = 0; index < count; ++index) {
        const qsizetype entry = entries + index * entrySize;
        if (read16(entry) != orientationTag) {
            continue;
        }
        // Close the gap; the 12 bytes this frees at the end stay unused.
        std::memmove(bytes + entry, bytes + entry + entrySize, size_t(end - entry - entrySize));
        std::memset(bytes + end - entrySize, 0, entrySize);
        write16(directory, quint16(count - 1));
        break;
    }
    return result;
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
        failure = sink.error().isEmpty() ? codecText : sink.error();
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
