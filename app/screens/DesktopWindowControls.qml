// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Corvane 1.0

// Minimise, maximise or restore, and close, side by side. The middle button follows the
// window's maximised state, whatever changed it.
Row {
    id: root

    readonly property bool isMaximized: controls.isMaximized

    WindowControls {
        id: controls

        manager: WindowManager
    }

    WindowControlButton {
        objectName: "minimizeButton"
        tooltip: qsTr("Minimize")
        icon: "minimize"
        iconSize: 20
        onPressed: controls.minimize()
    }
    WindowControlButton {
        objectName: "maximizeButton"
        tooltip: controls.maximizeTooltip
        icon: controls.maximizeIcon
        iconSize: 17
        onPressed: controls.toggleMaximize()
    }
    WindowControlButton {
        objectName: "closeButton"
        tooltip: qsTr("Close")
        icon: "close"
        iconSize: 17
        onPressed: controls.close()
    }
}
