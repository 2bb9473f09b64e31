// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clipboardshareservice.h"

#include "platform/background.h"
#include "platform/errors.h"
#include "platform/noticeservice.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

namespace {

// Larger pictures go on the clipboard as a file only: their pixels would take gigabytes
// (a 16x result easily has a few hundred million pixels).
constexpr qint64 maxClipboardPixels = 32'000'000;

QImage readForClipboard(const QString &path) {
    if (!QFileInfo(path).isFile()) {
        throw PlatformError(QStringLiteral("No such file: %1").arg(path));
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid()) {
        throw PlatformError(reader.errorString());
    }
    if (qint64(size.width()) * size.height() > maxClipboardPixels) {
        return {};
    }
    QImage image = reader.read();
    if (image.isNull()) {
        throw PlatformError(reader.errorString());
    }
    return image;
}

} // namespace

QCoro::Task<> ClipboardShareService::shareFiles(QStringList paths, QString text) {
    Q_UNUSED(text); // a clipboard has no place for a message next to the file
    if (paths.isEmpty()) {
        throw PlatformError(QStringLiteral("Nothing to share."));
    }
    const QString path = paths.first();
    // TODO(windows): offer the file through the system share sheet (DataTransferManager via
    // IDataTransferManagerInterop on the window's HWND) instead of the clipboard. Until then
    // Windows shares the same way; Qt puts file URLs on the Windows clipboard as CF_HDROP, so
    // Explorer and chat apps paste the file.
    auto read = [path] {
        return readForClipboard(path);
    }; // not inside co_await: g++ 12 frees it twice
    const QImage image = co_await runInBackground(std::move(read));

    const QUrl url = QUrl::fromLocalFile(path);
    auto *data = new QMimeData;
    data->setUrls({url});
#ifndef Q_OS_WIN
    // GNOME and KDE file managers paste a copied file only from this entry.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
#endif
    if (!image.isNull()) {
        data->setImageData(image);
    }
    QGuiApplication::clipboard()->setMimeData(data);
    NoticeService::instance()->show(
        QCoreApplication::translate("ClipboardShareService", "Upscaled image copied to the clipboard"));
}
