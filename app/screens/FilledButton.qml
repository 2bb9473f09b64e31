// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Corvane 1.0

// A filled button in the accent colour with a dark label, which reads far better on lime than
// white does. Disabled it turns dark grey with a dimmed label. No hover or press highlight; a
// dark ring inside the edge shows keyboard focus.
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
        color: control.enabled ? Theme.primary : Theme.disabledFill

        FocusRing {
            anchors.margins: 3
            radius: 6
            border.color: Theme.onPrimary
            shown: control.visualFocus
        }
    }

    contentItem: ButtonLabel {
        text: control.text
        font: control.font
        iconName: control.iconName
        availableWidth: control.availableWidth
        color: control.enabled ? Theme.onPrimary : Theme.disabledText
        iconColor: color
    }
}
