// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostentry.h"
#include "toolkit.h"

#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int) {
    // The command line is read again from the system and the show mode is ignored: the window
    // always opens in its normal state, at its first frame.
    return RunHost(Toolkit());
}
