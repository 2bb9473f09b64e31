// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/noticeservice.h"

#include "platform/serviceslot.h"

// The text is stored before the signal goes out, so a binding that rereads it on shown() gets the
// new notice.
void NoticeService::show(const QString &text) {
    m_text = text;
    Q_EMIT shown(text);
}

NoticeService *NoticeService::instance() {
    auto &service = serviceSlot<NoticeService>();
    if (!service) {
        service = std::make_shared<NoticeService>();
    }
    return service.get();
}

// After a null, the next instance() makes a plain NoticeService.
void NoticeService::setInstance(std::shared_ptr<NoticeService> service) {
    serviceSlot<NoticeService>() = std::move(service);
}
