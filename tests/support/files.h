// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Writes the bytes, making the folders on the way; the path, or an empty text when the file
// could not be written, so a fixture that failed shows at the test's next step.
inline QString writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return QString();
    }
    return path;
}

inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifndef Q_OS_WIN
#include <cstdio>

// A file whose name is raw bytes that are not UTF-8, as in old archives: `source` renamed to
// folder/<rawName>, and removed with the object (a QTemporaryDir cannot remove what Qt cannot
// name). path() is the name as Qt decodes it, with the bad bytes replaced.
class RawNamedFile {
public:
    RawNamedFile(const QString &source, const QByteArray &rawName)
        : m_raw(QFile::encodeName(QFileInfo(source).absolutePath()) + '/' + rawName) {
        m_renamed = std::rename(QFile::encodeName(source).constData(), m_raw.constData()) == 0;
    }
    ~RawNamedFile() { std::remove(m_raw.constData()); }
    RawNamedFile(const RawNamedFile &) = delete;
    RawNamedFile &operator=(const RawNamedFile &) = delete;

    bool exists() const { return m_renamed; }
    QString path() const { return QFile::decodeName(m_raw); }

private:
    QByteArray m_raw;
    bool m_renamed = false;
};
#endif
