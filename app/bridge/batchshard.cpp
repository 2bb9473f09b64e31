// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/batchshard.h"

#include <QRegularExpression>

quint64 BatchShard::hash(QStringView key) {
    quint64 h = 0xcbf29ce484222325ULL;
    for (const char byte : key.toUtf8()) {
        // Where char is signed, a byte from 0x80 up would otherwise be sign-extended and change
        // the upper bits too.
        h ^= quint8(byte);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// A hash of 10 with 4 shares gives 10 % 4 + 1 = 3. A count of 0 never reaches the modulo.
int BatchShard::shareOf(QStringView key, int count) {
    return count <= 1 ? 1 : int(hash(key) % quint64(count)) + 1;
}

std::optional<BatchShard> BatchShard::parse(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // Nine digits at most always fit an int. "3/3" passes; "0/3" and "4/3" give none.
    const int index = match.captured(1).toInt();
    const int count = match.captured(2).toInt();
    if (index < 1 || index > count) {
        return std::nullopt;
    }
    return BatchShard{index, count};
}
