// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/imagefixtures.h"

#include "imaging/vips.h"

#include <QBuffer>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <functional>

namespace fixtures {

namespace {

// The fixtures start libvips themselves and leave its settings (the operation cache among them)
// to the app's code, whose handling of them the tests check.
bool vipsStarted() {
    // The static runs VIPS_INIT on the first call and keeps the outcome for the whole process.
    // After a failed start each fixture that asks here returns an empty result instead of calling
    // libvips.
    static const bool started = VIPS_INIT("corvane-tests") == 0;
    return started;
}

QByteArray bufferOf(const vips::VImage &image, const char *suffix) {
    void *buffer = nullptr;
    size_t size = 0;
    // The suffix picks the writer and may carry save options in brackets. libvips allocates the
    // buffer, so the bytes are copied into the QByteArray before g_free releases it.
    image.write_to_buffer(suffix, &buffer, &size);
    QByteArray bytes(static_cast<const char *>(buffer), qsizetype(size));
    g_free(buffer);
    return bytes;
}

// The CRC-32 that PNG chunks carry, bit by bit: fast enough for a test's few kilobytes.
quint32 crc32Of(const char *data, qsizetype length) {
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The offset of the first chunk of the type, at its length field; -1 without one.
qsizetype pngChunk(const QByteArray &png, const char *type) {
    // The first chunk follows the 8-byte PNG signature. The loop needs 8 more bytes, for the
    // length and the type it reads.
    qsizetype at = 8;
    while (at + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == type) {
            return at;
        }
        // The 12 bytes are the length, type and CRC fields, which the stored length does not
        // count. A header chunk at 8 with 13 data bytes puts the next chunk at 8 + 12 + 13 = 33.
        at += 12 + qsizetype(length);
    }
    return -1;
}

// One byte of the first image data chunk changed: in the middle of the data with the chunk's
// CRC left stale, or in the compressed stream's header with the CRC made to match, so only
// inflating the data shows the damage.
QByteArray flippedIdatByte(const QByteArray &png, bool crcMatches) {
    QByteArray bytes = png;
    const qsizetype chunk = pngChunk(bytes, "IDAT");
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + chunk);
    // The data starts 8 bytes after the chunk. Its second byte belongs to the zlib header, whose
    // two bytes must form a multiple of 31, so flipping the lowest bit breaks that check. With a
    // length of 1000 the other case changes the byte at chunk + 508.
    const qsizetype at = chunk + 8 + (crcMatches ? 1 : length / 2);
    bytes[at] = char(bytes[at] ^ 0x01);
    if (crcMatches) {
        // The CRC covers the type and the data but not the length field, and it is stored right
        // behind the data. It has to be computed after the flip, or it would still be the old one.
        qToBigEndian<quint32>(crc32Of(bytes.constData() + chunk + 4, length + 4),
                              bytes.data() + chunk + 8 + length);
    }
    return bytes;
}

// A restart of the markers in the middle of the scan data: libjpeg warns "premature end of data
// segment" and paints the rest grey.
QByteArray jpegWithMarkerInScan(const QByteArray &jpeg) {
    QByteArray bytes = jpeg;
    // 0xFF 0xD9 is JPEG's end-of-image marker. It overwrites two bytes, so the file keeps its size
    // and the rest of the scan lies behind an early end.
    bytes[jpeg.size() / 2] = char(0xFF);
    bytes[jpeg.size() / 2 + 1] = char(0xD9);
    return bytes;
}

// A PNG chunk: length, type, data, CRC.
QByteArray pngChunkOf(const char *type, const QByteArray &data) {
    QByteArray chunk(4, '\0');
    // The length counts the data alone, so an empty chunk stores 0 and takes 12 bytes in all.
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk.append(type, 4).append(data);
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32Of(chunk.constData() + 4, chunk.size() - 4), crc.data());
    return chunk + crc;
}

} // namespace

