// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class QIODevice;

// Adding a source's colour profile and EXIF data to a finished PNG without touching its pixels:
// the PNG's chunks are copied one by one, in pieces, and the image data is never decoded. The
// PNG comes from the engine, a separate program, so its bytes are outside input like any other:
// every length is checked in 64-bit arithmetic, every CRC is verified, and a file cut short or
// without its end chunk is an error. Memory stays at one piece of a chunk plus the metadata.
namespace PngChunks {

// Larger profiles or EXIF blocks are not carried (the result is still written, without them):
// real profiles are a few kilobytes (big CMYK tables about 1 MB) and JPEG's APP1 segment, where
// cameras put EXIF, holds at most 64 KB. The bounds keep a hostile source from making the result
// huge or the copy slow.
constexpr qsizetype maxIccProfile = 16 * 1024 * 1024;
constexpr qsizetype maxExif = 64 * 1024;
// PNG's own limit for a chunk's length.
constexpr qint64 maxChunkLength = 0x7FFFFFFF;

// What the result carries of its source. Either part may be empty.
struct Metadata {
    QByteArray iccProfile;
    QByteArray exif; // TIFF layout, as eXIf holds it

    bool isEmpty() const { return iccProfile.isEmpty() && exif.isEmpty(); }
};

// The profile and EXIF data as they go out: each dropped (empty) when over its bound, the profile
// also when it is no ICC profile (its header's size, signature) or describes another colour space
// than the PNG's colour type (an RGB profile on a grey PNG, a CMYK profile on any), since viewers
// would misread the pixels or refuse the chunk. colourType is the IHDR's colour type byte.
Metadata carriable(const Metadata &metadata, quint8 colourType);

// Copies the PNG read from `in` to `out`: the signature and header chunk, then an iCCP chunk
// with the profile and an eXIf chunk with the EXIF data (as carriable() leaves them), then every
// other chunk unchanged up to and including IEND. The PNG's own colour description (iCCP, sRGB,
// gAMA, cHRM, cICP) and EXIF copies (eXIf, and the text chunks that hold raw profiles) are left
// out, so the result has exactly the metadata given and one chunk of each. Bytes after IEND are
// not copied. Throws PlatformError naming inName for a PNG that is invalid, damaged or cut short,
// and naming outName when writing fails.
void copyWithMetadata(QIODevice &in, const QString &inName, QIODevice &out, const QString &outName,
                      const Metadata &metadata);

// Reads the whole PNG from `in` with the same checks as copyWithMetadata: every chunk's length
// and CRC, the header first, image data, and the end chunk; bytes after it are not read.
// Returns the width and height its header gives. Throws PlatformError naming inName for a PNG
// that is invalid, damaged or cut short.
QSize checkWhole(QIODevice &in, const QString &inName);

// One chunk as the PNG holds it: length, type, data and the CRC over type and data.
QByteArray chunk(const char *type, const QByteArray &data);

} // namespace PngChunks
