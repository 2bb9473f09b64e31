// Saving copies of results under safe, unique names.

#include "engine/nativebridge.h"

#include "platform/errors.h"

QCoro::Task<QString> NativeBridge::saveImage(QString, ModelType, QString, std::optional<QString>, int) {
    throw Exception(QStringLiteral("Not implemented yet."));
    // Keeps the function a coroutine, so the exception is held in the task and surfaces when the
    // caller awaits it.
    co_return QString();
}

QString NativeBridge::safeFileName(const QString &text) {
    return text;
}

QString NativeBridge::defaultOutputFolder() {
    return QString();
}
