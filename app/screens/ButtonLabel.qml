// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls

// Icon and text of a button, centred together. Short of room (a long word in another language),
// the icon goes first, then the text takes a second line; only then is it cut with an ellipsis.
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
            visible: root.iconName !== "" && label.implicitWidth + glyph.width + row.spacing <= root.availableWidth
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
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
