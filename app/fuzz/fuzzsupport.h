// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The PNG readers take a path: each input is written to one file per target and process,
// created new under a random name in the temporary folder (never through a name someone else
// made) and removed when the process ends.
class InputFile {
public:
    explicit InputFile(const char *target)
        : m_file(QDir::temp().filePath(QStringLiteral("corvane-%1-XXXXXX.png").arg(QLatin1String(target)))) {
        if (!m_file.open()) {
            std::abort();
        }
    }
    QString path() const { return m_file.fileName(); }

    // Replaces the file's content with the input.
    bool write(const uint8_t *data, size_t size) {
        return m_file.resize(0) && m_file.seek(0) &&
               m_file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size) &&
               m_file.flush();
    }

private:
    QTemporaryFile m_file;
};
