// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane 1.0

// The wide layout: the top bar; below it the 360 px side panel (import, model deck, status,
// queue, with the ad slot's place underneath) and the preview taking the rest. The whole
// layout takes dropped files.
Item {
    id: root

    property int jobCount: 0
    property int completedCount: 0
    property Component importPanel
    property Component modelDeck
    property Component statusRibbon
    property Component queueView
    property Component previewPanel

    signal filesDropped(var urls)
    signal dragHover(bool over)

    DropArea {
        objectName: "dropTarget"
        anchors.fill: parent

        // Only files are taken; a drag of text or the like passes by.
        onEntered: drag => {
            if (!drag.hasUrls) {
                drag.accepted = false;
                return;
            }
            drag.accept(Qt.CopyAction);
            root.dragHover(true);
        }
        onExited: root.dragHover(false)
        onDropped: drop => {
            root.dragHover(false);
            if (drop.hasUrls) {
                drop.accept(Qt.CopyAction);
                root.filesDropped(drop.urls);
            }
        }
    }

    TopBar {
        id: topBar

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        jobCount: root.jobCount
        completedCount: root.completedCount
    }

    Item {
        id: sidePanel

        objectName: "sidePanel"
        anchors.left: parent.left
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: 360

        Flickable {
            id: sideList

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: adPlace.top
            contentWidth: width
            contentHeight: sideColumn.implicitHeight + 20
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: sideColumn

                x: 14
                y: 4
                width: sideList.width - 14 - 10
                spacing: 12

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
                    sourceComponent: root.statusRibbon
                }
                Loader {
                    Layout.fillWidth: true
                    sourceComponent: root.queueView
                }
            }

            ScrollBar.vertical: ScrollBar {
                Accessible.name: qsTr("Scroll the settings")
            }
        }

        // The ad slot: always visible below the list, no room while it shows nothing.
        AdReserve {
            id: adPlace

            objectName: "adReservePlace"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            // Clear of the window's edge like the preview panel, only while there is a banner.
            anchors.bottomMargin: implicitHeight > 0 ? 16 : 0
        }
    }

    Loader {
        objectName: "previewPlace"
        anchors.left: sidePanel.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.top: topBar.bottom
        anchors.topMargin: 4
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        sourceComponent: root.previewPanel
    }
}
