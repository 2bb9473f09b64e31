// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/windowmanager.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// The window buttons' controller, one per set of buttons on screen. It follows the window's
// maximised state through the window manager's maximised/unmaximised events (whatever caused
// them: the buttons, a double click on the drag area, or the system) and starts false, since
// the window is never shown maximised. Destroying it stops the listening.
class WindowControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WindowManager *manager READ manager WRITE setManager NOTIFY managerChanged)
    Q_PROPERTY(bool isMaximized READ isMaximized NOTIFY isMaximizedChanged)
    // The middle button: "Restore" and two squares while maximised, else "Maximize" and one.
    Q_PROPERTY(QString maximizeTooltip READ maximizeTooltip NOTIFY isMaximizedChanged)
    Q_PROPERTY(QString maximizeIcon READ maximizeIcon NOTIFY isMaximizedChanged)
    // The window has no system frame, so grips along its edges and at its corners resize it.
    // A maximised window has nothing to resize: the grips rest until it is restored.
    Q_PROPERTY(QStringList resizeGrips READ resizeGrips CONSTANT)
    Q_PROPERTY(bool resizable READ resizable NOTIFY isMaximizedChanged)

public:
    // Logical pixels: the thickness of a side grip, and the side of a corner grip's square.
    static constexpr qreal gripThickness = 6;
    static constexpr qreal cornerGripSize = 12;

    using QObject::QObject;

    WindowManager *manager() const { return m_manager; }
    void setManager(WindowManager *manager);
    bool isMaximized() const { return m_isMaximized; }
    QString maximizeTooltip() const;
    QString maximizeIcon() const;
    bool resizable() const { return !m_isMaximized; }

    // "left", "right", "top", "bottom", then the corners "topLeft", "topRight", "bottomLeft",
    // "bottomRight".
    static QStringList resizeGrips();
    // The window edges a grip moves: one for a side, two for a corner, none for another name.
    static Qt::Edges resizeEdges(const QString &grip);
    // Where a grip lies in a window of this size. Sides are a few pixels thick and run between
    // the corners, which are small squares, so no two grips overlap.
    Q_INVOKABLE QRectF resizeGripRect(const QString &grip, qreal width, qreal height) const;
    // The pointer over a grip: a double arrow along the direction the grip resizes.
    Q_INVOKABLE int resizeCursor(const QString &grip) const;

    Q_INVOKABLE void minimize();
    // Maximises or restores, then shows the outcome (the listener may already have).
    Q_INVOKABLE void toggleMaximize();
    Q_INVOKABLE void close();
    // For the drag area: hands the pointer press to the system to move the window.
    Q_INVOKABLE bool startSystemMove();
    // For a resize grip: hands the pointer press to the system to resize the window by the
    // grip's edges. Refused while the window is maximised.
    Q_INVOKABLE bool startSystemResize(const QString &grip);
    // For the drag area's double click: maximises or restores without waiting; the listener
    // updates the buttons.
    Q_INVOKABLE void flipMaximized();

    QCoro::Task<> toggleMaximizeTask();

Q_SIGNALS:
    void managerChanged();
    void isMaximizedChanged();

private:
    void setMaximized(bool maximized);
    // Runs a window manager operation without waiting, writing its failure to the debug log.
    static void start(QCoro::Task<> task, const char *what);

    QPointer<WindowManager> m_manager;
    bool m_isMaximized = false;
};
