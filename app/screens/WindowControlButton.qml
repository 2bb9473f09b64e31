import QtQuick
import QtQuick.Controls
import Corvane 1.0

// One window button: a 46 x 60 hit area with its icon centred, a hand pointer and a tooltip,
// and no hover or press highlight.
Item {
    id: root

    property string tooltip
    property string icon
    property real iconSize: 17

    signal pressed

    implicitWidth: 46
    implicitHeight: 60

    AppIcon {
        anchors.centerIn: parent
        name: root.icon
        size: root.iconSize
        color: Theme.onSurface
    }

    MouseArea {
        id: area

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.pressed()
    }

    ToolTip.visible: area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
