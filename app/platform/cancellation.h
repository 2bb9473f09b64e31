// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/errors.h"

#include <QObject>

// A request to stop a piece of work, shared by the one who may ask and the work that listens.
// The work checks it between its steps and ends a program it waits for as soon as it is asked;
// a blocking step already running is carried to its end and its output thrown away. Lives on
// the UI thread.
class Cancellation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled; }
    // Asks once; later calls change nothing.
    void cancel();
    // Throws Stopped once cancel() has been called.
    void throwIfCancelled() const;

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// The failure a stopped piece of work ends with: not an error, the user asked for it.
class Stopped : public AppError {
public:
    Stopped();
};
