// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one way into libvips' C++ API for the whole app: include this, never <vips/vips8>.
// GLib's headers use "signals" as a name, which Qt defines as a keyword; the macro is set
// aside while they are read, whichever Qt header came first.
#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")
