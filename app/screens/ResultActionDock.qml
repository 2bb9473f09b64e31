// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Corvane 1.0

// The narrow layout's share button, for the selected job's result.
OutlinedButton {
    property bool canShare: false

    signal share

    objectName: "shareButton"
    text: qsTr("Share upscaled image")
    iconName: "share"
    enabled: canShare
    onClicked: share()
}
