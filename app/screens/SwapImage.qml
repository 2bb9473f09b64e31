// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// A picture that keeps showing while it reloads at another size: the new size loads behind the
// one on screen and takes its place once ready. A different picture replaces it at once.
Item {
    id: root

    property url source
    property size sourceSize
    property int fillMode: Image.PreserveAspectFit
    property bool firstInFront: true
    readonly property Image front: firstInFront ? first : second
    readonly property Image back: firstInFront ? second : first
    readonly property int status: front.status
    readonly property real paintedWidth: front.paintedWidth
    readonly property real paintedHeight: front.paintedHeight

    function load() {
        if (root.sourceSize.width <= 0 || root.sourceSize.height <= 0)
            return;
        if (String(front.source) !== String(root.source)) {
            back.source = "";
            front.sourceSize = root.sourceSize;
            front.source = root.source;
        } else if (front.sourceSize.width !== Math.round(root.sourceSize.width)
                   || front.sourceSize.height !== Math.round(root.sourceSize.height)) {
            back.sourceSize = root.sourceSize;
            back.source = root.source;
        }
    }

    function promote(image) {
        if (image === back && image.status === Image.Ready && String(image.source) === String(root.source)) {
            firstInFront = !firstInFront;
            back.source = "";
        }
    }

    onSourceChanged: load()
    onSourceSizeChanged: load()
    Component.onCompleted: load()

    Image {
        id: first

        anchors.fill: parent
        visible: root.firstInFront
        asynchronous: true
        autoTransform: true
        smooth: true
        mipmap: true
        fillMode: root.fillMode
        onStatusChanged: root.promote(first)
    }
    Image {
        id: second

        anchors.fill: parent
        visible: !root.firstInFront
        asynchronous: true
        autoTransform: true
        smooth: true
        mipmap: true
        fillMode: root.fillMode
        onStatusChanged: root.promote(second)
    }
}
