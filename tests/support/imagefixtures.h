// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/files.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// The tests' picture files, all small and made at run time: what is drawn, how it is encoded
// (by Qt's writers as an editor saves, or by libvips as a camera or the engine writes, with
// EXIF), and the damaged files users meet.
namespace fixtures {

// What is drawn.

// One colour all over.
QImage flat(QSize size, QColor colour = QColor(90, 120, 150));
// Dark grey, with a red block in the top-left corner and a green block in the top-right one,
// a quarter of the shorter side wide, so a test can tell how the picture was turned.
QImage marked(QSize size);
// Red top-left, green top-right, blue bottom-left, white bottom-right.
QImage quadrants(QSize size);
// A light sky over a dark ground, so halves are told apart.
QImage skyOverGround(QSize size = QSize(160, 120));
// Soft colours changing across the picture, well inside the range, like an everyday photo.
QImage softGradient(QSize size);

// How it is encoded.

// Qt's writer for the format ("PNG", "JPEG", "WEBP"), which keeps the picture's own pixel
// format (grey, palette, 16-bit, alpha); quality as QImage::save takes it.
QByteArray encoded(const QImage &picture, const char *format = "PNG", int quality = -1);

// libvips' writer for the suffix, with its save options: ".png", ".png[interlace]",
// ".jpg[Q=95]", ".webp"; 8-bit grey, RGB or RGBA, as the picture has. The EXIF orientation and
// artist are written where the format keeps them; orientation 0 writes no orientation entry.
QByteArray encodedByVips(const QImage &picture, const char *suffix = ".png", int orientation = 0,
                         const QString &artist = {});

// Colour profile and camera EXIF data.

// libvips' built-in Display P3 profile (ICC v4, RGB).
QByteArray displayP3Profile();
// The picture by libvips' writer for the suffix (as encodedByVips), carrying the ICC profile
// (none when empty) and, with camera set, EXIF data with make "Corvane", model "Testcam",
// date "2024:05:06 07:08:09" and the orientation given (0 writes no orientation entry).
QByteArray encodedWithMetadata(const QImage &picture, const char *suffix, const QByteArray &iccProfile,
                               bool camera, int orientation = 0);

// A PNG's chunks in file order up to IEND, as type and data; CRCs are not checked.
struct PngChunk {
    QByteArray type;
    QByteArray data;
};
QList<PngChunk> pngChunks(const QByteArray &png);
// The data of every chunk of that type, in file order.
QList<QByteArray> chunksOfType(const QByteArray &png, const char *type);
// One PNG chunk with its length and CRC.
QByteArray pngChunkBytes(const char *type, const QByteArray &data);

// Files. Each returns its path, or an empty text when it could not be written.

// The picture by Qt's writer for the path's suffix.
QString writeImage(const QString &path, const QImage &picture);
// A picture as users add them: sky over ground.
QString writePicture(const QString &path, QSize size = QSize(160, 120));
// A flat PNG named `name` in the folder.
QString png(const QDir &dir, const QString &name, QSize size = QSize(12, 8));
// The marked picture by libvips: a JPEG at quality 95 with the EXIF given, or a PNG.
QString writeMarkedJpeg(const QString &path, QSize size, int orientation = 0, const QString &artist = {});
QString writeMarkedPng(const QString &path, QSize size);
// A grey ramp (white past its first 255 columns) saved with little compression, made a strip at
// a time: a picture too large to decode whole is written without ever being held.
QString writeLargePng(const QString &path, QSize size);

// Damage.

// A gradient with a pattern, so every row has data of its own, by libvips' writer for the
// suffix: damage anywhere in the file changes pixels.
QByteArray patterned(QSize size, const char *suffix);

struct DamagedSample {
    const char *name;
    QByteArray bytes;
    // libjpeg lost part of the scan but only warned: refused where the upscale's decoders
    // work; the screens' thumbnails fail on truncation and corrupt data only.
    bool onlyWarned = false;
};
// Files with damage of the kinds that reach users (a download or copy cut short, a flipped
// byte): they must be refused wherever the app decodes a user's file.
QList<DamagedSample> damagedSamples();
// Files with blemishes that lose no pixel; they must still be taken.
QList<DamagedSample> harmlessSamples();

// A tiny grey 4 x 4 PNG whose eXIf chunk says the first image directory lies at `offset`: an
// offset near 0xFFFFFFFF wraps around in 32-bit arithmetic and points before the data.
QByteArray pngWithExifOffset(quint32 offset);

} // namespace fixtures
