// SPDX-License-Identifier: GPL-3.0-or-later
// The credit record's reader: a backup file's bytes as load reads them (UTF-8 text, then the
// record). Whatever decodes must be written back in a form that reads as the same record,
// or every start would change the user's counters.
#include "credits/rewardstore.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > size_t(RewardStore::maxBackupBytes)) {
        return 0;
    }
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        return 0;
    }
    const std::optional<RewardState> state = RewardStore::decode(text);
    if (!state) {
        return 0;
    }
    const QString stored = state->toStoredText();
    const std::optional<RewardState> again = RewardStore::decode(QString::fromUtf8(stored.toUtf8()));
    if (!again || !(*again == *state) || again->toStoredText() != stored) {
        std::abort();
    }
    return 0;
}
