// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Corvane 1.0

// One window button: a 46 x 60 hit area with its icon centred, a hand pointer and a tooltip,
// and no hover or press highlight. Tab reaches it; Space or Enter presses it.
Item {
    id: root

    property string tooltip
    property string icon
    property real iconSize: 17

    signal pressed

    implicitWidth: 46
    implicitHeight: 60
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.onPressAction: root.pressed()

    // A held key presses once.
    function pressByKey(event) {
        if (!event.isAutoRepeat)
            root.pressed();
    }
    Keys.onSpacePressed: event => pressByKey(event)
    Keys.onReturnPressed: event => pressByKey(event)
    Keys.onEnterPressed: event => pressByKey(event)

    FocusRing {
        anchors.margins: 4
        shown: root.activeFocus
    }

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

    ToolTip.visible: area.containsMouse || activeFocus
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
