// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Corvane 1.0

// The large preview of the wide layout: an invitation to add an image while the queue is
// empty, otherwise the selected job as its source alone or as a before/after comparison, with
// the busy layer during a run and the drop layer while files are dragged over the window.
Card {
    id: root

    property UpscaleJob job: null
    property bool isUpscaling: false
    property bool isDragging: false
    property real split: 0.5
    // During a run: the current job's progress and the seconds its engine step has taken.
    property real progress: 0
    property int beat: -1

    signal splitMoved(real split)
    signal pickOne

    color: job ? Theme.stage : Theme.card

    MouseArea {
        objectName: "emptyPreview"
        anchors.fill: parent
        visible: !root.job
        cursorShape: Qt.PointingHandCursor
        onClicked: root.pickOne()

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 400)
            spacing: 14

            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "add_photo"
                size: 56
                color: Theme.primary
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Drop in an image to upscale")
                font.pixelSize: 22
                font.bold: true
                color: Theme.onSurface
                wrapMode: Text.WordWrap
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Add one image or a batch, choose a model, then upscale locally on this PC.")
                font.pixelSize: 14
                color: Theme.textDim
                wrapMode: Text.WordWrap
                lineHeight: 1.15
            }
            Item {
                width: 1
                height: 4
            }
            FilledButton {
                objectName: "selectImageButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Select image")
                iconName: "folder"
                onClicked: root.pickOne()
            }
        }
    }

    Item {
        anchors.fill: parent
        visible: !!root.job

        BeforeAfterSlider {
            objectName: "previewSlider"
            anchors.fill: parent
            beforePath: root.job ? root.job.file : ""
            beforeRevision: root.job ? root.job.sourceRevision : 0
            afterPath: root.job ? root.job.outputPath : ""
            hasAfter: root.job ? root.job.resultAvailable : false
            split: root.split
            onSplitMoved: split => root.splitMoved(split)
        }

        PreviewBadge {
            objectName: "leftBadge"
            x: 14
            y: 14
            label: root.job && root.job.resultAvailable ? qsTr("Before") : qsTr("Original")
        }
        PreviewBadge {
            objectName: "rightBadge"
            x: parent.width - width - 14
            y: 14
            visible: !!root.job && root.job.resultAvailable
            label: qsTr("After")
        }

        // Static over the pictures: only the ring in its centre is drawn anew, and only when
        // the run's progress or seconds move it.
        Rectangle {
            objectName: "busyLayer"
            anchors.fill: parent
            visible: root.isUpscaling
            color: "#8C000000"

            ProgressRing {
                objectName: "busyRing"
                anchors.centerIn: parent
                width: 72
                height: 72
                progress: root.progress
                beat: root.beat
                thickness: 5
                color: Theme.primary
                trackColor: Qt.rgba(1, 1, 1, 0.18)
            }
            // Pictures below stay visible; taps and drags wait for the run to end.
            MouseArea {
                anchors.fill: parent
            }
        }
    }

    Rectangle {
        objectName: "dropLayer"
        anchors.fill: parent
        visible: root.isDragging
        radius: Theme.cardRadius
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.14)
        border.width: 2
        border.color: Theme.primary

        Label {
            anchors.centerIn: parent
            text: qsTr("Drop images to add")
            font.pixelSize: 22
            font.bold: true
            color: Theme.primary
        }
    }

    // Rounds the corners of whatever the card shows: a ring in the window's colour just
    // outside the card, whose inner edge is the card's rounded outline.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -8
        radius: Theme.cardRadius + 8
        color: "transparent"
        border.width: 8
        border.color: Theme.background
    }
}
