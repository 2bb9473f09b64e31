// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Corvane 1.0

// Stands in for the queue strip while the queue is empty.
Card {
    implicitHeight: 126

    Label {
        anchors.fill: parent
        anchors.margins: 16
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: qsTr("Added images will appear here")
        font.pixelSize: 13
        font.bold: true
        color: Theme.textDim
        wrapMode: Text.WordWrap
    }
}
