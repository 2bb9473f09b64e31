// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls

// Icon and text of a button, centred together; the text is cut with an ellipsis when short of room.
Item {
    id: root

    property string text
    property font font
    property string iconName
    property color color
    property color iconColor
    property real availableWidth: width

    implicitWidth: (glyph.visible ? glyph.width + row.spacing : 0) + label.implicitWidth
    implicitHeight: Math.max(label.implicitHeight, glyph.visible ? glyph.height : 0)

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 8

        AppIcon {
            id: glyph

            anchors.verticalCenter: parent.verticalCenter
            visible: root.iconName !== ""
            name: root.iconName
            size: 18
            color: root.iconColor
        }

        Label {
            id: label

            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.availableWidth - (glyph.visible ? glyph.width + row.spacing : 0))
            text: root.text
            font: root.font
            color: root.color
            elide: Text.ElideRight
        }
    }
}
