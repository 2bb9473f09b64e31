// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane 1.0

// Where a run is set up: model, scale, output folder and the "Upscale" button, with the
// selected image's sizes and estimated time. During a run (running) every control stops
// reacting while the captions and texts stay, and the button, in the same place, stops the run.
Card {
    id: root

    property var models: []
    property int model: 0
    property int scale: 4
    property string resolutionText
    property string estimateText
    property bool hasImages: false
    // A run is going: the controls are disabled and the button reads "Stop".
    property bool running: false
    // The chosen folder, or the default folder's name.
    property string outputFolderLabel

    signal modelChosen(int model)
    signal scaleChosen(int scale)
    signal upscaleRequested
    signal stopRequested
    signal chooseOutputFolderRequested

    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        ControlLabel {
            text: qsTr("Model Selection")
        }
        ModelDropdown {
            Layout.fillWidth: true
            models: root.models
            model: root.model
            enabled: !root.running
            onChosen: model => root.modelChosen(model)
        }

        ControlLabel {
            Layout.topMargin: 4
            text: qsTr("Image Scale")
        }
        ScaleSlider {
            Layout.fillWidth: true
            scale: root.scale
            enabled: !root.running
            onChosen: scale => root.scaleChosen(scale)
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Label {
                objectName: "resolutionText"
                Layout.fillWidth: true
                text: root.resolutionText
                font.pixelSize: 13
                color: Theme.textDim
                elide: Text.ElideRight
            }
            Label {
                objectName: "estimateText"
                text: root.estimateText
                font.pixelSize: 13
                font.bold: true
                color: Theme.primary
            }
        }

        ControlLabel {
            Layout.topMargin: 4
            text: qsTr("Output Folder")
        }
        Rectangle {
            objectName: "outputFolderLine"
            Layout.fillWidth: true
            implicitHeight: 46
            radius: 8
            color: Theme.field
            border.width: 1
            border.color: Theme.outline
            opacity: root.running ? 0.55 : 1

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10

                AppIcon {
                    name: "folder"
                    size: 20
                    color: Theme.primary
                }
                Label {
                    objectName: "outputFolderText"
                    Layout.fillWidth: true
                    text: root.outputFolderLabel
                    font.pixelSize: 13
                    color: Theme.onSurface
                    elide: Text.ElideMiddle
                }
                AppIcon {
                    name: "edit"
                    size: 16
                    color: Theme.textDim
                }
            }

            MouseArea {
                id: folderArea

                anchors.fill: parent
                enabled: !root.running
                cursorShape: Qt.PointingHandCursor
                activeFocusOnTab: true
                onClicked: root.chooseOutputFolderRequested()

                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Output folder")
                Accessible.description: root.outputFolderLabel
                Accessible.onPressAction: root.chooseOutputFolderRequested()
                // A held key opens one dialog.
                function pressByKey(event) {
                    if (!event.isAutoRepeat)
                        root.chooseOutputFolderRequested();
                }
                Keys.onSpacePressed: event => pressByKey(event)
                Keys.onReturnPressed: event => pressByKey(event)
                Keys.onEnterPressed: event => pressByKey(event)

                FocusRing {
                    anchors.margins: 3
                    radius: 6
                    shown: folderArea.activeFocus
                }
            }
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Upscaled files are saved automatically in this folder.")
            font.pixelSize: 12
            color: Theme.textFaint
            wrapMode: Text.WordWrap
        }

        FilledButton {
            objectName: "upscaleButton"
            Layout.fillWidth: true
            Layout.topMargin: 6
            text: DisplayTexts.upscaleButtonText(root.running)
            iconName: DisplayTexts.upscaleButtonIcon(root.running)
            enabled: root.running || root.hasImages
            onClicked: root.running ? root.stopRequested() : root.upscaleRequested()
        }
    }
}
