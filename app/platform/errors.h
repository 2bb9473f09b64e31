// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <stdexcept>

// One error convention for the whole app: failures are thrown and passed up unchanged, and
// whoever finally shows one (a failed job, a notice) uses text(). The app's own failures read
// "Exception: <message>"; failures that come from the platform keep the text they came with,
// so the user sees the system's own words for a full disk or a missing file.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &text);
    QString text() const { return m_text; }

private:
    QString m_text;
};

// A failure the app raises itself.
class Exception : public AppError {
public:
    explicit Exception(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A failure reported by the operating system or a platform service, text kept as is.
class PlatformError : public AppError {
public:
    using AppError::AppError;
};

// The text that a caught failure shows: ours as AppError::text(), anything else by what().
QString errorText(const std::exception &error);
