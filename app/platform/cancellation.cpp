// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cancellation.h"

// Sets the flag before emitting, so a slot that checks it during the signal already sees the stop.
void Cancellation::cancel() {
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    Q_EMIT cancelled();
}

void Cancellation::throwIfCancelled() const {
    if (m_cancelled) {
        throw Stopped();
    }
}

Stopped::Stopped() : AppError(QStringLiteral("Stopped")) {}
