// SPDX-License-Identifier: GPL-3.0-or-later
#include "credits/rewardstate.h"

#include "credits/rewardstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

#include <limits>

namespace {

// A JSON value as a string literal or object/array text, with JSON's own escaping.
QString compactJson(const QJsonValue &value) {
    // QJsonDocument holds only an array or an object at its top, so the value is wrapped in an
    // array and the outer brackets are cut off: ["a"] leaves "a" with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Truncated toward zero. A number beyond the 64-bit range saturates instead of being cast,
// which would be undefined.
std::optional<qint64> readInteger(const QJsonObject &json, const QString &key, qint64 fallback) {
    const QJsonValue value = json.value(key);
    // Missing and null mean the fallback, whereas a wrong type below gives none, which makes
    // fromJson refuse the whole record.
    if (value.isUndefined() || value.isNull()) {
        return fallback;
    }
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Whole numbers that fit in 64 bits arrive exactly; only fractions and larger ones are doubles.
    const QVariant number = value.toVariant();
    // Going through double would lose digits above 2^53: 9007199254740993 would come back as
    // 9007199254740992.
    if (number.typeId() == QMetaType::LongLong) {
        return number.toLongLong();
    }
    const double real = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The largest qint64, 2^63 - 1, has no exact double, so the test is against 2^63 itself; what
    // passes both tests can be cast, and -2.7 becomes -2.
    if (real >= limit) {
        return std::numeric_limits<qint64>::max();
    }
    if (real <= -limit) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(real);
}

// Unlike readInteger this never refuses: a number, flag, array or object is turned into its text,
// and a missing or null value into an empty string, so a wrong type here does not cost the record.
QString readText(const QJsonObject &json, const QString &key) {
    const QJsonValue value = json.value(key);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong) {
            return QString::number(number.toLongLong());
        }
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
    case QJsonValue::Object:
        return compactJson(value);
    default:
        return QString();
    }
}

} // namespace

RewardState RewardState::initial(const QDateTime &now) {
    RewardState state;
    state.lastOpenDay = RewardStore::dayKey(now);
    return state;
}

std::optional<RewardState> RewardState::fromJson(const QJsonObject &json) {
    // These fallbacks are for keys missing from a record and differ from the member defaults that
    // initial() keeps: an object without points reads as 5, a fresh record has 0.
    const auto points = readInteger(json, QStringLiteral("points"), 5);
    const auto dailyStreak = readInteger(json, QStringLiteral("dailyStreak"), 1);
    const auto totalUpscales = readInteger(json, QStringLiteral("totalUpscales"), 0);
    const auto rewardedAdsWatched = readInteger(json, QStringLiteral("rewardedAdsWatched"), 0);
    const auto dailyClaimCredits = readInteger(json, QStringLiteral("dailyClaimCredits"), 1);
    // One bad integer is enough: a preferences entry of {"points":"7"} gives none, and
    // RewardStore::load then turns to the backup file.
    if (!points || !dailyStreak || !totalUpscales || !rewardedAdsWatched || !dailyClaimCredits) {
        return std::nullopt;
    }
    RewardState state;
    state.points = *points;
    state.dailyStreak = *dailyStreak;
    state.totalUpscales = *totalUpscales;
    state.rewardedAdsWatched = *rewardedAdsWatched;
    state.lastOpenDay = readText(json, QStringLiteral("lastOpenDay"));
    state.lastDailyClaimDay = readText(json, QStringLiteral("lastDailyClaimDay"));
    // Only the JSON value true counts: a stored "true" text is not a claimable day.
    state.canClaimDaily = json.value(QStringLiteral("canClaimDaily")) == QJsonValue(true);
    state.dailyClaimCredits = *dailyClaimCredits;
    return state;
}

QJsonObject RewardState::toJson() const {
    return QJsonObject{
        {QStringLiteral("points"), points},
        {QStringLiteral("dailyStreak"), dailyStreak},
        {QStringLiteral("totalUpscales"), totalUpscales},
        {QStringLiteral("rewardedAdsWatched"), rewardedAdsWatched},
        {QStringLiteral("lastOpenDay"), lastOpenDay},
        {QStringLiteral("lastDailyClaimDay"), lastDailyClaimDay},
        {QStringLiteral("canClaimDaily"), canClaimDaily},
        {QStringLiteral("dailyClaimCredits"), dailyClaimCredits},
    };
}

QString RewardState::toStoredText() const {
    // All eight texts go into one arg call, which fills the places in a single pass, so a "%1"
    // inside a stored day is left as it is; chained calls would replace it. The day texts go
    // through compactJson for their quotes and escapes.
    return QStringLiteral("{\"points\":%1,\"dailyStreak\":%2,\"totalUpscales\":%3,\"rewardedAdsWatched\":%4,"
                          "\"lastOpenDay\":%5,\"lastDailyClaimDay\":%6,\"canClaimDaily\":%7,"
                          "\"dailyClaimCredits\":%8}")
        .arg(QString::number(points), QString::number(dailyStreak), QString::number(totalUpscales),
             QString::number(rewardedAdsWatched), compactJson(lastOpenDay), compactJson(lastDailyClaimDay),
             canClaimDaily ? QStringLiteral("true") : QStringLiteral("false"),
             QString::number(dailyClaimCredits));
}

QString RewardStore::dayKey(const QDateTime &moment) {
    // The day depends on the machine's time zone: 23:30 UTC on 6 March 2025 is already 2025-03-07
    // at UTC+1.
    const QDate date = moment.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

std::optional<RewardState> RewardStore::decode(const QString &text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON with an array at the top is turned down as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return RewardState::fromJson(document.object());
}
