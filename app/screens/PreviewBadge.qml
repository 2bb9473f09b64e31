// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls

// A small caption chip over the pictures: "Original", "Before" or "After".
Rectangle {
    property string label

    implicitWidth: text.implicitWidth + 20
    implicitHeight: 26
    radius: 6
    color: "#B3000000"

    Label {
        id: text

        anchors.centerIn: parent
        text: parent.label
        font.pixelSize: 12
        font.bold: true
        color: "white"
    }
}
