// SPDX-License-Identifier: GPL-3.0-or-later
#include "nativeplugins.h"

#include "pluginregistrar.h"

namespace {

// Most of the app's services are Qt code inside the app library (app/platform), which reaches
// the system through Qt itself; their native halves need nothing from the registrar. Each entry
// keeps its registration name so that a toolkit build with native plug-in libraries binds its
// library's export here, in this order.
void RegisterWithinApp(PluginRegistrar *) {}

// The window manager's native half sees the host window's messages first: it answers the
// client area (no system title bar), the minimum size and the background, and watches the
// window's state.
void RegisterWindowManager(PluginRegistrar *registrar) {
    HostWindowControl *control = &registrar->WindowControl();
    registrar->AddTopLevelMessageDelegate([control](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        return control->HandleTopLevelMessage(window, message, wparam, lparam);
    });
}

constexpr NativePlugin plugins[] = {
    {"CorvaneDropTarget", RegisterWithinApp},        {"CorvaneFileDialogs", RegisterWithinApp},
    {"CorvaneScreenInfo", RegisterWithinApp},        {"CorvaneShare", RegisterWithinApp},
    {"CorvaneUrlLauncher", RegisterWithinApp},       {"CorvaneWebView", RegisterWithinApp},
    {"CorvaneWindowManager", RegisterWindowManager},
};

} // namespace

std::span<const NativePlugin> NativePlugins() {
    return plugins;
}
