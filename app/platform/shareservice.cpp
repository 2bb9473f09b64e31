// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shareservice.h"

#include "platform/serviceslot.h"

// Creates no fallback, so callers must check for null; the returned copy keeps the service alive
// across a swap.
std::shared_ptr<ShareService> ShareService::instance() {
    return serviceSlot<ShareService>();
}

void ShareService::setInstance(std::shared_ptr<ShareService> service) {
    serviceSlot<ShareService>() = std::move(service);
}
