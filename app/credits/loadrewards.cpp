// SPDX-License-Identifier: GPL-3.0-or-later
#include "credits/loadrewards.h"

#include "credits/rewardstore.h"
#include "platform/errors.h"

#include <QDebug>

QCoro::Task<> loadRewards() {
    try {
        // Nothing shows the record, so there is nothing to redraw once it is loaded.
        co_await RewardStore::load();
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("CorVane credit sync failed: ") + errorText(error);
    }
}
