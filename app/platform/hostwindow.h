// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

// One display as the centring rule sees it.
struct DisplayArea {
    QRect geometry;  // full size and position
    QRect available; // visible work area; may be empty when the system reports none
};

// The top-level window of a host program that shows the app's window as its child (the Windows
// host). The user sees only the host's window, so that is the one every window operation has to
// act on; the host carries them out. Sizes are logical pixels, which the host scales at the DPI
// of the window's display; positions are the host's screen coordinates.
class HostWindow {
public:
    virtual ~HostWindow() = default;

    // No system title bar or frame: the app draws its own. The system still snaps and shadows
    // the window.
    virtual void hideTitleBar() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    // Back to the normal state from maximised or minimised.
    virtual void restore() = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    // Shows the window activated, restoring it first when minimised.
    virtual void show() = 0;
    virtual void focus() = 0;
    // Asks the host to close its window. Returns before the host acts; the host then ends the
    // app as closing its window does.
    virtual void close() = 0;

    // The window's inner size (the whole window without a title bar).
    virtual void resize(QSize size) = 0;
    // The smallest size the user can give the window; it keeps following the display's DPI.
    virtual void setMinimumSize(QSize size) = 0;
    virtual void setBackground(QColor colour) = 0;

    // For centring: the displays, the primary one first; the pointer; the window's outer size;
    // and moving the window's top-left corner.
    virtual QList<DisplayArea> displays() const = 0;
    virtual QPoint pointer() const = 0;
    virtual QSize frameSize() const = 0;
    virtual void move(QPoint topLeft) = 0;

    // Hands the current pointer press to the system to move the window, or to resize it by the
    // given edges. False where it cannot.
    virtual bool startMove() = 0;
    virtual bool startResize(Qt::Edges edges) = 0;

    // Told after each change between normal, maximised and minimised, whatever caused it; an
    // empty function stops it.
    virtual void setStateListener(std::function<void()> listener) = 0;
};
