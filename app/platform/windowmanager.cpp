// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windowmanager.h"

#include "platform/errors.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <QCoroSignal>

// Works in desktop coordinates with integer halves. For example, a work area at (0, 40) of 1920 x
// 1040 and a window of 1280 x 720 give x = 0 + 960 - 640 = 320 and y = 40 + 520 - 360 = 200. A
// window larger than the area gets a corner left of or above it, since nothing is clamped.
QPoint centredWindowPosition(const QList<DisplayArea> &displays, QPoint pointer, QSize windowSize) {
    if (displays.isEmpty()) {
        return {0, 0};
    }
    const DisplayArea *target = &displays.first();
    for (const DisplayArea &display : displays) {
        // An invalid work area (no width or height) has no usable corner, so the origin falls back
        // to (0, 0). The first match ends the loop, so list order decides between overlapping
        // rectangles.
        const QPoint origin = display.available.isValid() ? display.available.topLeft() : QPoint(0, 0);
        if (QRect(origin, display.geometry.size()).contains(pointer)) {
            target = &display;
            break;
        }
    }
    const QRect area =
        target->available.isValid() ? target->available : QRect(QPoint(0, 0), target->geometry.size());
    return {area.left() + area.width() / 2 - windowSize.width() / 2,
            area.top() + area.height() / 2 - windowSize.height() / 2};
}

// A null window is accepted: the operations then do nothing or return false, while
// ensureInitialized() and waitUntilReadyToShow() report it by throwing.
QuickWindowManager::QuickWindowManager(QQuickWindow *window, QObject *parent)
    : WindowManager(parent), m_window(window) {
    if (!window) {
        return;
    }
    connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        const bool nowMaximized = state == Qt::WindowMaximized;
        // The window reports changes between all its states; comparing with the last known value
        // leaves just the changes into and out of maximized. Going from normal to minimized emits
        // nothing.
        if (nowMaximized != m_wasMaximized) {
            // Updated before the signal goes out, so a slot that changes the window state again is
            // compared with the current value.
            m_wasMaximized = nowMaximized;
            nowMaximized ? Q_EMIT maximized() : Q_EMIT unmaximized();
        }
    });
}

// As this is a coroutine, the exception is kept in the returned task and surfaces when the caller
// awaits it.
QCoro::Task<> QuickWindowManager::ensureInitialized() {
    if (!m_window) {
        throw PlatformError(QStringLiteral("The window manager has no window."));
    }
    co_return;
}

QCoro::Task<> QuickWindowManager::waitUntilReadyToShow(WindowOptions options,
                                                       std::function<QCoro::Task<>()> callback) {
    if (!m_window) {
        throw PlatformError(QStringLiteral("The window manager has no window."));
    }
    // Hand the work to the event loop and return: the caller does not wait for the options.
    QTimer::singleShot(0, this, [this, options, callback = std::move(callback)]() mutable {
        // Nobody awaits this task, so an exception from the options or the callback would go
        // unnoticed without the second handler.
        applyOptionsWhenReady(options, std::move(callback))
            .then(
                [] {},
                [](const std::exception &error) { qDebug() << "Window set-up failed:" << errorText(error); });
    });
    co_return;
}

// Both parameters are taken by value so that they live in the coroutine frame. A callback that is
// itself a coroutine lambda keeps its captures there until the co_await below has finished.
QCoro::Task<> QuickWindowManager::applyOptionsWhenReady(WindowOptions options,
                                                        std::function<QCoro::Task<>()> callback) {
    // Checked again because the window may have been destroyed between the request and the timer;
    // the QPointer is null then.
    if (!m_window) {
        co_return;
    }
    applyOptions(options);
    // Calling an empty std::function would throw, so having no callback is allowed here.
    if (callback) {
        co_await callback();
    }
}

// Needs a live window, which applyOptionsWhenReady() checks just before the call.
void QuickWindowManager::applyOptions(const WindowOptions &options) {
    QQuickWindow *window = m_window;
    if (options.hiddenTitleBar) {
        window->setFlags(window->flags() | Qt::FramelessWindowHint | Qt::Window);
    }
    // Leaves maximized or minimized first, so that the size and position below apply to the normal
    // window.
    window->setWindowStates(Qt::WindowNoState);
    window->resize(options.size);
    if (options.centre) {
        QList<DisplayArea> displays;
        // The primary display goes first: it is the fallback of the centring rule.
        QList<QScreen *> screens = QGuiApplication::screens();
        if (QScreen *primary = QGuiApplication::primaryScreen()) {
            // The primary screen is already in the list; removing it before the prepend keeps it
            // from appearing twice.
            screens.removeAll(primary);
            screens.prepend(primary);
        }
        for (QScreen *screen : screens) {
            displays.append({screen->geometry(), screen->availableGeometry()});
        }
        // Reads the size back from the window, so this has to come after the resize.
        window->setPosition(centredWindowPosition(displays, QCursor::pos(), window->size()));
    }
    window->setMinimumSize(options.minimumSize);
    window->setColor(options.background);
}

QCoro::Task<> QuickWindowManager::show() {
    if (m_window) {
        if (m_window->windowStates() & Qt::WindowMinimized) {
            m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
        }
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
    co_return;
}

QCoro::Task<> QuickWindowManager::focus() {
    if (m_window) {
        m_window->raise();
        m_window->requestActivate();
    }
    co_return;
}

QCoro::Task<> QuickWindowManager::minimize() {
    if (m_window) {
        m_window->showMinimized();
    }
    co_return;
}

QCoro::Task<> QuickWindowManager::maximize() {
    if (m_window) {
        m_window->showMaximized();
    }
    co_return;
}

QCoro::Task<> QuickWindowManager::unmaximize() {
    if (m_window) {
        m_window->showNormal();
    }
    co_return;
}

bool QuickWindowManager::isMaximized() const {
    // The states are a set of flags, so maximized is tested as one bit and may be combined with
    // others.
    return m_window && (m_window->windowStates() & Qt::WindowMaximized);
}

QCoro::Task<> QuickWindowManager::close() {
    if (m_window) {
        m_window->close();
    }
    co_return;
}

bool QuickWindowManager::startDragging() {
    return m_window && m_window->startSystemMove();
}

bool QuickWindowManager::startResizing(Qt::Edges edges) {
    // An empty set of edges returns false before the window system is asked.
    return m_window && edges != Qt::Edges() && m_window->startSystemResize(edges);
}
