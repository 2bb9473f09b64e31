// Turning inputs upright and bringing outputs to their exact size.

#include "engine/nativebridge.h"

#include "platform/errors.h"

QCoro::Task<QString> NativeBridge::normalizeWindowsInputImage(QString, QString) {
    throw Exception(QStringLiteral("Not implemented yet."));
    co_return QString();
}

QCoro::Task<QSize> NativeBridge::decodeImageSize(QString) {
    throw Exception(QStringLiteral("Not implemented yet."));
    co_return QSize();
}

// The size is asked for again on each call, and nothing is shared with scaledHeight. The path is
// taken by value because the coroutine may outlive the caller's argument. A width of 300 at scale
// 3 gives 900.
QCoro::Task<int> NativeBridge::scaledWidth(QString path, int scale) {
    const QSize size = co_await decodeImageSize(path);
    co_return size.width() * scale;
}

QCoro::Task<int> NativeBridge::scaledHeight(QString path, int scale) {
    const QSize size = co_await decodeImageSize(path);
    co_return size.height() * scale;
}

QCoro::Task<> NativeBridge::resizePng(QString, QString, int, int) {
    throw Exception(QStringLiteral("Not implemented yet."));
    co_return;
}
