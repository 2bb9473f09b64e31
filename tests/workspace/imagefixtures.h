#pragma once

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

// Small images written at run time.
namespace fixtures {

inline QByteArray encoded(QSize size, const char *format, QColor colour = QColor(90, 120, 150)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A JPEG stored as `stored` whose EXIF orientation (6) asks to turn it a quarter clockwise.
inline QByteArray rotatedJpeg(QSize stored) {
    QByteArray jpeg = encoded(stored, "JPEG");
    QByteArray tiff("II*\0\x08\0\0\0", 8); // little-endian, first IFD at 8
    tiff += QByteArray("\x01\x00", 2);     // one entry:
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00", 12); // Orientation = 6
    tiff += QByteArray(4, '\0');                                                // no next IFD
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(exif.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    jpeg.insert(2, segment + exif); // right after the start-of-image marker
    return jpeg;
}

inline QString write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

inline QString png(const QDir &dir, const QString &name, QSize size = QSize(12, 8)) {
    return write(dir.filePath(name), encoded(size, "PNG"));
}

} // namespace fixtures
