// SPDX-License-Identifier: GPL-3.0-or-later
#include "pluginregistrar.h"

#include <utility>

// Keeps the handlers in the order they were added and offers each message down that list until one
// returns a value, even zero, which hides it from the rest.
void PluginRegistrar::AddTopLevelMessageDelegate(MessageDelegate delegate) {
    m_delegates.push_back(std::move(delegate));
}

std::optional<LRESULT> PluginRegistrar::OfferTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                             LPARAM lparam) const {
    for (const MessageDelegate &delegate : m_delegates) {
        if (const auto result = delegate(window, message, wparam, lparam)) {
            return result;
        }
    }
    return std::nullopt;
}