QImage flat(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage marked(QSize size) {
    QImage image = flat(size, QColor(40, 40, 40));
    // The division rounds down, so a 3 x 2 picture would get blocks of 0 pixels without the lower
    // limit of 1. A 160 x 120 picture gets blocks of 30.
    const int block = std::max(1, std::min(size.width(), size.height()) / 4);
    QPainter painter(&image);
    painter.fillRect(0, 0, block, block, QColor(255, 0, 0));
    painter.fillRect(size.width() - block, 0, block, block, QColor(0, 255, 0));
    return image;
}

QImage quadrants(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // The halves round down and the right and bottom parts take what is left: a width of 5 splits
    // into 2 and 3. A new QImage holds undefined pixels, so the four rectangles must cover it
    // fully.
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, size.width() - w, h, Qt::green);
    painter.fillRect(0, h, w, size.height() - h, Qt::blue);
    painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::white);
    return image;
}

QImage skyOverGround(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width(), size.height() / 2, QColor(120, 170, 230));
    // The ground takes the odd row: a height of 5 gives 2 rows of sky and 3 of ground, with no row
    // left unpainted.
    painter.fillRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2,
                     QColor(40, 70, 30));
    return image;
}

QImage softGradient(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Red stays within a byte up to x = 27 (252) and green up to y = 36 (254). Since qRgb
            // keeps the low 8 bits, a picture beyond 28 x 37 pixels would wrap around and show
            // hard edges.
            image.setPixel(x, y, qRgb(90 + 6 * x, 110 + 4 * y, 130));
        }
    }
    return image;
}

QByteArray encoded(const QImage &picture, const char *format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into `bytes`, and it has to be open before the image writer can
    // use it.
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format, quality);
    return bytes;
}

namespace {

// The shared path of encodedByVips and encodedWithMetadata: the pixels are brought to 8 bits and
// packed, handed to libvips, given their metadata and then encoded. `decorate` may be empty; it
// runs before the orientation and artist are set.
QByteArray encodedByVipsWith(const QImage &picture, const char *suffix, int orientation,
                             const QString &artist, const std::function<void(vips::VImage &)> &decorate) {
    if (!vipsStarted()) {
        return {};
    }
    // Only 8-bit grey stays at one band. Other formats, palette and 16-bit ones among them, become
    // RGBA when they have an alpha channel and RGB when not, and the band count below must match
    // that choice.
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    const QImage pixels = grey                        ? picture
                          : picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGBA8888)
                                                      : picture.convertToFormat(QImage::Format_RGB888);
    const int bands = grey ? 1 : picture.hasAlphaChannel() ? 4 : 3;
    // Qt pads each line to four bytes; libvips wants them packed.
    const qsizetype line = qsizetype(pixels.width()) * bands;
    QByteArray packed;
    packed.reserve(line * pixels.height());
    for (int y = 0; y < pixels.height(); ++y) {
        // Only the first `line` bytes of each row are taken: an RGB row 5 pixels wide holds 15
        // bytes of colour but occupies 16.
        packed.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), line);
    }
    // new_from_memory refers to the packed bytes without copying them, so `packed` must live until
    // bufferOf has encoded the image. The copy() gives the image a header of its own, on which
    // metadata can be set.
    vips::VImage image = vips::VImage::new_from_memory(packed.data(), size_t(packed.size()), pixels.width(),
                                                       pixels.height(), bands, VIPS_FORMAT_UCHAR)
                             .copy();
    if (decorate) {
        decorate(image);
    }
    if (orientation > 0) {
        // This sets the metadata entry and turns no pixels. It must come before bufferOf, because
        // libvips builds the EXIF block from these fields while saving.
        image.set(VIPS_META_ORIENTATION, orientation);
    }
    if (!artist.isEmpty()) {
        image.set("exif-ifd0-Artist", artist.toUtf8().constData());
    }
    return bufferOf(image, suffix);
}

} // namespace

QByteArray encodedByVips(const QImage &picture, const char *suffix, int orientation, const QString &artist) {
    return encodedByVipsWith(picture, suffix, orientation, artist, {});
}

