// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Corvane 1.0

// The queue as a horizontal strip of tiles, one per job; only the tiles in view are built.
ListView {
    id: root

    property int selectedIndex: 0
    property int scale: 4
    // The job a run works on and its progress as the run shows it (once a second while the
    // engine works), so its bar changes together with the busy indicators.
    property UpscaleJob runJob: null
    property real runProgress: 0
    // Whether the tiles' remove buttons work: not during a run.
    property bool removable: true

    signal select(int index)
    signal compare(int index)
    signal remove(int index)

    implicitHeight: 126
    orientation: ListView.Horizontal
    spacing: 10
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    // Qt 6.4's qmllint counts the file's ids as unqualified inside a Component (or a delegate),
    // and it has no "pragma ComponentBehavior: Bound" yet to say that they stay in this file.
    // qmllint disable unqualified
    delegate: QueueTile {
        selected: index === root.selectedIndex
        scale: root.scale
        removable: root.removable
        progress: job && job === root.runJob ? root.runProgress : (job ? job.progress : 0)
        onCompare: root.compare(index)
        onSelect: root.select(index)
        onRemove: root.remove(index)
    }
    // qmllint enable unqualified

    ScrollBar.horizontal: ScrollBar {
        policy: root.contentWidth > root.width ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        Accessible.name: qsTr("Scroll the queue")
    }
}
