#include "platform/noticeservice.h"

namespace {
std::shared_ptr<NoticeService> &current() {
    static std::shared_ptr<NoticeService> service = std::make_shared<NoticeService>();
    return service;
}
} // namespace

void NoticeService::show(const QString &text) {
    m_text = text;
    Q_EMIT shown(text);
}

NoticeService *NoticeService::instance() {
    return current().get();
}

void NoticeService::setInstance(std::shared_ptr<NoticeService> service) {
    current() = service ? std::move(service) : std::make_shared<NoticeService>();
}
