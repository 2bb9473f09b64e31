#pragma once

#include "imaging/vips.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>

// Image files with damage of the kinds that reach users (a download or copy cut short, a flipped
// byte), made from valid files at run time, and files with blemishes that lose nothing.
namespace damaged {

struct Sample {
    const char *name;
    QByteArray bytes;
    // libjpeg lost part of the scan but only warned: refused where the upscale's decoders
    // work; the screens' thumbnails fail on truncation and corrupt data only.
    bool onlyWarned = false;
};

// A gradient with a pattern, so every row has data of its own; width x height RGB.
inline QByteArray encoded(int width, int height, const char *suffix) {
    if (VIPS_INIT("corvane-tests") != 0) {
        return {};
    }
    vips::VImage x = vips::VImage::xyz(width, height);
    vips::VImage pattern = ((x.extract_band(0) * 3 + x.extract_band(1) * 5) % 256);
    vips::VImage image =
        pattern.bandjoin({x.extract_band(1) % 256, (x.extract_band(0) ^ x.extract_band(1)) % 256})
            .cast(VIPS_FORMAT_UCHAR);
    void *buffer = nullptr;
    size_t size = 0;
    image.write_to_buffer(suffix, &buffer, &size);
    QByteArray bytes(static_cast<const char *>(buffer), qsizetype(size));
    g_free(buffer);
    return bytes;
}

// The CRC-32 that PNG chunks carry, bit by bit: fast enough for a test's few kilobytes.
inline quint32 crc32Of(const char *data, qsizetype length) {
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The offset of the first chunk of the type, at its length field; -1 without one.
inline qsizetype pngChunk(const QByteArray &png, const char *type) {
    qsizetype at = 8;
    while (at + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == type) {
            return at;
        }
        at += 12 + qsizetype(length);
    }
    return -1;
}

// One byte of the first image data chunk changed: in the middle of the data with the chunk's
// CRC left stale, or in the compressed stream's header with the CRC made to match, so only
// inflating the data shows the damage.
inline QByteArray flippedIdatByte(const QByteArray &png, bool crcMatches) {
    QByteArray bytes = png;
    const qsizetype chunk = pngChunk(bytes, "IDAT");
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + chunk);
    const qsizetype at = chunk + 8 + (crcMatches ? 1 : length / 2);
    bytes[at] = char(bytes[at] ^ 0x01);
    if (crcMatches) {
        qToBigEndian<quint32>(crc32Of(bytes.constData() + chunk + 4, length + 4),
                              bytes.data() + chunk + 8 + length);
    }
    return bytes;
}

// A restart of the markers in the middle of the scan data: libjpeg warns "premature end of data
// segment" and paints the rest grey.
inline QByteArray jpegWithMarkerInScan(const QByteArray &jpeg) {
    QByteArray bytes = jpeg;
    bytes[jpeg.size() / 2] = char(0xFF);
    bytes[jpeg.size() / 2 + 1] = char(0xD9);
    return bytes;
}

// A PNG chunk: length, type, data, CRC.
inline QByteArray pngChunkOf(const char *type, const QByteArray &data) {
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk.append(type, 4).append(data);
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32Of(chunk.constData() + 4, chunk.size() - 4), crc.data());
    return chunk + crc;
}

// A tiny grey 4 x 4 PNG whose eXIf chunk says the first image directory lies at `offset`: an
// offset near 0xFFFFFFFF wraps around in 32-bit arithmetic and points before the data.
inline QByteArray pngWithExifOffset(quint32 offset) {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(4, header.data());
    qToBigEndian<quint32>(4, header.data() + 4);
    header[8] = 8; // bit depth; colour type 0 (grey), no interlace
    QByteArray exif("MM\0*", 4);
    exif.append(4, '\0');
    qToBigEndian<quint32>(offset, exif.data() + 4);
    exif.append(QByteArray("\0\x01\x01\x12\0\x03", 6)); // one entry: orientation, SHORT
    QByteArray rows;
    for (int y = 0; y < 4; ++y) {
        rows.append('\0').append(4, char(0x80)); // filter "none", four grey pixels
    }
    const QByteArray data = qCompress(rows).mid(4); // a zlib stream without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunkOf("IHDR", header) + pngChunkOf("eXIf", exif) +
           pngChunkOf("IDAT", data) + pngChunkOf("IEND", {});
}

// Files that must be refused wherever the app decodes a user's file.
inline QList<Sample> damagedSamples() {
    const QByteArray jpeg = encoded(320, 240, ".jpg[Q=90]");
    const QByteArray png = encoded(320, 240, ".png");
    const QByteArray webp = encoded(320, 240, ".webp");
    const QByteArray largeJpeg = encoded(7000, 5000, ".jpg[Q=80]");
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

// Files with blemishes that lose no pixel; they must still be taken.
inline QList<Sample> harmlessSamples() {
    const QByteArray jpeg = encoded(64, 48, ".jpg");
    const QByteArray png = encoded(64, 48, ".png");
    // Stray bytes before the Huffman table: libjpeg warns "extraneous bytes before marker".
    const qsizetype table = jpeg.indexOf(QByteArray("\xFF\xC4", 2));
    QByteArray stray = jpeg;
    stray.insert(table, QByteArray("\x01\x02\x03", 3));
    return {
        {"JPEG with extraneous bytes", stray},
        {"JPEG with trailing bytes", jpeg + "trailing"},
        {"PNG with trailing bytes", png + "trailing"},
        {"PNG without its end chunk", png.left(png.size() - 12)},
        {"1 x 1 JPEG", encoded(1, 1, ".jpg")},
        {"3 x 2 WebP", encoded(3, 2, ".webp")},
    };
}

} // namespace damaged
