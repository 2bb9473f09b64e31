import QtQuick
import Corvane 1.0

// One of the app's icons, drawn at the size it is shown.
Image {
    id: icon

    property string name
    property color color: Theme.onSurface
    property real size: 20

    width: size
    height: size
    sourceSize: Qt.size(size, size)
    source: name !== "" ? ScreenRules.iconUrl(name, color) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
}
