// SPDX-License-Identifier: GPL-3.0-or-later
#include "nativeplugins.h"

namespace {

// The app's services are Qt code inside the app library (app/platform), which reaches the
// window through Qt itself; their native halves need nothing from the registrar. Each entry
// keeps its registration name so that a toolkit build with native plug-in libraries binds its
// library's export here, in this order.
void RegisterWithinApp(ToolkitEmbedding::PluginRegistrar *) {}

constexpr NativePlugin plugins[] = {
    {"CorvaneDropTarget", RegisterWithinApp},    {"CorvaneFileDialogs", RegisterWithinApp},
    {"CorvaneScreenInfo", RegisterWithinApp},    {"CorvaneShare", RegisterWithinApp},
    {"CorvaneUrlLauncher", RegisterWithinApp},   {"CorvaneWebView", RegisterWithinApp},
    {"CorvaneWindowManager", RegisterWithinApp},
};

} // namespace

std::span<const NativePlugin> NativePlugins() {
    return plugins;
}
