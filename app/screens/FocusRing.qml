// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Corvane 1.0

// Shows which control the keyboard is on: a light outline, apart from the lime of selections
// and filled buttons. Nothing moves, so the UI stays idle while it shows.
Rectangle {
    property bool shown: false

    objectName: "focusRing"

    anchors.fill: parent
    visible: shown
    radius: 8
    color: "transparent"
    border.width: 2
    border.color: Theme.onSurface
}
