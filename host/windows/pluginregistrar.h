// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "hostwindowcontrol.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

class ToolkitEmbedding;

// What the native plug-ins of one engine register with, the same for every embedding: the native
// half of the window manager, which the app's window manager acts through, and the handlers that
// see the host's top-level messages before the host does (the embedding offers them each one).
class PluginRegistrar {
public:
    using MessageDelegate = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

    explicit PluginRegistrar(ToolkitEmbedding &embedding) : m_windowControl(embedding) {}
    PluginRegistrar(const PluginRegistrar &) = delete;
    PluginRegistrar &operator=(const PluginRegistrar &) = delete;

    HostWindowControl &WindowControl() { return m_windowControl; }

    void AddTopLevelMessageDelegate(MessageDelegate delegate);
    // The delegates in the order they were added; the first that handles the message answers it.
    std::optional<LRESULT> OfferTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) const;

private:
    HostWindowControl m_windowControl;
    std::vector<MessageDelegate> m_delegates;
};
