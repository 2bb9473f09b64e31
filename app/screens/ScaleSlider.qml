// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane 1.0

// The scale factor: "1x", a slider with a stop at every whole factor, "16x"; below it the
// chosen factor and a hint. Every position the user drags or taps to is reported as a whole
// factor from 1 to 16.
Rectangle {
    id: root

    property int scale: 4

    signal chosen(int scale)

    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Theme.field
    border.width: 1
    border.color: Theme.outline

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 6
        anchors.bottomMargin: 12
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Label {
                text: DisplayTexts.scaleText(1)
                font.pixelSize: 12
                font.bold: true
                color: Theme.textDim
            }
            Slider {
                id: slider

                objectName: "scaleSlider"
                Layout.fillWidth: true
                from: 1
                to: 16
                stepSize: 1
                snapMode: Slider.SnapAlways
                enabled: root.enabled
                Accessible.name: qsTr("Image scale")
                Accessible.description: DisplayTexts.scaleSelectedText(root.scale)

                onMoved: root.chosen(ScreenRules.sliderScale(value))

                Binding {
                    target: slider
                    property: "value"
                    value: ScreenRules.sliderValue(root.scale)
                }

                ToolTip {
                    parent: slider.handle
                    visible: slider.pressed
                    text: DisplayTexts.scaleText(root.scale)
                    font.bold: true
                }
            }
            Label {
                text: DisplayTexts.scaleText(16)
                font.pixelSize: 12
                font.bold: true
                color: Theme.textDim
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                Layout.fillWidth: true
                text: DisplayTexts.scaleSelectedText(root.scale)
                font.pixelSize: 14
                font.bold: true
                color: Theme.primary
                elide: Text.ElideRight
            }
            Label {
                text: qsTr("drag to scale")
                font.pixelSize: 12
                color: Theme.textFaint
            }
        }
    }
}
