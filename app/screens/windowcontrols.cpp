// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/windowcontrols.h"

#include "platform/errors.h"

#include <QDebug>

#include <algorithm>
#include <array>

namespace {

struct Grip {
    const char *name;
    Qt::Edges edges;
    Qt::CursorShape cursor;
};

// resizeGrips() hands out the names in this order, and the other grip functions look them up here,
// so a new grip needs only a row and a larger array size.
constexpr std::array<Grip, 8> grips{{
    {"left", Qt::LeftEdge, Qt::SizeHorCursor},
    {"right", Qt::RightEdge, Qt::SizeHorCursor},
    {"top", Qt::TopEdge, Qt::SizeVerCursor},
    {"bottom", Qt::BottomEdge, Qt::SizeVerCursor},
    {"topLeft", Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
    {"topRight", Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
    {"bottomLeft", Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
    {"bottomRight", Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
}};

// Names match exactly, including case. An unknown name gives null, which callers turn into no
// edges or the arrow cursor.
const Grip *findGrip(const QString &name) {
    for (const Grip &grip : grips) {
        if (name == QLatin1String(grip.name)) {
            return &grip;
        }
    }
    return nullptr;
}

} // namespace

void WindowControls::setManager(WindowManager *manager) {
    if (manager == m_manager) {
        return;
    }
    if (m_manager) {
        // Without this the former manager would go on changing the maximized state shown here.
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
    return m_isMaximized ? tr("Restore") : tr("Maximize");
}

QString WindowControls::maximizeIcon() const {
    return m_isMaximized ? QStringLiteral("restore") : QStringLiteral("maximize");
}

QStringList WindowControls::resizeGrips() {
    QStringList names;
    for (const Grip &grip : grips) {
        names << QString::fromLatin1(grip.name);
    }
    return names;
}

Qt::Edges WindowControls::resizeEdges(const QString &grip) {
    const Grip *found = findGrip(grip);
    return found ? found->edges : Qt::Edges();
}

// A side grip runs between the two corner squares: "left" sits at x = 0, starts cornerGripSize
// down and is 2 * cornerGripSize shorter than the window. An unknown grip or an empty window gives
// an empty rectangle.
QRectF WindowControls::resizeGripRect(const QString &grip, qreal width, qreal height) const {
    const Qt::Edges edges = resizeEdges(grip);
    if (!edges || width <= 0 || height <= 0) {
        return {};
    }
    const bool corner = (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
    // Across the edge a grip is thin; along it a side spans what the corners leave.
    const qreal across = corner ? cornerGripSize : gripThickness;
    const qreal w = (edges & (Qt::LeftEdge | Qt::RightEdge)) ? across : width - 2 * cornerGripSize;
    const qreal h = (edges & (Qt::TopEdge | Qt::BottomEdge)) ? across : height - 2 * cornerGripSize;
    const qreal x = (edges & Qt::LeftEdge) ? 0 : (edges & Qt::RightEdge) ? width - w : cornerGripSize;
    const qreal y = (edges & Qt::TopEdge) ? 0 : (edges & Qt::BottomEdge) ? height - h : cornerGripSize;
    // In a window narrower or lower than two corners the side length would be negative, so it
    // becomes zero.
    return QRectF(x, y, std::max<qreal>(w, 0), std::max<qreal>(h, 0));
}

int WindowControls::resizeCursor(const QString &grip) const {
    const Grip *found = findGrip(grip);
    return found ? found->cursor : Qt::ArrowCursor;
}

// Manager signals and toggleMaximizeTask() both end here; the comparison keeps a state reported
// twice from notifying twice.
void WindowControls::setMaximized(bool maximized) {
    if (maximized == m_isMaximized) {
        return;
    }
    m_isMaximized = maximized;
    Q_EMIT isMaximizedChanged();
}

// Runs a task without waiting for it. Its exceptions end in the debug log, and callers learn
// nothing of them. The text is kept as a bare pointer until then, so pass a string literal.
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
    // This object or the manager may be destroyed while the coroutine is suspended, so both are
    // held by guarded pointers and members are not touched directly after a wait.
    QPointer<WindowControls> self(this);
    QPointer<WindowManager> manager = m_manager;
    if (!manager) {
        co_return;
    }
    // Read before waiting, since the manager's own state changes during the call.
    const bool wasMaximized = manager->isMaximized();
    if (wasMaximized) {
        co_await manager->unmaximize();
    } else {
        co_await manager->maximize();
    }
    // The buttons may have left the screen meanwhile (the window became narrow).
    if (self) {
        // Sets the state without relying on the manager's signal; if that came first, this does
        // nothing. A failed call throws out of the wait and leaves the state as it was.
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

bool WindowControls::startSystemResize(const QString &grip) {
    const Qt::Edges edges = resizeEdges(grip);
    // Refuses when either the state kept here or the manager's own says maximized, as the two can
    // differ while a change is under way.
    if (!m_manager || !edges || m_isMaximized || m_manager->isMaximized()) {
        return false;
    }
    return m_manager->startResizing(edges);
}

// Unlike toggleMaximize(), this leaves the kept state alone and lets the manager's signals update
// it.
void WindowControls::flipMaximized() {
    if (!m_manager) {
        return;
    }
    start(m_manager->isMaximized() ? m_manager->unmaximize() : m_manager->maximize(), "Maximise failed:");
}
