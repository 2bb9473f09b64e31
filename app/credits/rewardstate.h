// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The user's loyalty counters. Loaded and normalised once at start-up; nothing in the app reads
// them yet, so the record only has to survive every start unchanged.
struct RewardState {
    qint64 points = 0;
    qint64 dailyStreak = 0;
    qint64 totalUpscales = 0;
    qint64 rewardedAdsWatched = 0;
    QString lastOpenDay;
    QString lastDailyClaimDay;
    bool canClaimDaily = false;
    qint64 dailyClaimCredits = 1;

    // A fresh record, opened on the local date of `now`.
    static RewardState initial(const QDateTime &now = QDateTime::currentDateTime());
    // None when an integer field holds anything but a number (a text, a flag, an array, an
    // object). Missing or null fields take their defaults, unknown keys are ignored.
    static std::optional<RewardState> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // The stored form: the JSON object with its keys in field order, written compactly.
    // QJsonDocument would sort the keys, so this writes the object itself.
    QString toStoredText() const;

    bool operator==(const RewardState &other) const = default;
};
