// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Corvane 1.0

// The app's card: flat, rounded, no border.
Rectangle {
    color: Theme.card
    radius: Theme.cardRadius
}
