// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane 1.0

// One line on what to do next, how far a run has got, or how many jobs are done.
Card {
    id: root

    property bool isUpscaling: false
    // The workspace's status line, and under it the queue's time left during a run (may be empty).
    property string text
    property string detail
    // During a run: the current job's progress and the seconds its engine step has taken.
    property real progress: 0
    property int beat: -1

    // A long line in another language takes a second one.
    implicitHeight: Math.max(44, texts.implicitHeight + 16)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 6

        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18

            // Moves with the run's progress and seconds only: a spinning indicator would redraw
            // the window at the display's frame rate for the whole run.
            ProgressRing {
                objectName: "ribbonSpinner"
                anchors.centerIn: parent
                width: 18
                height: 18
                visible: root.isUpscaling
                progress: root.progress
                beat: root.beat
                thickness: 2.5
                color: Theme.primary
                trackColor: Theme.outline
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
        ColumnLayout {
            id: texts

            Layout.fillWidth: true
            spacing: 2

            Label {
                id: ribbonText

                objectName: "ribbonText"
                Layout.fillWidth: true
                text: root.text
                font.pixelSize: 12
                color: Theme.onSurface
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Label {
                objectName: "ribbonDetail"
                Layout.fillWidth: true
                visible: text.length > 0
                text: root.detail
                font.pixelSize: 11
                color: Theme.textFaint
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        Label {
            text: qsTr("offline")
            font.pixelSize: 10
            font.bold: true
            color: Theme.textFaint
        }
    }
}
