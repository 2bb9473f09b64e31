// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.impl
import Corvane 1.0

// One of the app's icons (icons/<name>.svg), drawn at the size it is shown and filled with
// its colour the way the controls colour their own icons.
Item {
    id: icon

    property string name
    property color color: Theme.onSurface
    property real size: 20

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    IconImage {
        anchors.fill: parent
        sourceSize.width: icon.size
        sourceSize.height: icon.size
        source: icon.name !== "" ? "icons/" + icon.name + ".svg" : ""
        color: icon.color
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
