// SPDX-License-Identifier: GPL-3.0-or-later
#include "ads/admessagebridge.h"

// Emits the text unchanged on an exact, case-sensitive match, and otherwise returns silently.
void AdMessageBridge::postMessage(const QString &message) {
    if (message == QLatin1String("ad-visible") || message == QLatin1String("ad-empty")) {
        emit messagePosted(message);
    }
}
