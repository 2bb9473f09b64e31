// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "credits/rewardstate.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

// Keeps the credit record in the user's preferences, with a copy in a backup file in the app's
// own folder for when the preferences are lost or damaged.
class RewardStore {
public:
    RewardStore() = delete;

    static inline const QString preferencesKey = QStringLiteral("corvane_upscale_rewards_v1");
    static inline const QString backupFileName = QStringLiteral("corvane_rewards.json");
    // Our stored form is a few hundred bytes; a backup file beyond this is not ours to read.
    static constexpr qint64 maxBackupBytes = 64 * 1024;

    // The stored record (the preferences first, then the backup file, else a fresh one), written
    // back to both places in its normalised form so damage is repaired at every start. Throws
    // when a place cannot be read or written; a place that reads but does not decode is damaged,
    // not a failure.
    static QCoro::Task<RewardState> load();
    // Writes the preferences entry, then the backup file (replaced whole, flushed to disk).
    static QCoro::Task<> save(RewardState state);
    // The local calendar date of the moment, as 2025-03-07.
    static QString dayKey(const QDateTime &moment);
    // Where the backup file lives (it need not exist).
    static QCoro::Task<QString> backupFile();
    // None for anything but a JSON object that reads as a record.
    static std::optional<RewardState> decode(const QString &text);
};
