// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Transient notices at the foot of the screen ("snack bar"). The screens listen to shown() and
// display each text for the usual time; the app's code only calls show().
class NoticeService : public QObject {
    Q_OBJECT
    // The most recent notice, empty before the first.
    Q_PROPERTY(QString text READ text NOTIFY shown)

public:
    using QObject::QObject;

    QString text() const { return m_text; }
    Q_INVOKABLE virtual void show(const QString &text);

    // The service in use; there always is one.
    static NoticeService *instance();
    static void setInstance(std::shared_ptr<NoticeService> service);

Q_SIGNALS:
    void shown(const QString &text);

private:
    QString m_text;
};
