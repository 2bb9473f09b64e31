// SPDX-License-Identifier: GPL-3.0-or-later
// NativeBridge: turning inputs upright and bringing outputs to their exact size, with the
// source's metadata: normalizeWindowsInputImage, decodeImageSize, writtenImageSize,
// scaledWidth, scaledHeight, resizePng, readCarriedMetadata, addCarriedMetadata.

#include "bridge/nativebridge.h"
#include "bridge/temporaryfiles.h"
#include <QCoreApplication>

#include "imaging/exif.h"
#include "imaging/imagecodec.h"

#include "platform/background.h"
#include "platform/errors.h"
#include "platform/fileops.h"

namespace {

QString invalidImageText(const QString &path) {
    return fileErrorText(QStringLiteral("Invalid image data"), path,
                         QCoreApplication::translate("NativeBridge", "not a PNG, JPEG or WebP image"));
}

void writeUprightCopy(const QString &inputPath, const QString &targetPath) {
    const QString unreadable =
        QCoreApplication::translate("NativeBridge", "Could not read image orientation before upscaling.");
    try {
        if (!ImageCodec::writeUprightCopy(ImageCodec::ImageInput{inputPath}, targetPath)) {
            throw Exception(unreadable);
        }
    } catch (const ImageCodec::DamagedImage &) {
        throw Exception(unreadable);
    }
}

// The size from the header; no pixel is decoded.
QSize headerSize(const QString &path) {
    const std::optional<QSize> size = ImageCodec::headerSize(path);
    if (!size) {
        throw PlatformError(invalidImageText(path));
    }
    return *size;
}

} // namespace

QCoro::Task<QString> NativeBridge::normalizeWindowsInputImage(QString folder, QString inputPath) {
    ImageCodec::ensureStarted();
    const QString target = TemporaryFiles::reserve(folder, QStringLiteral("input_oriented_") + timeStamp(),
                                                   QStringLiteral(".png"));
    auto write = [inputPath, target] {
        try {
            writeUprightCopy(inputPath, target);
        } catch (...) {
            // The reserved name must not outlive a source that could not be read.
            TemporaryFiles::remove(target);
            throw;
        }
    };
    co_await runInBackground(std::move(write));
    co_return target;
}

QCoro::Task<QSize> NativeBridge::decodeImageSize(QString path) {
    ImageCodec::ensureStarted();
    auto readSize = [path] {
        // The header gives the size; the pixels are decoded as well (shrunk where the format
        // allows), so damaged data fails here rather than passing as a picture.
        const QSize size = headerSize(path);
        if (!ImageCodec::verifyPixels(ImageCodec::ImageInput{path})) {
            throw PlatformError(invalidImageText(path));
        }
        return size;
    };
    const QSize size = co_await runInBackground(std::move(readSize));
    co_return size;
}

QCoro::Task<QSize> NativeBridge::writtenImageSize(QString path) {
    ImageCodec::ensureStarted();
    auto readSize = [path] {
        return headerSize(path);
    };
    const QSize size = co_await runInBackground(std::move(readSize));
    co_return size;
}

QCoro::Task<int> NativeBridge::scaledWidth(QString path, int scale) {
    const QSize size = co_await decodeImageSize(path);
    co_return size.width() * scale;
}

QCoro::Task<int> NativeBridge::scaledHeight(QString path, int scale) {
    const QSize size = co_await decodeImageSize(path);
    co_return size.height() * scale;
}

QCoro::Task<> NativeBridge::resizePng(QString sourcePath, QString targetPath, int targetWidth,
                                      int targetHeight) {
    ImageCodec::ensureStarted();
    auto resize = [sourcePath, targetPath, targetWidth, targetHeight] {
        headerSize(sourcePath); // a source that is no picture fails before the size is looked at
        if (targetWidth <= 0 || targetHeight <= 0) {
            throw Exception(QCoreApplication::translate("NativeBridge", "Could not resize Windows output."));
        }
        if (!ImageCodec::writeResizedPng(sourcePath, targetPath, targetWidth, targetHeight)) {
            throw PlatformError(invalidImageText(sourcePath));
        }
    };
    co_await runInBackground(std::move(resize));
}

QCoro::Task<PngChunks::Metadata> NativeBridge::readCarriedMetadata(QString inputPath) {
    ImageCodec::ensureStarted();
    auto read = [inputPath] {
        return ImageCodec::carriedMetadata(ImageCodec::ImageInput{inputPath});
    };
    PngChunks::Metadata metadata = co_await runInBackground(std::move(read));
    co_return metadata;
}

QCoro::Task<> NativeBridge::addCarriedMetadata(QString resultPath, QString temporaryPath,
                                               PngChunks::Metadata metadata) {
    auto add = [resultPath, temporaryPath, metadata]() mutable {
        // The source's EXIF data describes the result: its pixel size is the result's.
        if (!metadata.exif.isEmpty()) {
            const QSize size = headerSize(resultPath);
            metadata.exif =
                Exif::withPixelSize(metadata.exif, std::uint32_t(size.width()), std::uint32_t(size.height()));
        }
        ImageCodec::addMetadata(resultPath, temporaryPath, metadata);
    };
    co_await runInBackground(std::move(add));
}