QByteArray displayP3Profile() {
    if (!vipsStarted()) {
        return {};
    }
    VipsBlob *blob = nullptr;
    if (vips_profile_load("p3", &blob, nullptr) != 0) {
        // libvips keeps error texts in one shared buffer, so the message is dropped here to keep
        // it out of a later failure's text.
        vips_error_clear();
        return {};
    }
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    // The profile's memory belongs to the blob, so it is copied before the reference is given up.
    QByteArray profile(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return profile;
}

QByteArray encodedWithMetadata(const QImage &picture, const char *suffix, const QByteArray &iccProfile,
                               bool camera, int orientation) {
    // The lambda runs before encodedByVipsWith returns, so what it captures by reference is still
    // alive.
    return encodedByVipsWith(picture, suffix, orientation, {}, [&](vips::VImage &image) {
        if (!iccProfile.isEmpty()) {
            vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, iccProfile.constData(),
                                     size_t(iccProfile.size()));
        }
        if (camera) {
            image.set("exif-ifd0-Make", "Corvane");
            image.set("exif-ifd0-Model", "Testcam");
            image.set("exif-ifd0-DateTime", "2024:05:06 07:08:09");
        }
    });
}

QList<PngChunk> pngChunks(const QByteArray &png) {
    QList<PngChunk> chunks;
    qsizetype at = 8;
    // Bytes that do not start like a PNG give an empty list. 12 bytes are the smallest possible
    // chunk, one without data.
    while (png.startsWith("\x89PNG") && at + 12 <= png.size()) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        // A chunk that claims more than the file holds ends the list, and those before it are
        // kept. In a 100-byte file a chunk at 33 can have at most 55 data bytes.
        if (length > png.size() - at - 12) {
            break;
        }
        chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        // IEND is itself part of the list; bytes behind it are not read.
        if (chunks.last().type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    return chunks;
}

QList<QByteArray> chunksOfType(const QByteArray &png, const char *type) {
    QList<QByteArray> found;
    for (const PngChunk &chunk : pngChunks(png)) {
        if (chunk.type == type) {
            found << chunk.data;
        }
    }
    return found;
}

QByteArray pngChunkBytes(const char *type, const QByteArray &data) {
    return pngChunkOf(type, data);
}

QString writeImage(const QString &path, const QImage &picture) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return picture.save(path) ? path : QString();
}

QString writePicture(const QString &path, QSize size) {
    return writeImage(path, skyOverGround(size));
}

QString png(const QDir &dir, const QString &name, QSize size) {
    return writeFile(dir.filePath(name), encoded(flat(size), "PNG"));
}

QString writeMarkedJpeg(const QString &path, QSize size, int orientation, const QString &artist) {
    // The pixels are stored as drawn and the orientation is only a tag, so the blocks move to
    // other corners only in a reader that applies it.
    return writeFile(path, encodedByVips(marked(size), ".jpg[Q=95]", orientation, artist));
}

QString writeMarkedPng(const QString &path, QSize size) {
    return writeFile(path, encodedByVips(marked(size), ".png"));
}

QString writeLargePng(const QString &path, QSize size) {
    if (!vipsStarted()) {
        return QString();
    }
    // Band 0 of xyz is the column number. The cast clips at 255 instead of wrapping, and nothing
    // is computed until pngsave asks for pixels.
    vips::VImage ramp =
        vips::VImage::xyz(size.width(), size.height()).extract_band(0).cast(VIPS_FORMAT_UCHAR);
    // Three equal bands make an RGB file that looks grey.
    ramp = ramp.bandjoin({ramp, ramp});
    ramp.pngsave(QFile::encodeName(path).constData(), vips::VImage::option()->set("compression", 1));
    return path;
}

QByteArray patterned(QSize size, const char *suffix) {
    if (!vipsStarted()) {
        return {};
    }
    vips::VImage x = vips::VImage::xyz(size.width(), size.height());
    // At x = 100, y = 50 the bands are 550 % 256 = 38, 50 and 100 ^ 50 = 86. The remainders must
    // come before the cast, which would otherwise clip everything past 255 to one flat value.
    vips::VImage pattern = ((x.extract_band(0) * 3 + x.extract_band(1) * 5) % 256);
    vips::VImage image =
        pattern.bandjoin({x.extract_band(1) % 256, (x.extract_band(0) ^ x.extract_band(1)) % 256})
            .cast(VIPS_FORMAT_UCHAR);
    return bufferOf(image, suffix);
}

