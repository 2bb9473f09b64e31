// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

// Where the app keeps the one implementation of a platform service in use. The app installs
// the system's own at start-up; tests install fakes and reset them afterwards.
template <typename Service> std::shared_ptr<Service> &serviceSlot() {
    static std::shared_ptr<Service> service;
    return service;
}
