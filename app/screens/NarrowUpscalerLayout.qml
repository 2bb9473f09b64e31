// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane 1.0

// The narrow layout: one page that always scrolls, with the top bar (no window buttons), the
// import panel, the model deck, the queue, the status ribbon, the ad slot's place and the
// share button. No preview and no drop target.
Flickable {
    id: root

    property int jobCount: 0
    property int completedCount: 0
    property Component importPanel
    property Component modelDeck
    property Component queueView
    property Component statusRibbon
    property Component resultDock

    // One pixel more than the page, so it scrolls (and springs back) even when all fits.
    contentHeight: Math.max(column.implicitHeight + 32, height + 1)
    contentWidth: width
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.DragAndOvershootBounds

    ColumnLayout {
        id: column

        x: (root.width - width) / 2
        y: 8
        width: Math.min(root.width - 32, 720)
        spacing: 12

        TopBar {
            Layout.fillWidth: true
            jobCount: root.jobCount
            completedCount: root.completedCount
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.importPanel
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.modelDeck
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.queueView
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.statusRibbon
        }
        // The ad slot takes the list's full width while it shows a banner.
        AdReserve {
            objectName: "adReservePlace"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            // Out of the layout (and its spacing) while it shows nothing.
            visible: implicitHeight > 0
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.resultDock
        }
    }

    ScrollBar.vertical: ScrollBar {
        Accessible.name: qsTr("Scroll the page")
    }
}
