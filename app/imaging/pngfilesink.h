// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Receives the encoder's bytes and writes them to the file, putting the eXIf chunk right after
// the header chunk: libvips would otherwise rebuild the EXIF data itself and always give it an
// orientation entry. Used by ImageCodec::writePng only.
class PngFileSink {
public:
    PngFileSink(const QString &path, const QByteArray &exif);

    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    QFile &file() { return m_file; }
    const QString &error() const { return m_error; }

    // The encoder's next bytes; -1 once writing failed (see error()).
    qint64 write(const char *data, qint64 length);

    // Called once the encoder is done: anything still held back goes out as it is.
    bool finish();

private:
    static QByteArray chunk(const char *type, const QByteArray &data);
    bool put(const char *data, qint64 length);

    QFile m_file;
    QByteArray m_chunk;
    QByteArray m_head;
    QString m_error;
};
