// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/errors.h"

// Keeps each message twice, as UTF-8 for what() and as a QString for text(), which errorText
// prefers over decoding what() in the local encoding.
AppError::AppError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}

Exception::Exception(const QString &message)
    : AppError(QStringLiteral("Exception: ") + message), m_message(message) {}

QString errorText(const std::exception &error) {
    if (const auto *appError = dynamic_cast<const AppError *>(&error)) {
        return appError->text();
    }
    return QString::fromLocal8Bit(error.what());
}
