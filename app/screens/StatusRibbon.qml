import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane 1.0

// One line on what to do next, how far a run has got, or how many jobs are done.
Card {
    id: root

    property bool isUpscaling: false
    // The workspace's status line.
    property string text

    implicitHeight: 44

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 6

        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18

            BusyIndicator {
                objectName: "ribbonSpinner"
                anchors.centerIn: parent
                width: 26
                height: 26
                visible: root.isUpscaling
                running: root.isUpscaling
            }
            AppIcon {
                objectName: "ribbonBolt"
                anchors.centerIn: parent
                visible: !root.isUpscaling
                name: "bolt"
                size: 18
                color: Theme.primary
            }
        }
        Label {
            objectName: "ribbonText"
            Layout.fillWidth: true
            text: root.text
            font.pixelSize: 12
            color: Theme.onSurface
            elide: Text.ElideRight
        }
        Label {
            text: "offline"
            font.pixelSize: 10
            font.bold: true
            color: Theme.textFaint
        }
    }
}
