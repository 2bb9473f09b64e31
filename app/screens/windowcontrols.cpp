#include "screens/windowcontrols.h"

#include "platform/errors.h"

#include <QDebug>

void WindowControls::setManager(WindowManager *manager) {
    if (manager == m_manager) {
        return;
    }
    if (m_manager) {
        disconnect(m_manager, nullptr, this, nullptr);
    }
    m_manager = manager;
    if (manager) {
        connect(manager, &WindowManager::maximized, this, [this] { setMaximized(true); });
        connect(manager, &WindowManager::unmaximized, this, [this] { setMaximized(false); });
    }
    Q_EMIT managerChanged();
}

QString WindowControls::maximizeTooltip() const {
    return m_isMaximized ? QStringLiteral("Restore") : QStringLiteral("Maximize");
}

QString WindowControls::maximizeIcon() const {
    return m_isMaximized ? QStringLiteral("restore") : QStringLiteral("maximize");
}

void WindowControls::setMaximized(bool maximized) {
    if (maximized == m_isMaximized) {
        return;
    }
    m_isMaximized = maximized;
    Q_EMIT isMaximizedChanged();
}

void WindowControls::start(QCoro::Task<> task, const char *what) {
    task.then([] {},
              [what](const std::exception &error) {
                  qDebug().noquote() << QString::fromLatin1(what) << errorText(error);
              });
}

void WindowControls::minimize() {
    if (m_manager) {
        start(m_manager->minimize(), "Minimise failed:");
    }
}

void WindowControls::toggleMaximize() {
    start(toggleMaximizeTask(), "Maximise failed:");
}

QCoro::Task<> WindowControls::toggleMaximizeTask() {
    QPointer<WindowControls> self(this);
    QPointer<WindowManager> manager = m_manager;
    if (!manager) {
        co_return;
    }
    const bool wasMaximized = manager->isMaximized();
    if (wasMaximized) {
        co_await manager->unmaximize();
    } else {
        co_await manager->maximize();
    }
    // The buttons may have left the screen meanwhile (the window became narrow).
    if (self) {
        self->setMaximized(!wasMaximized);
    }
}

void WindowControls::close() {
    if (m_manager) {
        start(m_manager->close(), "Close failed:");
    }
}

bool WindowControls::startSystemMove() {
    return m_manager && m_manager->startDragging();
}

void WindowControls::flipMaximized() {
    if (!m_manager) {
        return;
    }
    start(m_manager->isMaximized() ? m_manager->unmaximize() : m_manager->maximize(), "Maximise failed:");
}
