// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// One of N disjoint shares of a batch, so that N workers over a shared folder split it without
// talking to each other. Each input falls in exactly one share, chosen by its key alone (its
// path relative to the folder or list it came from), so the split is the same on every machine
// and an input keeps its share when other files are added.
//
// The hash: FNV-1a 64 (offset basis 0xcbf29ce484222325, prime 0x100000001b3) over the key's
// UTF-8 bytes, with '/' between the parts of the path, then MurmurHash3's 64-bit finaliser
// (h ^= h >> 33; h *= 0xff51afd7ed558ccd; h ^= h >> 33; h *= 0xc4ceb9fe1a85ec53; h ^= h >> 33),
// which spreads names that differ in a digit or two over every share; the share is that value
// modulo N, plus one.
struct BatchShard {
    int index = 1; // K, from 1
    int count = 1; // N

    bool takes(QStringView key) const { return shareOf(key, count) == index; }

    static quint64 hash(QStringView key);
    // 1 to count.
    static int shareOf(QStringView key, int count);
    // "K/N" with 1 <= K <= N; none for anything else.
    static std::optional<BatchShard> parse(const QString &text);
};
