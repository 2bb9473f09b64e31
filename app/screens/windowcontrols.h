#pragma once

#include "platform/windowmanager.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

// The window buttons' controller, one per set of buttons on screen. It follows the window's
// maximised state through the window manager's maximised/unmaximised events (whatever caused
// them: the buttons, a double click on the drag area, or the system) and starts false, since
// the window is never shown maximised. Destroying it stops the listening.
class WindowControls : public QObject {
    Q_OBJECT
    Q_PROPERTY(WindowManager *manager READ manager WRITE setManager NOTIFY managerChanged)
    Q_PROPERTY(bool isMaximized READ isMaximized NOTIFY isMaximizedChanged)
    // The middle button: "Restore" and two squares while maximised, else "Maximize" and one.
    Q_PROPERTY(QString maximizeTooltip READ maximizeTooltip NOTIFY isMaximizedChanged)
    Q_PROPERTY(QString maximizeIcon READ maximizeIcon NOTIFY isMaximizedChanged)

public:
    using QObject::QObject;

    WindowManager *manager() const { return m_manager; }
    void setManager(WindowManager *manager);
    bool isMaximized() const { return m_isMaximized; }
    QString maximizeTooltip() const;
    QString maximizeIcon() const;

    Q_INVOKABLE void minimize();
    // Maximises or restores, then shows the outcome (the listener may already have).
    Q_INVOKABLE void toggleMaximize();
    Q_INVOKABLE void close();
    // For the drag area: hands the pointer press to the system to move the window.
    Q_INVOKABLE bool startSystemMove();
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
