#include "platform/shareservice.h"

namespace {
std::shared_ptr<ShareService> &current() {
    static std::shared_ptr<ShareService> service;
    return service;
}
} // namespace

std::shared_ptr<ShareService> ShareService::instance() {
    return current();
}

void ShareService::setInstance(std::shared_ptr<ShareService> service) {
    current() = std::move(service);
}
