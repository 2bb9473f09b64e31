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

namespace {

// A free coroutine with parameters by value: they live in its own frame, so they outlast the
// timer's lambda that started it. The callback is skipped when apply reports false, as it does for
// a window that has gone, or when there is no callback.
QCoro::Task<> applyThenRun(WindowOptions options, std::function<bool(const WindowOptions &)> apply,
                           std::function<QCoro::Task<>()> callback) {
    if (apply(options) && callback) {
        co_await callback();
    }
}

} // namespace

// Centres the window in the available area of the display holding the pointer. For an area at (0,
// 40) of 1920 x 1040 and a window of 800 x 600, x is 0 + 960 - 400 = 560 and y is 40 + 520 - 300 =
// 260.
QPoint centredWindowPosition(const QList<DisplayArea> &displays, QPoint pointer, QSize windowSize) {
    if (displays.isEmpty()) {
        return {0, 0};
    }
    // Used when no display contains the pointer, so the order of the list matters; otherwise the
    // first match wins.
    const DisplayArea *target = &displays.first();
    for (const DisplayArea &display : displays) {
        const QPoint origin = display.available.isValid() ? display.available.topLeft() : QPoint(0, 0);
        if (QRect(origin, display.geometry.size()).contains(pointer)) {
            target = &display;
            break;
        }
    }
    const QRect area =
        target->available.isValid() ? target->available : QRect(QPoint(0, 0), target->geometry.size());
    // A window larger than the area is not clamped: at a height of 1200 in the area above, y
    // becomes 40 + 520 - 600 = -40.
    return {area.left() + area.width() / 2 - windowSize.width() / 2,
            area.top() + area.height() / 2 - windowSize.height() / 2};
}

// Shared by both managers. A missing window fails here, in the task the caller awaits; a failure
// after that comes too late for the caller and is only logged. With this object as the timer's
// context, nothing runs if the manager is destroyed first, which matters because apply captures
// it.
QCoro::Task<> WindowManager::setUpWhenReady(WindowOptions options,
                                            std::function<bool(const WindowOptions &)> apply,
                                            std::function<QCoro::Task<>()> callback) {
    co_await ensureInitialized();
    // The caller does not wait for the options: they are applied once the event loop runs.
    QTimer::singleShot(0, this,
                       [options, apply = std::move(apply), callback = std::move(callback)]() mutable {
                           // The lambda is mutable so that both functions can be moved out of it.
                           // Nobody awaits the resulting task, so the handler below is where its
                           // exceptions end.
                           applyThenRun(options, std::move(apply), std::move(callback))
                               .then([] {},
                                     [](const std::exception &error) {
                                         qDebug() << "Window set-up failed:" << errorText(error);
                                     });
                       });
}

// Turns repeated state reports into one signal per change: normal to minimised emits nothing,
// maximised to minimised emits unmaximized(). The new value is stored before emitting, so a slot
// that causes another report is compared with the current state.
void WindowManager::reportMaximized(bool nowMaximized) {
    if (nowMaximized != m_wasMaximized) {
        m_wasMaximized = nowMaximized;
        nowMaximized ? Q_EMIT maximized() : Q_EMIT unmaximized();
    }
}

QuickWindowManager::QuickWindowManager(QQuickWindow *window, QObject *parent)
    : WindowManager(parent), m_window(window) {
    // A manager without a window is allowed: ensureInitialized() then throws, and the other
    // operations do nothing or return false.
    if (!window) {
        return;
    }
    connect(window, &QWindow::windowStateChanged, this,
            [this](Qt::WindowState state) { reportMaximized(state == Qt::WindowMaximized); });
}

// As a coroutine it keeps the exception in its task, so the caller meets it when awaiting and not
// at the call.
QCoro::Task<> QuickWindowManager::ensureInitialized() {
    if (!m_window) {
        throw PlatformError(QStringLiteral("The window manager has no window."));
    }
    co_return;
}

QCoro::Task<> QuickWindowManager::waitUntilReadyToShow(WindowOptions options,
                                                       std::function<QCoro::Task<>()> callback) {
    return setUpWhenReady(
        options, [this](const WindowOptions &applied) { return applyOptions(applied); }, std::move(callback));
}

