#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The PNG readers take a path: each input is written to one file per target and process,
// removed when the process ends.
class InputFile {
public:
    explicit InputFile(const char *target)
        : m_path(QDir::temp().filePath(QStringLiteral("corvane-%1-%2.png")
                                           .arg(QLatin1String(target))
                                           .arg(QCoreApplication::applicationPid()))) {}
    ~InputFile() { QFile::remove(m_path); }
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

inline bool writeInput(const QString &path, const uint8_t *data, size_t size) {
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}
