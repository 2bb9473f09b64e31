// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane 1.0

// The application shell: the dark Material theme with the lime accent, the home screen, and
// over it the grips that resize the frameless window.
Page {
    id: app

    Material.theme: Material.Dark
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.onSurface

    background: Rectangle { color: Theme.background }
    Accessible.name: qsTr("Corvane Image Upscaler")

    UpscalerHomeScreen {
        objectName: "homeScreen"
        anchors.fill: parent
    }

    WindowResizeGrips {
        objectName: "resizeGrips"
        anchors.fill: parent
    }
}
