// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane 1.0

// The only screen. Its state is the workspace; every panel is built from it and calls back into
// it. From 900 logical pixels on the wide layout is shown, below that the narrow one.
Item {
    id: screen

    property UpscalerHomeScreenState workspace: UpscalerHomeScreenState {}
    readonly property bool wide: ScreenRules.isWide(width)
    // Whether the screen's shortcuts are its own now: the compare viewer and the shortcut list
    // have keys of their own.
    readonly property bool ownKeys: !workspace.compareJob && !workspace.helpShown

    // Keys that the control in focus leaves alone reach the screen: the workspace says which
    // do something.
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Images to upscale")
    Keys.onPressed: event => {
        if (screen.workspace.pressKey(event.key, event.modifiers))
            event.accepted = true;
    }
    // The shortcuts with Ctrl work wherever the focus is; the compare viewer and the shortcut
    // list have keys of their own.
    Shortcut {
        sequence: "Ctrl+O"
        enabled: screen.ownKeys
        onActivated: screen.workspace.pressKey(Qt.Key_O, Qt.ControlModifier)
    }
    Shortcut {
        sequence: "Ctrl+Shift+O"
        enabled: screen.ownKeys
        onActivated: screen.workspace.pressKey(Qt.Key_O, Qt.ControlModifier | Qt.ShiftModifier)
    }
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: screen.ownKeys
        onActivated: screen.workspace.pressKey(Qt.Key_Return, Qt.ControlModifier)
    }
    Shortcut {
        sequence: "F1"
        enabled: screen.ownKeys
        onActivated: screen.workspace.pressKey(Qt.Key_F1, Qt.NoModifier)
    }
    // Focus that falls back above the screen (a dialog closed, a control went) comes back to
    // the screen, so that its keys keep working.
    Connections {
        target: screen.Window.window

        function onActiveFocusItemChanged() {
            const window = screen.Window.window;
            const focused = window ? window.activeFocusItem : null;
            for (let above = screen.parent; above; above = above.parent) {
                if (focused === above || !focused) {
                    screen.forceActiveFocus();
                    return;
                }
            }
        }
    }

    Loader {
        id: layout

        objectName: "layout"
        anchors.fill: parent
        // Built once the screen knows its width, not first narrow and then again wide.
        active: screen.width > 0
        sourceComponent: screen.wide ? wideLayout : narrowLayout
    }

    // Qt 6.4's qmllint counts the file's ids as unqualified inside a Component (or a delegate),
    // and it has no "pragma ComponentBehavior: Bound" yet to say that they stay in this file.
    // qmllint disable unqualified
    Component {
        id: wideLayout

        DesktopUpscalerLayout {
            objectName: "wideLayout"
            jobCount: screen.workspace.jobCount
            completedCount: screen.workspace.completedCount
            importPanel: importPanelComponent
            modelDeck: modelDeckComponent
            statusRibbon: statusRibbonComponent
            queueView: queueViewComponent
            previewPanel: previewPanelComponent
            onDragHover: over => screen.workspace.setDragging(over)
            onFilesDropped: urls => screen.workspace.startAddDroppedFiles(urls)
        }
    }

    Component {
        id: narrowLayout

        NarrowUpscalerLayout {
            objectName: "narrowLayout"
            jobCount: screen.workspace.jobCount
            completedCount: screen.workspace.completedCount
            importPanel: importPanelComponent
            modelDeck: modelDeckComponent
            queueView: queueViewComponent
            statusRibbon: statusRibbonComponent
            resultDock: resultDockComponent
        }
    }

    Component {
        id: importPanelComponent

        ImageImportPanel {
            canPickOne: !screen.workspace.isUpscaling
            canPickBatch: !screen.workspace.isUpscaling
            onPickOne: screen.workspace.startPickOne()
            onPickBatch: screen.workspace.startPickBatch()
        }
    }

    Component {
        id: modelDeckComponent

        ModelDeck {
            models: screen.workspace.modelChoices
            model: screen.workspace.model
            scale: screen.workspace.scale
            running: screen.workspace.isUpscaling
            resolutionText: screen.workspace.selectedResolution
            estimateText: screen.workspace.estimate
            hasImages: screen.workspace.hasImages
            outputFolderLabel: screen.workspace.outputFolderLabel
            onModelChosen: model => screen.workspace.selectModel(model)
            onScaleChosen: scale => screen.workspace.selectScale(scale)
            onUpscaleRequested: screen.workspace.startUpscale()
            onStopRequested: screen.workspace.stop()
            onChooseOutputFolderRequested: screen.workspace.startChooseOutputFolder()
        }
    }

    Component {
        id: statusRibbonComponent

        StatusRibbon {
            isUpscaling: screen.workspace.isUpscaling
            text: screen.workspace.statusText
            detail: screen.workspace.remainingTime
            progress: screen.workspace.runProgress
            beat: screen.workspace.runSeconds
        }
    }

    Component {
        id: queueViewComponent

        Loader {
            sourceComponent: screen.workspace.hasImages ? queueStripComponent : emptyQueueComponent
        }
    }

    Component {
        id: queueStripComponent

        QueueStrip {
            objectName: "queueStrip"
            model: screen.workspace.jobs
            selectedIndex: screen.workspace.selectedIndex
            scale: screen.workspace.scale
            runJob: screen.workspace.runJob
            runProgress: screen.workspace.runProgress
            removable: !screen.workspace.isUpscaling
            onSelect: index => screen.workspace.selectJob(index)
            onCompare: index => screen.workspace.startOpenCompare(index)
            onRemove: index => screen.workspace.removeJob(index)
        }
    }

    Component {
        id: emptyQueueComponent

        EmptyQueue {
            objectName: "emptyQueue"
        }
    }

    Component {
        id: previewPanelComponent

        DesktopPreviewPanel {
            objectName: "previewPanel"
            job: screen.workspace.selectedJob
            isUpscaling: screen.workspace.isUpscaling
            isDragging: screen.workspace.isDragging
            progress: screen.workspace.runProgress
            beat: screen.workspace.runSeconds
            split: screen.workspace.compareSplit
            onSplitMoved: split => screen.workspace.setCompareSplit(split)
            onPickOne: screen.workspace.startPickOne()
        }
    }

    Component {
        id: resultDockComponent

        ResultActionDock {
            canShare: screen.workspace.canShare
            onShare: screen.workspace.startShareSelected()
        }
    }

    // The full compare viewer: a full-window dialog over the main screen, on the job that
    // openCompare chose. It closes with its "Close" button or Escape.
    Popup {
        id: compareDialog

        objectName: "compareDialog"
        property UpscaleJob job: null

        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape

        background: Rectangle {
            color: Theme.stage
        }
        Overlay.modal: Rectangle {
            color: Theme.stage
        }
        enter: Transition {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: 120
            }
        }
        exit: Transition {
            NumberAnimation {
                property: "opacity"
                from: 1
                to: 0
                duration: 120
            }
        }

        // A fresh viewer for each opening, so it starts unzoomed.
        contentItem: Loader {
            active: compareDialog.visible && !!compareDialog.job
            focus: true
            sourceComponent: FullCompareViewer {
                focus: true
                objectName: "compareViewer"
                job: compareDialog.job
                split: screen.workspace.compareSplit
                onSplitMoved: split => screen.workspace.setCompareSplit(split)
                onCloseRequested: compareDialog.close()
            }
        }

        onClosed: {
            job = null;
            screen.workspace.closeCompare();
        }
    }

    Connections {
        target: screen.workspace

        function onCompareJobChanged() {
            const job = screen.workspace.compareJob;
            if (job) {
                compareDialog.job = job;
                compareDialog.open();
            } else if (compareDialog.opened) {
                compareDialog.close();
            }
        }
    }

    // The keyboard shortcuts, over the screen until Escape or a click outside closes it.
    Popup {
        id: helpOverlay

        objectName: "helpOverlay"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(560, parent ? parent.width - 48 : 560)
        padding: 24
        modal: true
        focus: true
        visible: screen.workspace.helpShown
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: screen.workspace.helpShown = false


        background: Rectangle {
            radius: Theme.cardRadius
            color: Theme.card
            border.width: 1
            border.color: Theme.outline
        }

        contentItem: Column {
            objectName: "helpList"
            spacing: 12
            // Where the keyboard is while the list shows: a screen reader reads its name.
            focus: true
            Accessible.role: Accessible.Dialog
            Accessible.name: qsTr("Keyboard shortcuts")

            Label {
                width: parent.width
                text: parent.Accessible.name
                font.pixelSize: 18
                font.bold: true
                color: Theme.onSurface
                wrapMode: Text.WordWrap
            }
            Repeater {
                model: helpOverlay.visible ? DisplayTexts.shortcuts() : []

                delegate: RowLayout {
                    required property var modelData

                    width: parent ? parent.width : 0
                    spacing: 16

                    Label {
                        objectName: "shortcutKeys"
                        Layout.preferredWidth: 170
                        text: parent.modelData.keys
                        font.pixelSize: 13
                        font.bold: true
                        color: Theme.primary
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: parent.modelData.action
                        font.pixelSize: 13
                        color: Theme.onSurface
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }

    // Before the images of a very large dropped folder are added: all of them, or none.
    Popup {
        id: folderQuestion

        objectName: "folderQuestion"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, parent ? parent.width - 48 : 520)
        padding: 24
        modal: true
        focus: true
        visible: screen.workspace.folderDrop.asking
        closePolicy: Popup.CloseOnEscape
        onClosed: screen.workspace.folderDrop.answer(false)

        background: Rectangle {
            radius: Theme.cardRadius
            color: Theme.card
            border.width: 1
            border.color: Theme.outline
        }

        contentItem: ColumnLayout {
            spacing: 20
            focus: true
            Accessible.role: Accessible.Dialog
            Accessible.name: screen.workspace.folderDrop.question

            Label {
                objectName: "folderQuestionText"
                Layout.fillWidth: true
                text: screen.workspace.folderDrop.question
                font.pixelSize: 15
                color: Theme.onSurface
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 12

                OutlinedButton {
                    objectName: "folderQuestionCancel"
                    text: qsTr("Cancel")
                    onClicked: screen.workspace.folderDrop.answer(false)
                }
                FilledButton {
                    objectName: "folderQuestionAddAll"
                    text: qsTr("Add all")
                    focus: true
                    onClicked: screen.workspace.folderDrop.answer(true)
                }
            }
        }
    }

    // qmllint enable unqualified

    // Says what happened to a screen reader: an alert that shows itself anew with each text.
    Item {
        id: announcer

        objectName: "announcer"
        property string text

        function say(text) {
            announcer.visible = false;
            announcer.text = text;
            announcer.visible = true;
        }

        width: 1
        height: 1
        visible: false
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text

        Connections {
            target: screen.workspace

            function onAnnounced(text) {
                announcer.say(text);
            }
        }
    }

    // Transient notices at the foot of the screen.
    Rectangle {
        id: snackBar

        objectName: "snackBar"
        property string text

        function show(text) {
            snackBar.text = text;
            snackBar.visible = true;
            snackTimer.restart();
        }

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(snackLabel.implicitWidth + 40, parent.width - 48)
        height: Math.max(48, snackLabel.implicitHeight + 24)
        radius: 6
        color: "#2C2C38"
        visible: false
        z: 10
        // A screen reader says it when it shows.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text

        Label {
            id: snackLabel

            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            verticalAlignment: Text.AlignVCenter
            text: snackBar.text
            font.pixelSize: 14
            color: Theme.onSurface
            wrapMode: Text.WordWrap
        }

        Timer {
            id: snackTimer

            interval: 4000
            onTriggered: snackBar.visible = false
        }

        Connections {
            target: Notices

            function onShown(text) {
                snackBar.show(text);
            }
        }
    }
}