// Runs from a later turn of the event loop, so the window may have been destroyed meanwhile; false
// then keeps the callback from running.
bool QuickWindowManager::applyOptions(const WindowOptions &options) {
    QQuickWindow *window = m_window;
    if (!window) {
        return false;
    }
    if (options.hiddenTitleBar) {
        window->setFlags(window->flags() | Qt::FramelessWindowHint | Qt::Window);
    }
    // Back to the normal state first, so that the size and position below apply to a normal
    // window. The resize precedes the centring, which reads the window's size.
    window->setWindowStates(Qt::WindowNoState);
    window->resize(options.size);
    if (options.centre) {
        QList<DisplayArea> displays;
        // The primary display goes first: it is the fallback of the centring rule.
        QList<QScreen *> screens = QGuiApplication::screens();
        if (QScreen *primary = QGuiApplication::primaryScreen()) {
            screens.removeAll(primary);
            screens.prepend(primary);
        }
        for (QScreen *screen : screens) {
            displays.append({screen->geometry(), screen->availableGeometry()});
        }
        window->setPosition(centredWindowPosition(displays, QCursor::pos(), window->size()));
    }
    window->setMinimumSize(options.minimumSize);
    window->setColor(options.background);
    return true;
}

QCoro::Task<> QuickWindowManager::show() {
    if (m_window) {
        // Clears only the minimised bit, so a window that was maximised before it was minimised
        // keeps that state.
        if (m_window->windowStates() & Qt::WindowMinimized) {
            m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
        }
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
    co_return;
}

// Unlike show(), this does not bring back a minimised or hidden window.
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
    // Tests one bit of the combined states, so a window that is both maximised and minimised
    // counts as maximised.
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
    // Without an edge there is no direction to resize in, so the request is refused before it
    // reaches the window.
    return m_window && edges != Qt::Edges() && m_window->startSystemResize(edges);
}

HostedWindowManager::HostedWindowManager(std::shared_ptr<HostWindow> host, QObject *parent)
    : WindowManager(parent), m_host(std::move(host)) {
    if (m_host) {
        // The listener captures this object, while the host is shared and may live longer; the
        // destructor therefore has to remove it.
        m_host->setStateListener([this] { reportMaximized(m_host->isMaximized()); });
    }
}

HostedWindowManager::~HostedWindowManager() {
    if (m_host) {
        m_host->setStateListener({});
    }
}

QCoro::Task<> HostedWindowManager::ensureInitialized() {
    if (!m_host) {
        throw PlatformError(QStringLiteral("The window manager has no host window."));
    }
    co_return;
}

QCoro::Task<> HostedWindowManager::waitUntilReadyToShow(WindowOptions options,
                                                        std::function<QCoro::Task<>()> callback) {
    return setUpWhenReady(
        options, [this](const WindowOptions &applied) { return applyOptions(applied); }, std::move(callback));
}

// Uses the host without a null check: setUpWhenReady() awaits ensureInitialized() first, which
// throws when there is none.
bool HostedWindowManager::applyOptions(const WindowOptions &options) {
    if (options.hiddenTitleBar) {
        m_host->hideTitleBar();
    }
    if (m_host->isMaximized() || m_host->isMinimized()) {
        m_host->restore();
    }
    m_host->resize(options.size);
    if (options.centre) {
        // The frame size is read after the title bar, state and size have been set, because each
        // of them can change it.
        m_host->move(centredWindowPosition(m_host->displays(), m_host->pointer(), m_host->frameSize()));
    }
    m_host->setMinimumSize(options.minimumSize);
    m_host->setBackground(options.background);
    return true;
}

// The shared body of the simple operations: calls the given member function on the host, or does
// nothing without one.
QCoro::Task<> HostedWindowManager::forward(void (HostWindow::*operation)()) {
    if (m_host) {
        (m_host.get()->*operation)();
    }
    co_return;
}

QCoro::Task<> HostedWindowManager::show() {
    return forward(&HostWindow::show);
}

QCoro::Task<> HostedWindowManager::focus() {
    return forward(&HostWindow::focus);
}

QCoro::Task<> HostedWindowManager::minimize() {
    return forward(&HostWindow::minimize);
}

QCoro::Task<> HostedWindowManager::maximize() {
    return forward(&HostWindow::maximize);
}

QCoro::Task<> HostedWindowManager::unmaximize() {
    // The same restore() that applyOptions() uses to leave either the maximised or the minimised
    // state.
    return forward(&HostWindow::restore);
}

bool HostedWindowManager::isMaximized() const {
    return m_host && m_host->isMaximized();
}

QCoro::Task<> HostedWindowManager::close() {
    return forward(&HostWindow::close);
}

bool HostedWindowManager::startDragging() {
    return m_host && m_host->startMove();
}

bool HostedWindowManager::startResizing(Qt::Edges edges) {
    return m_host && edges != Qt::Edges() && m_host->startResize(edges);
}
