// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane 1.0

// One job over the whole window: a title, a close button, the before/after slider in a view
// that zooms (1x to 8x, wheel or pinch) and pans, and a line of guidance or the job's error.
// The split is the workspace's: it comes in as split and goes back through splitMoved.
// Only the pictures zoom: the split line, its handle and the Before/After badges lie over the
// view at their own size. Panning stops at the picture's edges (ScreenRules' pan rules).
Item {
    id: root

    property UpscaleJob job: null
    property real split: 0.5
    // Only a result that is still on disk is compared; a removed one leaves the source alone.
    readonly property bool hasResult: !!job && job.resultAvailable
    property real zoom: 1
    // Zoom and visible part once the view has come to rest; sharper pictures follow these.
    property real settledZoom: 1
    property rect settledBox: Qt.rect(0, 0, view.width, view.height)
    // The view's size and the picture's fitted into it, which the pan rules work from.
    readonly property size viewSize: Qt.size(view.width, view.height)
    readonly property size pictureSize: slider.pictureSize
    readonly property point pan: Qt.point(flick.contentX, flick.contentY)

    onPictureSizeChanged: root.keepPanInBounds()
    onViewSizeChanged: root.keepPanInBounds()

    signal splitMoved(real split)
    signal closeRequested

    // + and - zoom around the middle of the view, 0 shows the whole picture again.
    Keys.onPressed: event => {
        let steps = 0;
        if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal)
            steps = 1;
        else if (event.key === Qt.Key_Minus)
            steps = -1;
        else if (event.key !== Qt.Key_0)
            return;
        event.accepted = true;
        root.zoomAt(steps === 0 ? 1 : ScreenRules.zoomAfterKey(root.zoom, steps), view.width / 2, view.height / 2);
        settleTimer.restart();
    }
    Accessible.role: Accessible.Graphic
    Accessible.name: DisplayTexts.viewerAccessibleName(root.hasResult, root.zoom)

    // Zooms to newZoom keeping the point (x, y) of the view where it is, as far as the
    // picture's edges allow.
    function zoomAt(newZoom, x, y) {
        const old = root.zoom;
        newZoom = ScreenRules.clampZoom(newZoom);
        if (newZoom === old)
            return;
        const pan = ScreenRules.panAfterZoom(root.pan, Qt.point(x, y), root.viewSize, root.pictureSize, old, newZoom);
        root.zoom = newZoom;
        flick.contentX = pan.x;
        flick.contentY = pan.y;
    }

    function keepPanInBounds() {
        const pan = ScreenRules.clampPan(root.pan, root.viewSize, root.pictureSize, root.zoom);
        flick.contentX = pan.x;
        flick.contentY = pan.y;
        settleTimer.restart();
    }

    function settle() {
        root.settledZoom = root.zoom;
        root.settledBox = ScreenRules.visibleBoxPart(root.viewSize, root.pictureSize, root.zoom, root.pan);
    }

    Timer {
        id: settleTimer

        interval: 150
        onTriggered: root.settle()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 60

            ToolButton {
                id: closeButton

                objectName: "viewerCloseButton"
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 48
                height: 48
                topInset: 0
                bottomInset: 0
                contentItem: Item {
                    AppIcon {
                        anchors.centerIn: parent
                        name: "close"
                        size: 22
                        color: Theme.onSurface
                    }
                }
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: qsTr("Close")
                Accessible.name: ToolTip.text
                onClicked: root.closeRequested()
            }

            Label {
                objectName: "viewerTitle"
                anchors.left: closeButton.right
                anchors.right: parent.right
                anchors.rightMargin: 6 + 48
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                text: DisplayTexts.viewerTitle(root.hasResult)
                font.pixelSize: 22
                font.bold: true
                color: Theme.onSurface
                elide: Text.ElideRight
            }
        }

        Item {
            id: view

            objectName: "viewingArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            onWidthChanged: root.settle()
            onHeightChanged: root.settle()

            Flickable {
                id: flick

                readonly property size area: ScreenRules.panArea(root.viewSize, root.pictureSize, root.zoom)
                readonly property point boxOrigin: ScreenRules.zoomedBoxOrigin(root.viewSize, root.pictureSize, root.zoom)

                anchors.fill: parent
                contentWidth: area.width
                contentHeight: area.height
                interactive: root.zoom > 1
                boundsBehavior: Flickable.StopAtBounds

                onContentXChanged: settleTimer.restart()
                onContentYChanged: settleTimer.restart()

                // The box, the view's size at zoom 1, magnified; its corner may lie outside the
                // area that can be panned over, which is the picture's alone.
                Item {
                    id: content

                    objectName: "zoomedContent"
                    x: flick.boxOrigin.x
                    y: flick.boxOrigin.y
                    width: flick.width
                    height: flick.height
                    transformOrigin: Item.TopLeft
                    scale: root.zoom

                    BeforeAfterSlider {
                        id: slider

                        objectName: "viewerSlider"
                        anchors.fill: parent
                        beforePath: root.job ? root.job.file : ""
                        beforeRevision: root.job ? root.job.sourceRevision : 0
                        afterPath: root.job ? root.job.outputPath : ""
                        hasAfter: root.job ? root.job.resultAvailable : false
                        split: root.split
                        panning: root.zoom > 1
                        shownZoom: root.zoom
                        showsMarker: false
                        zoom: root.settledZoom
                        visibleBox: root.settledBox
                        onSplitMoved: split => root.splitMoved(split)
                    }
                }
            }

            // Over the zoomed picture at their own size: the split line where the split of the
            // magnified box shows, and the badges in the view's corners.
            SplitMarker {
                anchors.fill: parent
                visible: root.hasResult
                lineX: ScreenRules.viewPointOf(Qt.point(root.split * view.width, 0), root.viewSize, root.pictureSize, root.zoom, root.pan).x
            }

            PreviewBadge {
                objectName: "viewerLeftBadge"
                x: 14
                y: 14
                label: root.hasResult ? qsTr("Before") : qsTr("Original")
            }
            PreviewBadge {
                objectName: "viewerRightBadge"
                x: parent.width - width - 14
                y: 14
                visible: root.hasResult
                label: qsTr("After")
            }

            // The wheel zooms around the pointer; the picture never gets smaller than the view.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                onWheel: wheel => {
                    root.zoomAt(ScreenRules.zoomAfterWheel(root.zoom, wheel.angleDelta.y, wheel.pixelDelta.y),
                                wheel.x, wheel.y);
                    settleTimer.restart();
                }
            }

            PinchHandler {
                property real startZoom: 1

                target: null
                onActiveChanged: {
                    if (active)
                        startZoom = root.zoom;
                    else
                        settleTimer.restart();
                }
                onActiveScaleChanged: root.zoomAt(startZoom * activeScale, centroid.position.x, centroid.position.y)
            }
        }

        // The ad slot; it takes no room while it shows nothing.
        AdReserve {
            objectName: "adReservePlace"
            backdrop: Theme.stage
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: implicitWidth
            Layout.preferredHeight: implicitHeight
            // Out of the layout (and its spacing) while it shows nothing.
            visible: implicitHeight > 0
        }

        Label {
            objectName: "viewerFooter"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 14
            Layout.bottomMargin: 18
            horizontalAlignment: Text.AlignHCenter
            text: DisplayTexts.viewerFooter(root.hasResult, root.job ? root.job.error : "")
            font.pixelSize: 14
            font.bold: true
            color: root.job && root.job.hasError ? Theme.error : Theme.textDim
            wrapMode: Text.WordWrap
        }
    }
}
