// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Corvane 1.0

// One picture file fitted into the box (letterboxed, centred), decoded at the size shown, or
// in red the reason it cannot be shown. While the compare viewer is zoomed in, the part on
// screen is decoded again at the zoomed size and laid over the fitted picture once it has
// loaded, so the picture stays sharp without a huge result ever being decoded whole.
Item {
    id: root

    property string path
    // "before", "after" or "preview"
    property string tag: "preview"
    // Counts the changes of the file on disk: a changed file is loaded afresh.
    property int revision: 0
    // The part of this box on screen (in the box's own coordinates) and its magnification.
    property rect visibleBox: Qt.rect(0, 0, width, height)
    property real zoom: 1

    readonly property bool failed: base.status === Image.Error
    readonly property bool loaded: base.status === Image.Ready
    readonly property rect painted: Qt.rect((width - base.paintedWidth) / 2, (height - base.paintedHeight) / 2,
                                            base.paintedWidth, base.paintedHeight)
    readonly property rect wantedRegion: zoom > 1.05 && loaded
                                         ? ScreenRules.pictureRegion(painted, visibleBox, pictureSize)
                                         : Qt.rect(0, 0, 0, 0)
    property size pictureSize
    property bool firstDetailInFront: true

    // The identity of what is shown: another tag, path or revision of the file starts afresh.
    readonly property string identity: tag + ":" + path + "@" + revision

    onIdentityChanged: {
        pictureSize = Qt.size(0, 0);
        detailA.source = "";
        detailB.source = "";
    }
    onZoomChanged: {
        if (zoom > 1.05 && pictureSize.width <= 0)
            pictureSize = ScreenRules.uprightSize(path);
    }
    onWantedRegionChanged: requestDetail()

    function requestDetail() {
        const region = wantedRegion;
        if (region.width <= 0 || region.height <= 0) {
            detailA.source = "";
            detailB.source = "";
            return;
        }
        const back = firstDetailInFront ? detailB : detailA;
        back.region = region;
        back.magnification = zoom;
        back.source = ScreenRules.pictureRegionUrl(path, region, revision);
    }

    function promoteDetail(image) {
        const back = firstDetailInFront ? detailB : detailA;
        if (image !== back || image.status !== Image.Ready)
            return;
        firstDetailInFront = !firstDetailInFront;
        (firstDetailInFront ? detailB : detailA).source = "";
    }

    SwapImage {
        id: base

        anchors.fill: parent
        source: ScreenRules.pictureUrl(root.path, root.revision)
        // Qt 6.4's qmllint does not know that a QSize converts to the QSizeF of a size property.
        sourceSize: ScreenRules.decodeSize(root.width, root.height) // qmllint disable type
    }

    // Qt 6.4's qmllint counts the file's ids as unqualified inside a Component (or a delegate),
    // and it has no "pragma ComponentBehavior: Bound" yet to say that they stay in this file.
    // qmllint disable unqualified
    component Detail: Image {
        property rect region
        property real magnification: 1

        x: root.painted.x + region.x * root.painted.width
        y: root.painted.y + region.y * root.painted.height
        width: region.width * root.painted.width
        height: region.height * root.painted.height
        // Qt 6.4's qmllint does not know that Qt.size() converts to the QSize of sourceSize.
        sourceSize: Qt.size(Math.ceil(width * magnification), Math.ceil(height * magnification)) // qmllint disable type
        fillMode: Image.Stretch
        asynchronous: true
        cache: false
        smooth: true
    }
    // qmllint enable unqualified

    Detail {
        id: detailA

        objectName: "detailImage"
        visible: root.firstDetailInFront && status === Image.Ready
        onStatusChanged: root.promoteDetail(detailA)
    }
    Detail {
        id: detailB

        objectName: "detailImage"
        visible: !root.firstDetailInFront && status === Image.Ready
        onStatusChanged: root.promoteDetail(detailB)
    }

    Label {
        objectName: "compareImageError"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 32)
        visible: root.failed
        text: DisplayTexts.compareImageError(root.tag)
        color: Theme.error
        font.pixelSize: 14
        font.bold: true
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
}
