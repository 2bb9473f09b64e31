// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Corvane 1.0

// Thin grips along the window's edges and at its corners. The window has no system frame, so
// without them it could not be resized with the mouse on most desktops. A press hands the
// resize to the window system, which keeps to the window's minimum size. They rest while the
// window is maximised.
Item {
    id: root

    WindowControls {
        id: controls

        manager: WindowManager
    }

    // Qt 6.4's qmllint counts the file's ids as unqualified inside a Component (or a delegate),
    // and it has no "pragma ComponentBehavior: Bound" yet to say that they stay in this file.
    // qmllint disable unqualified
    Repeater {
        model: controls.resizeGrips

        MouseArea {
            required property string modelData
            readonly property rect area: controls.resizeGripRect(modelData, root.width, root.height)

            objectName: "resizeGrip_" + modelData
            x: area.x
            y: area.y
            width: area.width
            height: area.height
            enabled: controls.resizable
            cursorShape: controls.resizeCursor(modelData)
            onPressed: controls.startSystemResize(modelData)
        }
    }
    // qmllint enable unqualified
}
