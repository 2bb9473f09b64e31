// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Window

// The program's one window. It stays hidden until the window manager has set it up, and its
// colour is the app's background from the start, so it never flashes white.
Window {
    id: root

    property url appSource: ""

    visible: false
    color: "#08080D"
    title: qsTr("Corvane Image Upscaler")

    Loader {
        anchors.fill: parent
        source: root.appSource
    }
}
