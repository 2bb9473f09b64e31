// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/pngchunks.h"

#include "platform/errors.h"

#include <QIODevice>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace PngChunks {

namespace {

// Passes a PNG on as a stream of chunks, swapping its colour and EXIF chunks for others, or only
// checks it. Copier::copy does both jobs in one forward pass: it tests each chunk's length, type,
// place and CRC and writes the kept ones byte for byte, so no pixel is decoded. Right behind the
// header chunk it inserts the new profile and EXIF data, which carriable has filtered by colour
// type and chunk has framed. copyWithMetadata gives the copier an output; checkWhole gives it none
// and asks for the size afterwards. Failures surface as PlatformError.
const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
// The most chunk data held at once, so a huge chunk costs no more memory than 64 KiB.
constexpr qint64 pieceSize = 1 << 16;
// Enough of a text chunk to hold its keyword (1 to 79 bytes) and the NUL after it.
constexpr qint64 keywordSpan = 80;
constexpr int iccHeaderSize = 128;

// Chunks that say how to read the colours, or hold EXIF data: the source's copies replace them.
bool isColourOrExifChunk(const char *type) {
    for (const char *replaced : {"iCCP", "sRGB", "gAMA", "cHRM", "cICP", "eXIf"}) {
        if (std::memcmp(type, replaced, 4) == 0) {
            return true;
        }
    }
    return false;
}

// ImageMagick and exiftool keep profiles as text chunks under these keywords.
bool isRawProfileText(const char *type, const QByteArray &head) {
    if (std::memcmp(type, "tEXt", 4) != 0 && std::memcmp(type, "zTXt", 4) != 0 &&
        std::memcmp(type, "iTXt", 4) != 0) {
        return false;
    }
    // Without a NUL in the head, indexOf gives -1 and left(-1) is empty, so the chunk matches no
    // keyword and is kept.
    const QByteArray keyword = head.left(head.indexOf('\0'));
    for (const char *raw :
         {"Raw profile type exif", "Raw profile type APP1", "Raw profile type icc", "Raw profile type icm"}) {
        if (keyword == raw) {
            return true;
        }
    }
    return false;
}

// The bridge's form of a file error (fileErrorText); the fuzz build has no file operations.
QString errorText(const QString &what, const QString &path, const QString &reason) {
    return QStringLiteral("%1, path = '%2' (%3)").arg(what, path, reason);
}

bool isChunkType(const char *type) {
    return std::all_of(type, type + 4,
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

QByteArray iccpData(const QByteArray &profile) {
    // Name, NUL, compression method 0 (zlib), then the compressed profile.
    QByteArray data("ICC profile\0\0", 13);
    // compressBound gives the worst case for the buffer; compress2 then overwrites
    // compressedLength with the size really used, and only that much is appended.
    uLongf compressedLength = compressBound(uLong(profile.size()));
    QByteArray compressed(qsizetype(compressedLength), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(compressed.data()), &compressedLength,
                  reinterpret_cast<const Bytef *>(profile.constData()), uLong(profile.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        return {};
    }
    return data.append(compressed.constData(), qsizetype(compressedLength));
}

// Reads a PNG chunk by chunk, checking each, and writes what it keeps to `out`; without an
// `out` it only checks.
class Copier {
public:
    Copier(QIODevice &in, const QString &inName, QIODevice *out, const QString &outName)
        : m_in(in), m_inName(inName), m_out(out), m_outName(outName) {}

    [[noreturn]] void invalid(const QString &reason) const {
        throw PlatformError(errorText(QStringLiteral("Invalid image data"), m_inName, reason));
    }

    // Exactly length bytes, or the file is cut short.
    QByteArray read(qint64 length) {
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        qint64 done = 0;
        // A device may hand over fewer bytes than asked for, so this repeats until the count is
        // full. A length of 0 reads nothing and gives an empty array.
        while (done < length) {
            const qint64 got = m_in.read(bytes.data() + done, length - done);
            if (got < 0) {
                throw PlatformError(
                    errorText(QStringLiteral("Cannot read file"), m_inName, m_in.errorString()));
            }
            if (got == 0) {
                invalid(QStringLiteral("the PNG is cut short"));
            }
            done += got;
        }
        return bytes;
    }

    // Does nothing without an output, and treats a short write as a failure.
    void write(const QByteArray &bytes) {
        if (m_out && m_out->write(bytes) != bytes.size()) {
            throw PlatformError(
                errorText(QStringLiteral("Cannot write file"), m_outName, m_out->errorString()));
        }
    }

    // The width and height of the header chunk, once copy() has read it.
    QSize size() const { return m_size; }

    void copy(const Metadata &metadata) {
        if (read(signature.size()) != signature) {
            invalid(QStringLiteral("not a PNG image"));
        }
        write(signature);
        bool first = true;
        bool imageData = false;
        for (;;) {
            // Tested between chunks, so a file that stops exactly on a chunk border gets this
            // message, while one that stops inside a chunk fails in read.
            if (m_in.atEnd()) {
                invalid(QStringLiteral("the PNG has no end chunk"));
            }
            const QByteArray header = read(8);
            const qint64 length = qFromBigEndian<quint32>(header.constData());
            const char *type = header.constData() + 4;
            if (length > maxChunkLength) {
                invalid(QStringLiteral("a chunk is longer than PNG allows"));
            }
            if (!isChunkType(type)) {
                invalid(QStringLiteral("a chunk has an invalid type"));
            }
            const bool isHeader = std::memcmp(type, "IHDR", 4) == 0;
            // Both flags must agree: this refuses another chunk in first place as well as a second
            // IHDR later on. The fixed length of 13 is what lets the header fields below be read
            // by offset.
            if (first != isHeader || (isHeader && length != 13)) {
                invalid(QStringLiteral("the PNG does not begin with its header chunk"));
            }
            first = false;
            const bool end = std::memcmp(type, "IEND", 4) == 0;
            if (end && length != 0) {
                invalid(QStringLiteral("the end chunk is not empty"));
            }
            imageData = imageData || std::memcmp(type, "IDAT", 4) == 0;
            if (end && !imageData) {
                invalid(QStringLiteral("the PNG has no image data"));
            }

            const QByteArray head = read(std::min(length, isHeader ? length : keywordSpan));
            // Decided before anything of the chunk is written, since its length and type go out
            // first. The old colour and EXIF chunks are dropped even when metadata brings nothing
            // to replace them.
            const bool keep = !isColourOrExifChunk(type) && !isRawProfileText(type, head);
            uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
            crc = crc32(crc, reinterpret_cast<const Bytef *>(head.constData()), uInt(head.size()));
            if (keep) {
                write(header);
                write(head);
            }
            // The rest follows in pieces: a chunk of 100000 bytes is read as 80, 65536 and 34384.
            // Dropped chunks are read through too, both to reach the next chunk and to check their
            // CRC.
            for (qint64 left = length - head.size(); left > 0;) {
                const QByteArray piece = read(std::min(left, pieceSize));
                crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.constData()), uInt(piece.size()));
                if (keep) {
                    write(piece);
                }
                left -= piece.size();
            }
            const QByteArray stored = read(4);
            // The CRC covers type and data but not the length. It comes last, so a damaged chunk
            // that is kept has already reached the output when this throws.
            if (qFromBigEndian<quint32>(stored.constData()) != quint32(crc)) {
                invalid(QStringLiteral("a chunk fails its CRC check"));
            }
            if (keep) {
                write(stored);
            }
            if (isHeader) {
                // Width and height are unsigned 32-bit fields; larger values are capped at INT_MAX
                // rather than turning negative in QSize.
                m_size =
                    QSize(int(std::min<quint32>(qFromBigEndian<quint32>(head.constData()), INT_MAX)),
                          int(std::min<quint32>(qFromBigEndian<quint32>(head.constData() + 4), INT_MAX)));
                // Before PLTE and the image data, where both chunks must come.
                const Metadata carried = carriable(metadata, quint8(head.at(9)));
                if (!carried.iccProfile.isEmpty()) {
                    const QByteArray data = iccpData(carried.iccProfile);
                    // Empty means the compression failed: the profile is then left out and the
                    // copy goes on.
                    if (!data.isEmpty()) {
                        write(chunk("iCCP", data));
                    }
                }
                if (!carried.exif.isEmpty()) {
                    write(chunk("eXIf", carried.exif));
                }
            }
            if (end) {
                // Bytes behind the end chunk are neither read nor copied.
                return;
            }
        }
    }

private:
    QIODevice &m_in;
    const QString &m_inName;
    QIODevice *m_out;
    const QString &m_outName;
    QSize m_size;
};

} // namespace

Metadata carriable(const Metadata &metadata, quint8 colourType) {
    Metadata carried;
    const QByteArray &profile = metadata.iccProfile;
    // The size test comes first, as the fields read below lie within those 128 bytes. The length a
    // profile declares in its first four bytes must equal its real size, or it is not carried.
    if (profile.size() >= iccHeaderSize && profile.size() <= maxIccProfile &&
        qFromBigEndian<quint32>(profile.constData()) == quint32(profile.size()) &&
        profile.mid(36, 4) == "acsp") {
        const QByteArray space = profile.mid(16, 4);
        const bool grey = colourType == 0 || colourType == 4;
        // Colour types 0 and 4 are grey and need a grey profile; the others, palette images
        // included, need an RGB one. A mismatched profile is dropped, but the EXIF data is still
        // considered.
        if (space == (grey ? "GRAY" : "RGB ")) {
            carried.iccProfile = profile;
        }
    }
    if (metadata.exif.size() <= maxExif) {
        carried.exif = metadata.exif;
    }
    return carried;
}

// Reading starts at the current position of in, which must be the PNG signature. When this throws,
// out may already hold part of the copy, which the caller must discard.
void copyWithMetadata(QIODevice &in, const QString &inName, QIODevice &out, const QString &outName,
                      const Metadata &metadata) {
    Copier(in, inName, &out, outName).copy(metadata);
}

// Image data is checked by CRC only and not inflated, so this finds cut or altered files without
// judging the pixels.
QSize checkWhole(QIODevice &in, const QString &inName) {
    Copier checker(in, inName, nullptr, QString());
    checker.copy(Metadata());
    return checker.size();
}

// Lays out length, type, data and CRC, so empty data gives 12 bytes. type must point to at least
// four characters. The length counts the data alone, and the CRC starts at offset 4 to leave the
// length out, matching what copy verifies.
QByteArray chunk(const char *type, const QByteArray &data) {
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(data.size()), bytes.data());
    bytes.append(type, 4).append(data);
    const auto crc =
        quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()) + 4, uInt(bytes.size() - 4)));
    QByteArray tail(4, Qt::Uninitialized);
    qToBigEndian<quint32>(crc, tail.data());
    return bytes.append(tail);
}

} // namespace PngChunks
