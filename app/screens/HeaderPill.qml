// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Corvane 1.0

// A small labelled chip of the wide top bar.
Rectangle {
    id: root

    property string icon
    property string label

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 30
    radius: height / 2
    color: "transparent"
    border.width: 1
    border.color: Theme.outline

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 6

        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.icon
            size: 15
            color: Theme.primary
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            font.pixelSize: 12
            font.bold: true
            color: Theme.onSurface
        }
    }
}
