// Running the engine in one or two passes.

#include "engine/nativebridge.h"

#include "platform/errors.h"

QCoro::Task<UpscaleResult> NativeBridge::upscaleImage(QString, ModelType, int) {
    throw Exception(QStringLiteral("Not implemented yet."));
    co_return UpscaleResult();
}

QCoro::Task<QString> NativeBridge::upscaleImageWindows(QString, ModelType, QString, int) {
    throw Exception(QStringLiteral("Not implemented yet."));
    co_return QString();
}
