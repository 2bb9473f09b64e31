// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Corvane 1.0

// A caption above a control: small, bold and dimmed.
Label {
    font.pixelSize: 12
    font.bold: true
    font.letterSpacing: 0.3
    color: Theme.textDim
}
