// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/hostwindow.h"

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <QCoroTask>

#include <functional>
#include <memory>

class QQuickWindow;

// What the app asks of its main window before it is first shown.
struct WindowOptions {
    bool hiddenTitleBar = true;         // the app draws its own title bar and window buttons
    bool windowButtonVisibility = true; // kept for the platforms that draw traffic lights
    QSize size{1280, 720};
    bool centre = true;
    QSize minimumSize{960, 620};
    QColor background{QColor::fromRgba(0xFF08080D)};
};

// Top-left corner that centres a window of windowSize on the display under the pointer: the
// first display whose rectangle (visible position, full size) holds the pointer, else the
// primary one (the first in the list).
QPoint centredWindowPosition(const QList<DisplayArea> &displays, QPoint pointer, QSize windowSize);

// The operations the app uses on its main window. Behind an interface so start-up and the
// title bar can be tested without a window system.
class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<> ensureInitialized() = 0;
    // Returns at once; when the window is ready, applies the options and then runs the callback.
    virtual QCoro::Task<> waitUntilReadyToShow(WindowOptions options,
                                               std::function<QCoro::Task<>()> callback) = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<> minimize() = 0;
    virtual QCoro::Task<> maximize() = 0;
    virtual QCoro::Task<> unmaximize() = 0;
    virtual bool isMaximized() const = 0;
    virtual QCoro::Task<> close() = 0;
    // Hands the current pointer press to the window system to move the window.
    // Returns false where the system cannot (no window manager running).
    virtual bool startDragging() = 0;
    // Hands the current pointer press to the window system to resize the window by the given
    // edges (one edge, or two for a corner). False where the system cannot.
    virtual bool startResizing(Qt::Edges edges) = 0;

Q_SIGNALS:
    void maximized();
    void unmaximized();

protected:
    // Fails as ensureInitialized() does without a window; else hands the set-up to the event loop
    // and returns: there `apply` sets the window up, and then the callback runs, unless `apply`
    // found no window to set up (false). A failure on the way goes to the debug log.
    QCoro::Task<> setUpWhenReady(WindowOptions options, std::function<bool(const WindowOptions &)> apply,
                                 std::function<QCoro::Task<>()> callback);
    // Announces the window's maximised state when it differs from the last one announced.
    void reportMaximized(bool nowMaximized);

private:
    bool m_wasMaximized = false;
};

// The real one, over the app's QQuickWindow.
class QuickWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit QuickWindowManager(QQuickWindow *window, QObject *parent = nullptr);

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options,
                                       std::function<QCoro::Task<>()> callback) override;
    QCoro::Task<> show() override;
    QCoro::Task<> focus() override;
    QCoro::Task<> minimize() override;
    QCoro::Task<> maximize() override;
    QCoro::Task<> unmaximize() override;
    bool isMaximized() const override;
    QCoro::Task<> close() override;
    bool startDragging() override;
    bool startResizing(Qt::Edges edges) override;

private:
    bool applyOptions(const WindowOptions &options);

    QPointer<QQuickWindow> m_window;
};

// The one for an app that a host program shows inside its own window (the Windows host): every
// operation goes to the host's window, which is the one the user sees, moves and resizes, and
// whose state the buttons follow. The app's own window is the host's child and is left alone.
class HostedWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit HostedWindowManager(std::shared_ptr<HostWindow> host, QObject *parent = nullptr);
    ~HostedWindowManager() override;

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options,
                                       std::function<QCoro::Task<>()> callback) override;
    QCoro::Task<> show() override;
    QCoro::Task<> focus() override;
    QCoro::Task<> minimize() override;
    QCoro::Task<> maximize() override;
    QCoro::Task<> unmaximize() override;
    bool isMaximized() const override;
    QCoro::Task<> close() override;
    bool startDragging() override;
    bool startResizing(Qt::Edges edges) override;

private:
    bool applyOptions(const WindowOptions &options);
    // Runs the host window's operation, when there is a host window.
    QCoro::Task<> forward(void (HostWindow::*operation)());

    std::shared_ptr<HostWindow> m_host;
};
