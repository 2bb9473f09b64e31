// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "embedding.h"

#include <span>

// A native plug-in: the name it registers under and the registration entry its library exports.
struct NativePlugin {
    const char *registrationName;
    void (*registerWithRegistrar)(PluginRegistrar *registrar);
};

// The plug-ins the app's services need, in the order they are registered: the drop target, file
// dialogs, screen information, share, URL launcher, web view, and last the window manager,
// which acts on the window the others were registered for.
std::span<const NativePlugin> NativePlugins();
