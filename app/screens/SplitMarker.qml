// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Corvane 1.0

// The split line over the item's full height, centred on lineX, with its round handle halfway
// down. Drawn at its own size wherever it is shown: the compare viewer lays it over the zoomed
// picture instead of zooming it.
Item {
    id: root

    property real lineX: 0

    Rectangle {
        objectName: "splitLine"
        x: root.lineX - width / 2
        width: ScreenRules.splitLineWidth
        height: root.height
        color: "white"
    }

    Rectangle {
        objectName: "splitHandle"
        x: root.lineX - width / 2
        y: root.height / 2 - height / 2
        width: ScreenRules.splitHandleSize
        height: width
        radius: width / 2
        color: "white"

        AppIcon {
            anchors.centerIn: parent
            name: "drag"
            size: 22
            color: "black"
        }
    }
}
