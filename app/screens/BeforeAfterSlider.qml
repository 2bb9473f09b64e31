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
    // Counts the changes of the source file on disk (the job's sourceRevision).
    property int beforeRevision: 0
    property real split: 0.5
    // Set by a zoomable view: the part of the box on screen and how much it is magnified.
    property rect visibleBox: Qt.rect(0, 0, width, height)
    property real zoom: 1
    // In a zoomed view, a drag that does not start on the line pans the view instead; a tap
    // still moves the split.
    property bool panning: false
    // How much the box is magnified on screen now (zoom follows once the view is at rest).
    property real shownZoom: 1
    // False where the owner draws the split line itself, at its own size over a zoomed view.
    property bool showsMarker: true
    // The size of the picture as fitted into the box; empty until it has loaded.
    readonly property size pictureSize: Qt.size(lower.painted.width, lower.painted.height)

    // Whether the result file is on disk: a result deleted since the run shows the source alone.
    property bool hasAfter: false

    signal splitMoved(real split)

    function setSplit(x) {
        root.splitMoved(ScreenRules.splitAt(x, width));
    }

    CompareImage {
        id: lower

        objectName: "lowerImage"
        anchors.fill: parent
        path: root.hasAfter ? root.afterPath : root.beforePath
        tag: root.hasAfter ? "after" : "preview"
        revision: root.hasAfter ? 0 : root.beforeRevision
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
            revision: root.beforeRevision
            visibleBox: root.visibleBox
            zoom: root.zoom
        }
    }

    SplitMarker {
        anchors.fill: parent
        visible: root.hasAfter && root.showsMarker
        lineX: root.split * root.width
    }

    MouseArea {
        objectName: "splitArea"
        property bool movingSplit: false

        anchors.fill: parent
        enabled: root.hasAfter
        cursorShape: root.hasAfter ? (root.panning && !movingSplit ? Qt.OpenHandCursor : Qt.SizeHorCursor) : Qt.ArrowCursor

        onPressed: mouse => {
            movingSplit = !root.panning || ScreenRules.isOnSplit(mouse.x, root.split, width, root.shownZoom);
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
