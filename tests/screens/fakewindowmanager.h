// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/windowmanager.h"

#include <QStringList>

#include <QCoroSignal>
#include <QCoroTask>

// A window that only records what it is asked. Like a real one it announces maximised and
// unmaximised states, unless told to keep quiet; maximising can be held until released.
class FakeWindowManager : public WindowManager {
    Q_OBJECT
public:
    QStringList calls;
    bool maximizedNow = false;
    bool announces = true;
    bool holdMaximize = false;
    bool canMove = true;
    QList<Qt::Edges> resizes; // the edges of each resize asked for, in order

    void release() { Q_EMIT released(); }

    QCoro::Task<> ensureInitialized() override { co_return; }
    QCoro::Task<> waitUntilReadyToShow(WindowOptions, std::function<QCoro::Task<>()>) override { co_return; }
    QCoro::Task<> show() override { co_return; }
    QCoro::Task<> focus() override { co_return; }
    QCoro::Task<> minimize() override {
        calls << "minimize";
        co_return;
    }
    QCoro::Task<> maximize() override {
        calls << "maximize";
        if (holdMaximize) {
            co_await qCoro(this, &FakeWindowManager::released);
        }
        setState(true);
    }
    QCoro::Task<> unmaximize() override {
        calls << "unmaximize";
        setState(false);
        co_return;
    }
    bool isMaximized() const override { return maximizedNow; }
    QCoro::Task<> close() override {
        calls << "close";
        co_return;
    }
    bool startDragging() override {
        calls << "move";
        return canMove;
    }
    bool startResizing(Qt::Edges edges) override {
        calls << "resize";
        resizes << edges;
        return canMove;
    }

    // What the system does when the user maximises the window some other way.
    void setState(bool maximized) {
        const bool changed = maximized != maximizedNow;
        maximizedNow = maximized;
        if (changed && announces) {
            maximized ? Q_EMIT this->maximized() : Q_EMIT unmaximized();
        }
    }

Q_SIGNALS:
    void released();
};
