// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Layouts
import Corvane 1.0

// The two ways to add images: one image (replacing the queue) or a batch (added behind it).
Card {
    id: root

    property bool canPickOne: true
    property bool canPickBatch: true

    signal pickOne
    signal pickBatch

    implicitHeight: row.implicitHeight + 24

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        FilledButton {
            objectName: "addImageButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: qsTr("Add image")
            iconName: "add_photo"
            enabled: root.canPickOne
            onClicked: root.pickOne()
        }
        OutlinedButton {
            objectName: "batchAddButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: qsTr("Batch add")
            iconName: "photo_library"
            enabled: root.canPickBatch
            onClicked: root.pickBatch()
        }
    }
}
