// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane 1.0

// The model choice: a 62 px box holding a drop-down without an underline. Each entry shows an
// icon, the model's label and, right-aligned, its sub-label. Disabled, it cannot be opened.
// Tab reaches it and a ring shows it; Space opens it.
Rectangle {
    id: root

    // [{value, label, subtitle}] in the order the workspace lists them.
    property var models: []
    // The chosen model's value, which is also its position in models.
    property int model: 0

    signal chosen(int model)

    implicitHeight: 62
    radius: 8
    color: Theme.field
    border.width: 1
    border.color: Theme.outline
    opacity: enabled ? 1 : 0.55

    component ModelRow: RowLayout {
        id: row

        property var entry

        spacing: 10

        AppIcon {
            Layout.alignment: Qt.AlignVCenter
            name: DisplayTexts.modelIcon(row.entry ? row.entry.value : 0)
            size: 20
            color: Theme.primary
        }
        // The label keeps its room; the sub-label gives way first.
        Label {
            Layout.preferredWidth: implicitWidth
            Layout.minimumWidth: Math.min(implicitWidth, 48)
            Layout.fillWidth: false
            text: row.entry ? row.entry.label : ""
            font.pixelSize: 15
            font.bold: true
            color: Theme.onSurface
            elide: Text.ElideRight
        }
        Label {
            objectName: "modelSubtitle"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            horizontalAlignment: Text.AlignRight
            text: row.entry ? row.entry.subtitle : ""
            font.pixelSize: 12
            color: Theme.textDim
            elide: Text.ElideRight
        }
    }

    FocusRing {
        anchors.margins: 3
        radius: 6
        shown: combo.visualFocus
    }

    ComboBox {
        id: combo

        objectName: "modelCombo"
        anchors.fill: parent
        topInset: 0
        bottomInset: 0
        leftPadding: 14
        rightPadding: 14 + indicator.width + 8
        hoverEnabled: false
        model: root.models
        textRole: "label"
        Accessible.name: qsTr("Model")

        onActivated: index => {
            if (index >= 0 && index < root.models.length)
                root.chosen(root.models[index].value)
        }

        background: Item {}

        indicator: AppIcon {
            x: combo.width - width - 14
            y: (combo.height - height) / 2
            name: "expand"
            size: 20
            color: Theme.textDim
        }

        contentItem: ModelRow {
            entry: combo.currentIndex >= 0 ? root.models[combo.currentIndex] : null
        }

        delegate: ItemDelegate {
            id: option

            required property var modelData
            required property int index

            width: ListView.view ? ListView.view.width : 0
            height: 52
            leftPadding: 14
            rightPadding: 14
            // Qt 6.4's qmllint counts this file's ids as unqualified in a delegate; it has no
            // "pragma ComponentBehavior: Bound" yet to say that they stay in this file.
            highlighted: combo.highlightedIndex === index // qmllint disable unqualified
            hoverEnabled: true

            contentItem: ModelRow {
                entry: option.modelData
            }
            background: Rectangle {
                color: option.highlighted ? Theme.field : "transparent"
            }
        }

        popup: Popup {
            y: combo.height + 4
            width: combo.width
            implicitHeight: contentItem.implicitHeight + 12
            padding: 6

            contentItem: ListView {
                clip: true
                implicitHeight: contentHeight
                model: combo.popup.visible ? combo.delegateModel : null
                currentIndex: combo.highlightedIndex
            }
            background: Rectangle {
                color: Theme.card
                radius: 8
                border.width: 1
                border.color: Theme.outline
            }
        }

        // Follows the workspace whatever the control did to its own index.
        Binding {
            target: combo
            property: "currentIndex"
            value: root.model
        }
    }
}
