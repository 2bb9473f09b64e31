// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Corvane 1.0

// The before/after comparison: the result below, the source above it clipped at the split, a
// white split line with a round handle. A tap or a drag anywhere moves the split to the
// pointer at once. Without a result file it shows the source alone and takes no input.
Item {
    id: root

    property string beforePath
    property string afterPath
    property real split: 0.5
    // Set by a zoomable view: the part of the box on screen and how much it is magnified.
    property rect visibleBox: Qt.rect(0, 0, width, height)
    property real zoom: 1
    // In a zoomed view, a drag that does not start on the line pans the view instead; a tap
    // still moves the split.
    property bool panning: false

    // Whether the result file is on disk: a result deleted since the run shows the source alone.
    property bool hasAfter: false

    signal splitMoved(real split)

    function setSplit(x) {
        root.splitMoved(ScreenRules.splitAt(x, width));
    }

    CompareImage {
        objectName: "lowerImage"
        anchors.fill: parent
        path: root.hasAfter ? root.afterPath : root.beforePath
        tag: root.hasAfter ? "after" : "preview"
        visibleBox: root.visibleBox
        zoom: root.zoom
    }

    BeforeImageClipper {
        objectName: "beforeClipper"
        height: parent.height
        visible: root.hasAfter
        split: root.split
        boxWidth: root.width

        CompareImage {
            objectName: "beforeImage"
            width: root.width
            height: root.height
            path: root.hasAfter ? root.beforePath : ""
            tag: "before"
            visibleBox: root.visibleBox
            zoom: root.zoom
        }
    }

    Rectangle {
        objectName: "splitLine"
        visible: root.hasAfter
        x: root.split * root.width - 1
        width: 2
        height: root.height
        color: "white"
    }

    Rectangle {
        objectName: "splitHandle"
        visible: root.hasAfter
        x: root.split * root.width - 18
        y: root.height / 2 - 18
        width: 36
        height: 36
        radius: 18
        color: "white"

        AppIcon {
            anchors.centerIn: parent
            name: "drag"
            size: 22
            color: "black"
        }
    }

    MouseArea {
        objectName: "splitArea"
        property bool movingSplit: false

        anchors.fill: parent
        enabled: root.hasAfter
        cursorShape: root.hasAfter ? (root.panning && !movingSplit ? Qt.OpenHandCursor : Qt.SizeHorCursor) : Qt.ArrowCursor

        onPressed: mouse => {
            movingSplit = !root.panning || Math.abs(mouse.x - root.split * width) <= 24;
            preventStealing = movingSplit;
            if (movingSplit)
                root.setSplit(mouse.x);
        }
        onPositionChanged: mouse => {
            if (pressed && movingSplit)
                root.setSplit(mouse.x);
        }
        onClicked: mouse => {
            if (!movingSplit)
                root.setSplit(mouse.x);
        }
        onCanceled: movingSplit = false
    }
}