QList<DamagedSample> damagedSamples() {
    const QByteArray jpeg = patterned({320, 240}, ".jpg[Q=90]");
    const QByteArray png = patterned({320, 240}, ".png");
    const QByteArray webp = patterned({320, 240}, ".webp");
    // 7000 x 5000 is 35 million pixels, the size the sample's name refers to.
    const QByteArray largeJpeg = patterned({7000, 5000}, ".jpg[Q=80]");
    return {
        {"JPEG cut in half", jpeg.left(jpeg.size() / 2)},
        {"PNG cut in half", png.left(png.size() / 2)},
        {"WebP cut short", webp.left(webp.size() * 3 / 4)},
        {"PNG with a flipped data byte (CRC)", flippedIdatByte(png, false)},
        {"PNG with a flipped data byte (inflate)", flippedIdatByte(png, true)},
        {"JPEG with a marker in its scan", jpegWithMarkerInScan(jpeg), true},
        {"35 MP JPEG cut at two thirds", largeJpeg.left(largeJpeg.size() * 2 / 3)},
    };
}

QList<DamagedSample> harmlessSamples() {
    const QByteArray jpeg = patterned({64, 48}, ".jpg");
    const QByteArray png = patterned({64, 48}, ".png");
    // Stray bytes before the Huffman table: libjpeg warns "extraneous bytes before marker".
    const qsizetype table = jpeg.indexOf(QByteArray("\xFF\xC4", 2));
    QByteArray stray = jpeg;
    // The bytes go in front of the marker and hold no 0xFF, so none of them can be taken for the
    // start of a marker.
    stray.insert(table, QByteArray("\x01\x02\x03", 3));
    // IEND carries no data and is the last 12 bytes of the file, so cutting exactly those leaves
    // the image data whole.
    return {
        {"JPEG with extraneous bytes", stray},
        {"JPEG with trailing bytes", jpeg + "trailing"},
        {"PNG with trailing bytes", png + "trailing"},
        {"PNG without its end chunk", png.left(png.size() - 12)},
        {"1 x 1 JPEG", patterned({1, 1}, ".jpg")},
        {"3 x 2 WebP", patterned({3, 2}, ".webp")},
    };
}

QByteArray pngWithExifOffset(quint32 offset) {
    QByteArray header(13, '\0');
    // Width and height are the first two big-endian fields of the 13-byte header; the bytes not
    // set here stay 0.
    qToBigEndian<quint32>(4, header.data());
    qToBigEndian<quint32>(4, header.data() + 4);
    header[8] = 8; // bit depth; colour type 0 (grey), no interlace
    // "MM" announces big-endian TIFF data and is followed by the number 42, which is '*'. The
    // length is passed because the literal contains a zero byte.
    QByteArray exif("MM\0*", 4);
    exif.append(4, '\0');
    // The offset counts from the "MM". The directory really starts at 8, while 0xFFFFFFFE plus the
    // 2 bytes of an entry count wraps to 0 in 32 bits.
    qToBigEndian<quint32>(offset, exif.data() + 4);
    exif.append(QByteArray("\0\x01\x01\x12\0\x03", 6)); // one entry: orientation, SHORT
    // Each PNG row starts with its filter byte, so the four rows take 4 * (1 + 4) = 20 bytes
    // before compression.
    QByteArray rows;
    for (int y = 0; y < 4; ++y) {
        rows.append('\0').append(4, char(0x80)); // filter "none", four grey pixels
    }
    const QByteArray data = qCompress(rows).mid(4); // a zlib stream without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunkOf("IHDR", header) + pngChunkOf("eXIf", exif) +
           pngChunkOf("IDAT", data) + pngChunkOf("IEND", {});
}

} // namespace fixtures
