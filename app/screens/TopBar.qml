// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane 1.0

// Stands in for the system title bar: logo, name and a line of progress. In a wide window it
// also moves the window (press and drag), maximises or restores it (double click) and holds
// the window buttons. Its form follows the window's width, not its parent's.
Item {
    id: root

    property int jobCount: 0
    property int completedCount: 0
    readonly property bool wide: ScreenRules.isWide(Window.width)

    implicitHeight: 60

    MouseArea {
        id: dragArea

        objectName: "dragArea"
        property point pressedAt
        property bool moving: false

        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: controls.left
        visible: root.wide

        onPressed: mouse => {
            pressedAt = Qt.point(mouse.x, mouse.y);
            moving = false;
        }
        onPositionChanged: mouse => {
            if (pressed && !moving && Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) > 3)
                moving = mover.startSystemMove();
        }
        onDoubleClicked: mover.flipMaximized()

        WindowControls {
            id: mover

            manager: WindowManager
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: root.wide ? 16 : 0
        anchors.rightMargin: root.wide ? controls.width + 8 : 0
        spacing: 12

        Image {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            source: ScreenRules.logoUrl
            sourceSize.width: 40
            sourceSize.height: 40
            smooth: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1

            Label {
                Layout.fillWidth: true
                text: qsTr("Corvane Image Upscaler")
                font.pixelSize: 16
                font.bold: true
                color: Theme.onSurface
                elide: Text.ElideRight
            }
            Label {
                objectName: "topBarSubtitle"
                Layout.fillWidth: true
                text: DisplayTexts.topBarSubtitle(root.wide, root.jobCount, root.completedCount)
                font.pixelSize: 12
                color: Theme.textDim
                elide: Text.ElideRight
            }
        }

        HeaderPill {
            visible: root.wide
            icon: "bolt"
            label: qsTr("Offline engine")
        }
        HeaderPill {
            objectName: "progressPill"
            visible: root.wide
            icon: "image"
            label: DisplayTexts.progressPillText(root.jobCount, root.completedCount)
        }
    }

    Loader {
        id: controls

        objectName: "windowControls"
        anchors.right: parent.right
        anchors.top: parent.top
        width: active ? implicitWidth : 0
        height: 60
        active: root.wide
        sourceComponent: DesktopWindowControls {}
    }
}
