// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Corvane 1.0

// One job of the queue strip: its picture with the state mark and a remove button, its size
// before and after, and its progress. A click opens the compare viewer, a long press selects.
// From the keyboard, Tab reaches the tile and then its remove button; Space or Enter presses
// the one in focus. Tiles stay usable during a run; the remove button is disabled then (dimmed,
// out of the Tab order, and described as unavailable to a screen reader).
Item {
    id: root

    required property UpscaleJob job
    required property int index
    property bool selected: false
    property int scale: 4
    // False during a run, when a job cannot be removed.
    property bool removable: true
    // The job's progress; the strip hands the running job's in at the pace the run shows it.
    property real progress: job ? job.progress : 0
    // A tile being removed loses its job a moment before it goes.
    readonly property int jobState: job ? job.state : UpscaleJob.Pending
    // The size at the scale; it follows the source when the file changes on disk.
    readonly property string targetSize: job ? DisplayTexts.scaledSizeText(job.width, job.height, scale) : ""
    readonly property color tone: jobState === UpscaleJob.Failed ? Theme.error : jobState === UpscaleJob.Done ? Theme.success : jobState === UpscaleJob.Stopped ? Theme.textDim : Theme.primary

    signal compare
    signal select
    signal remove

    width: 112
    height: ListView.view ? ListView.view.height : 126
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: root.job ? DisplayTexts.tileAccessibleName(root.job.file, root.job.sourceSizeText, root.targetSize, root.jobState, root.job.error) : ""
    Accessible.onPressAction: root.compare()

    // A held key presses once.
    function byKey(event, action) {
        if (!event.isAutoRepeat)
            action();
    }
    Keys.onSpacePressed: event => byKey(event, root.compare)
    Keys.onReturnPressed: event => byKey(event, root.compare)
    Keys.onEnterPressed: event => byKey(event, root.compare)
    // A tile reached by Tab scrolls into view.
    onActiveFocusChanged: {
        if (activeFocus && ListView.view)
            ListView.view.positionViewAtIndex(index, ListView.Contain);
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.card
        border.width: root.selected ? 2 : 1
        border.color: root.selected ? Theme.primary : Theme.outline
    }
    // Inside the selection border, which it must not be mistaken for.
    FocusRing {
        anchors.margins: 3
        radius: 6
        shown: root.activeFocus
    }

    MouseArea {
        objectName: "tileArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.compare()
        onPressAndHold: root.select()
    }

    Item {
        id: picture

        x: 4
        y: 4
        width: parent.width - 8
        height: parent.height - 8 - texts.height - 14

        Image {
            anchors.fill: parent
            asynchronous: true
            autoTransform: true
            fillMode: Image.PreserveAspectCrop
            // Qt 6.4's qmllint does not know that Qt.size() converts to the QSize of sourceSize.
            sourceSize: Qt.size(picture.width, picture.height) // qmllint disable type
            source: root.job ? ScreenRules.coverPictureUrl(root.job.file, Qt.size(picture.width, picture.height), 5, root.job.sourceRevision) : ""
        }

        Rectangle {
            objectName: "stateMark"
            property string icon: DisplayTexts.tileIcon(root.jobState)

            x: 4
            y: 4
            width: 22
            height: 22
            radius: 11
            color: "#B3000000"

            AppIcon {
                anchors.centerIn: parent
                name: parent.icon
                size: 16
                color: root.tone
            }
        }

        Rectangle {
            id: removeButton

            objectName: "removeButton"
            x: parent.width - width - 4
            y: 4
            width: 22
            height: 22
            radius: 11
            color: "#B3000000"
            enabled: root.removable
            opacity: enabled ? 1 : 0.38
            activeFocusOnTab: enabled

            Accessible.role: Accessible.Button
            Accessible.name: root.job ? DisplayTexts.removeAccessibleName(root.job.file) : ""
            Accessible.description: DisplayTexts.removeAccessibleDescription(root.removable)
            Accessible.focusable: enabled
            Accessible.onPressAction: root.remove()
            Keys.onSpacePressed: event => root.byKey(event, root.remove)
            Keys.onReturnPressed: event => root.byKey(event, root.remove)
            Keys.onEnterPressed: event => root.byKey(event, root.remove)

            FocusRing {
                anchors.margins: -2
                radius: 13
                shown: parent.activeFocus
            }

            AppIcon {
                anchors.centerIn: parent
                name: "close"
                size: 14
                color: "white"
            }
        }
        // Beside the button, not in it, so that it stays enabled with a disabled button: a click
        // on the dimmed button does nothing instead of opening the viewer under it.
        MouseArea {
            objectName: "removeArea"
            anchors.fill: removeButton
            anchors.margins: -4
            cursorShape: root.removable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: {
                if (root.removable)
                    root.remove();
            }
        }
    }

    Column {
        id: texts

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: picture.bottom
        anchors.leftMargin: 7
        anchors.rightMargin: 7
        anchors.topMargin: 4
        spacing: 0

        Label {
            objectName: "sourceSize"
            width: parent.width
            text: root.job ? root.job.sourceSizeText : ""
            font.pixelSize: 11
            color: Theme.textDim
            elide: Text.ElideRight
        }
        Label {
            objectName: "targetSize"
            width: parent.width
            text: root.job ? DisplayTexts.tileDetail(root.jobState, root.targetSize) : ""
            font.pixelSize: 11
            font.bold: true
            color: Theme.primary
            elide: Text.ElideRight
        }
    }

    Rectangle {
        id: track

        objectName: "progressTrack"
        property real value: ScreenRules.tileProgress(root.jobState, root.progress)

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 7
        height: 4
        radius: 2
        color: root.jobState === UpscaleJob.Failed ? Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.35) : Theme.outline

        // Whole pixels: the progress timer's small steps redraw the bar only when it grows.
        Rectangle {
            objectName: "progressFill"
            width: Math.round(parent.width * track.value)
            height: parent.height
            radius: 2
            color: root.tone
        }
    }
}
