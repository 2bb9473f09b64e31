// SPDX-License-Identifier: GPL-3.0-or-later
#include "credits/rewardstore.h"

#include "platform/background.h"
#include "platform/errors.h"
#include "platform/preferencesstore.h"
#include "platform/standarddirectories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

// dayKey and decode touch no storage: they live in rewardstate.cpp, so that the fuzz build of
// the record's reader needs no platform layer.

namespace {

QString fileError(const QString &what, const QString &path, const QString &reason) {
    return QStringLiteral("%1, path = '%2' (%3)").arg(what, path, reason);
}

// The backup file's text, or none when there is no file. Anything that keeps us from reading
// it whole as UTF-8 is a failure, so a file we cannot make sense of is never overwritten.
std::optional<QString> readBackup(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    // A folder or a pipe under that name would fail or block the read.
    if (!info.isFile()) {
        throw PlatformError(
            fileError(QStringLiteral("Cannot read file"), path, QStringLiteral("not a file")));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw PlatformError(fileError(QStringLiteral("Cannot open file"), path, file.errorString()));
    }
    // Read one byte past the limit rather than trusting the size, which may change meanwhile.
    const QByteArray bytes = file.read(RewardStore::maxBackupBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        throw PlatformError(fileError(QStringLiteral("Cannot read file"), path, file.errorString()));
    }
    if (bytes.size() > RewardStore::maxBackupBytes) {
        throw Exception(fileError(QStringLiteral("Backup file too large"), path,
                                  QStringLiteral("over %1 bytes").arg(RewardStore::maxBackupBytes)));
    }
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        throw Exception(fileError(QStringLiteral("Backup file is not UTF-8 text"), path,
                                  QStringLiteral("invalid byte sequence")));
    }
    return text;
}

// Replaced whole through a temporary file that is flushed to disk before it takes the name, so
// a crash mid-write leaves the old record or the new one, never a cut-short one.
void writeBackup(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw PlatformError(fileError(QStringLiteral("Cannot write file"), path, file.errorString()));
    }
}

} // namespace

QCoro::Task<QString> RewardStore::backupFile() {
    const QString folder = StandardDirectories::instance().applicationSupport();
    // Without this check an empty answer would put the file in the working folder.
    if (folder.isEmpty()) {
        throw PlatformError(QStringLiteral("No application-support folder"));
    }
    co_return QDir::toNativeSeparators(QDir(folder).filePath(backupFileName));
}

QCoro::Task<RewardState> RewardStore::load() {
    std::shared_ptr<PreferencesStore> preferences = PreferencesStore::instance();
    auto readEntry = [preferences] {
        return preferences->readText(preferencesKey);
    };
    const std::optional<QString> entry = co_await runInBackground(std::move(readEntry));
    std::optional<RewardState> state = entry ? decode(*entry) : std::nullopt;
    if (!state) {
        const QString path = co_await backupFile();
        auto readFile = [path] {
            return readBackup(path);
        };
        const std::optional<QString> backup = co_await runInBackground(std::move(readFile));
        state = backup ? decode(*backup) : std::nullopt;
    }
    if (!state) {
        state = RewardState::initial();
    }
    co_await save(*state);
    co_return *state;
}

QCoro::Task<> RewardStore::save(RewardState state) {
    const QString text = state.toStoredText();
    std::shared_ptr<PreferencesStore> preferences = PreferencesStore::instance();
    auto writeEntry = [preferences, text] {
        preferences->writeText(preferencesKey, text);
    };
    co_await runInBackground(std::move(writeEntry));
    const QString path = co_await backupFile();
    auto writeFile = [path, bytes = text.toUtf8()] {
        writeBackup(path, bytes);
    };
    co_await runInBackground(std::move(writeFile));
}
