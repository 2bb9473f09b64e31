// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// Shows what it holds only left of the split: a clip from the left edge to split times the
// box width. The clip changes only when the split does; what it holds is never reloaded.
Item {
    property real split: 0.5
    // The width of the whole box the split is a fraction of.
    property real boxWidth: 0

    width: boxWidth * split
    clip: true
}
