// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>

// The EXIF orientation tag (1 to 8) and what it asks for before a picture is upright. Intake,
// the screens and the bridge all read a picture's upright shape through these rules, so the
// size taken in, the size shown and the result's size always agree.
namespace Orientation {

// The tag as the app reads it: 1 to 8; anything else (none, 0, a hostile value) is upright.
int normalized(int tag);

// Whether the picture must be mirrored, turned or both (2 to 8) before it is upright.
bool needsTurning(int orientation);

// Whether turning it upright swaps its width and height (5 to 8: a quarter turn is involved).
bool swapsSides(int orientation);

// The stored size once the picture is upright.
QSize uprightSize(QSize stored, int orientation);

} // namespace Orientation
