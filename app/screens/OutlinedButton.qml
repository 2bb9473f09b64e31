// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Corvane 1.0

// An outlined button: a thin border, the label in the text colour, the icon in the accent.
// Disabled it dims. No hover or press highlight; a ring inside the edge shows keyboard focus.
Button {
    id: control

    property string iconName

    // Also where no screen reader has switched Qt's accessibility on yet.
    Accessible.role: Accessible.Button
    Accessible.name: text

    implicitHeight: 46
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    leftPadding: 16
    rightPadding: 16
    hoverEnabled: false
    font.pixelSize: 14
    font.bold: true

    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: control.enabled ? Theme.textFaint : Theme.outline

        FocusRing {
            anchors.margins: 3
            radius: 6
            shown: control.visualFocus
        }
    }

    contentItem: ButtonLabel {
        text: control.text
        font: control.font
        iconName: control.iconName
        availableWidth: control.availableWidth
        color: control.enabled ? Theme.onSurface : Theme.disabledText
        iconColor: control.enabled ? Theme.primary : Theme.disabledText
    }
}
