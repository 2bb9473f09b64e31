// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/orientation.h"

namespace Orientation {

int normalized(int tag) {
    return tag >= 1 && tag <= 8 ? tag : 1;
}

bool needsTurning(int orientation) {
    return normalized(orientation) != 1;
}

bool swapsSides(int orientation) {
    // Without normalizing first, a stray 9 would pass this test; it becomes 1 and swaps nothing.
    return normalized(orientation) >= 5;
}

QSize uprightSize(QSize stored, int orientation) {
    // Tag 6 makes a stored 40x30 into 30x40; tag 3 keeps 40x30.
    return swapsSides(orientation) ? stored.transposed() : stored;
}

} // namespace Orientation
