// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/pngfilesink.h"

#include "platform/fileops.h"

#include <QtEndian>

#include <zlib.h>

// Passes the encoder's bytes to the file and slips one eXIf chunk in behind the PNG header. With
// EXIF data, write() holds bytes in m_head until the header is complete, then writes header, chunk
// and remainder and empties both buffers; from then on, or without EXIF data, bytes go straight
// through. open() must come before the first write() and finish() after the last.
PngFileSink::PngFileSink(const QString &path, const QByteArray &exif) : m_file(path) {
    if (!exif.isEmpty()) {
        m_chunk = chunk("eXIf", exif);
    }
}

qint64 PngFileSink::write(const char *data, qint64 length) {
    if (!m_error.isEmpty()) {
        return -1;
    }
    if (m_chunk.isEmpty()) {
        return put(data, length) ? length : -1;
    }
    // The signature (8 bytes) and the header chunk (25 bytes) come first in every PNG.
    constexpr qsizetype headerEnd = 33;
    // Held bytes are reported as written: calls of 8 and 25 bytes return 8 and 25, but only the
    // second reaches the file.
    m_head.append(data, length);
    if (m_head.size() < headerEnd) {
        return length;
    }
    // The type sits at offset 12, after the signature and the 4-byte length. Without IHDR there,
    // the bytes go out unchanged and the chunk is dropped.
    const bool ok = m_head.mid(12, 4) == "IHDR"
                        ? put(m_head.constData(), headerEnd) && put(m_chunk.constData(), m_chunk.size()) &&
                              put(m_head.constData() + headerEnd, m_head.size() - headerEnd)
                        : put(m_head.constData(), m_head.size());
    m_chunk.clear();
    m_head.clear();
    return ok ? length : -1;
}

bool PngFileSink::finish() {
    return m_head.isEmpty() || put(m_head.constData(), m_head.size());
}

QByteArray PngFileSink::chunk(const char *type, const QByteArray &data) {
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(data.size()), bytes.data());
    bytes.append(type, 4).append(data);
    const auto crc =
        quint32(::crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()) + 4, uInt(bytes.size() - 4)));
    QByteArray tail(4, Qt::Uninitialized);
    qToBigEndian<quint32>(crc, tail.data());
    return bytes.append(tail);
}

bool PngFileSink::put(const char *data, qint64 length) {
    if (m_file.write(data, length) == length) {
        return true;
    }
    // Once set, this makes every later write() return -1.
    m_error = fileErrorText(QStringLiteral("Cannot write file"), m_file.fileName(), m_file.errorString());
    return false;
}
