// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/hostwindow.h"

#include <QString>
#include <QStringList>

#include <utility>

// A host program's window that records what it is asked, in order, and keeps a state of its own;
// like the Windows host's window it tells the listener of every change of that state, whether
// the app or the system made it (setState).
class FakeHostWindow : public HostWindow {
public:
    // One entry per recorded request, its arguments put into the text, as in "resize 800x600";
    // tests compare these strings exactly. Plain queries such as displays() leave no entry.
    QStringList calls;
    bool maximized = false;
    bool minimized = false;
    QList<DisplayArea> displayList;
    QPoint pointerAt;
    QSize frame{1280, 720};
    // The answer of startMove() and startResize(); a refused start is still recorded.
    bool canStart = true;
    std::function<void()> listener;

    void hideTitleBar() override { calls << QStringLiteral("hideTitleBar"); }
    void minimize() override {
        calls << QStringLiteral("minimize");
        // Minimizing drops the maximized flag, so a later restore() ends in the normal state, not
        // maximized.
        setState(false, true);
    }
    void maximize() override {
        calls << QStringLiteral("maximize");
        setState(true, false);
    }
    void restore() override {
        calls << QStringLiteral("restore");
        setState(false, false);
    }
    bool isMaximized() const override { return maximized; }
    bool isMinimized() const override { return minimized; }
    void show() override { calls << QStringLiteral("show"); }
    void focus() override { calls << QStringLiteral("focus"); }
    void close() override { calls << QStringLiteral("close"); }
    // Recorded only: `frame` keeps its value, so frameSize() changes only when a test sets it.
    void resize(QSize size) override {
        calls << QStringLiteral("resize %1x%2").arg(size.width()).arg(size.height());
    }
    void setMinimumSize(QSize size) override {
        calls << QStringLiteral("minimumSize %1x%2").arg(size.width()).arg(size.height());
    }
    void setBackground(QColor colour) override {
        // HexArgb puts alpha first: opaque red is recorded as "background #ffff0000".
        calls << QStringLiteral("background ") + colour.name(QColor::HexArgb);
    }
    QList<DisplayArea> displays() const override { return displayList; }
    QPoint pointer() const override { return pointerAt; }
    QSize frameSize() const override { return frame; }
    void move(QPoint topLeft) override {
        calls << QStringLiteral("move %1,%2").arg(topLeft.x()).arg(topLeft.y());
    }
    bool startMove() override {
        calls << QStringLiteral("startMove");
        return canStart;
    }
    bool startResize(Qt::Edges edges) override {
        // The edges are recorded as their combined flag value: right (4) with bottom (8) gives
        // "startResize 12".
        calls << QStringLiteral("startResize %1").arg(edges.toInt());
        return canStart;
    }
    // Holds one listener, replacing the one before; it is not called on being set.
    void setStateListener(std::function<void()> stateListener) override {
        listener = std::move(stateListener);
    }

    void setState(bool nowMaximized, bool nowMinimized) {
        // Compared before the flags are overwritten; a second maximize() is recorded in `calls`
        // but notifies no one.
        const bool changed = nowMaximized != maximized || nowMinimized != minimized;
        maximized = nowMaximized;
        minimized = nowMinimized;
        // Both flags are already new here, so a listener that asks isMaximized() or isMinimized()
        // gets the new state. Calling an empty std::function would throw.
        if (changed && listener) {
            listener();
        }
    }
};
