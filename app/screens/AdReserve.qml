// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Corvane

// The banner slot. It takes no space until its page reports an ad; then it is a 320 x 50
// banner, or as wide as a parent that sets its width, with rounded corners. In a build without
// ad settings it never makes a web view.
Item {
    id: root

    // The colour around the slot: the ring that rounds the banner's corners is drawn in it.
    property color backdrop: Theme.background

    implicitWidth: adSlot.requestedWidth
    implicitHeight: adSlot.requestedHeight
    clip: true

    AdSlot {
        id: adSlot
        objectName: "adSlot"
        viewSource: Qt.resolvedUrl("AdWebView.qml")
        viewParent: viewArea
    }

    // Always banner-sized, so the page lays out and runs the same whether the slot shows it or
    // not; the slot's own size (0 x 0 while collapsed) decides how much of it is seen.
    Item {
        id: viewArea
        width: Math.max(adSlot.bannerWidth, root.width)
        height: adSlot.bannerHeight
    }

    // A ring in the backdrop's colour just outside the banner, whose inner edge is the
    // banner's rounded outline.
    Rectangle {
        visible: adSlot.showing
        anchors.fill: parent
        anchors.margins: -adSlot.cornerRadius
        radius: adSlot.cornerRadius * 2
        color: "transparent"
        border.width: adSlot.cornerRadius
        border.color: root.backdrop
    }

    Component.onCompleted: adSlot.attach()
    Component.onDestruction: adSlot.remove()
}
