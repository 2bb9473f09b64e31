// Turning inputs upright and bringing outputs to their exact size.

#include "bridge/fileops.h"
#include "bridge/imagecodec.h"
#include "bridge/nativebridge.h"
#include "bridge/temporaryfiles.h"

#include "platform/background.h"
#include "platform/errors.h"

#include <QFile>

using vips::VImage;

namespace {

QString invalidImageText(const QString &path) {
    return fileErrorText(QStringLiteral("Invalid image data"), path,
                         QStringLiteral("not a PNG, JPEG or WebP image"));
}

// Orientation values 2 to 8 ask for a mirror, a rotation or both before the image is upright.
bool needsTurning(const VImage &image) {
    if (!image.get_typeof(VIPS_META_ORIENTATION)) {
        return false;
    }
    const int orientation = image.get_int(VIPS_META_ORIENTATION);
    return orientation >= 2 && orientation <= 8;
}

void writeUprightCopy(const QString &inputPath, const QString &targetPath) {
    const QString unreadable = QStringLiteral("Could not read image orientation before upscaling.");
    const ImageCodec::ImageInput input{inputPath};
    // Streams when nothing needs turning; a rotation reads the pixels out of order, which the
    // codec serves from memory or, for big images, from a temporary file of its own. Damaged
    // data fails while it streams, and the partial copy is removed: the engine must never get
    // a picture whose lower part the decoder made up.
    const auto write = [&](const VImage &image) {
        try {
            QByteArray exif = ImageCodec::exifData(image);
            VImage upright = image;
            if (needsTurning(image)) {
                upright = image.autorot();
                exif = ImageCodec::exifWithoutOrientation(exif);
            }
            ImageCodec::writePng(upright, targetPath, exif);
        } catch (const vips::VError &error) {
            ImageCodec::damaged(error);
        }
    };
    const auto writeTurnedIfNeeded = [&](const VImage &image) {
        if (!needsTurning(image)) {
            write(image);
            return;
        }
        if (!ImageCodec::decodeChecked(input, VIPS_ACCESS_RANDOM, write)) {
            throw Exception(unreadable);
        }
    };
    try {
        // The copy finds damage as it streams too, but its encoder works in several threads
        // and now and then loses the decoder's complaint; the check first is certain.
        if (!ImageCodec::verifyPixels(input) ||
            !ImageCodec::decodeChecked(input, VIPS_ACCESS_SEQUENTIAL, writeTurnedIfNeeded)) {
            throw Exception(unreadable);
        }
    } catch (const ImageCodec::DamagedImage &) {
        QFile::remove(targetPath);
        throw Exception(unreadable);
    }
}

// The size from the header; no pixel is decoded.
QSize headerSize(const QString &path) {
    const std::optional<VImage> image = ImageCodec::open(path, VIPS_ACCESS_SEQUENTIAL);
    if (!image) {
        throw PlatformError(invalidImageText(path));
    }
    return QSize(image->width(), image->height());
}

} // namespace

QCoro::Task<QString> NativeBridge::normalizeWindowsInputImage(QString engineDir, QString inputPath) {
    ImageCodec::ensureStarted();
    const QString target = TemporaryFiles::reserve(engineDir, QStringLiteral("input_oriented_") + timeStamp(),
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
        const std::optional<VImage> image = ImageCodec::open(sourcePath, VIPS_ACCESS_SEQUENTIAL);
        if (!image) {
            throw PlatformError(invalidImageText(sourcePath));
        }
        if (targetWidth <= 0 || targetHeight <= 0) {
            throw Exception(QStringLiteral("Could not resize Windows output."));
        }
        try {
            ImageCodec::writePng(ImageCodec::resizeExactly(*image, targetWidth, targetHeight), targetPath,
                                 {});
        } catch (const vips::VError &error) {
            ImageCodec::damaged(error);
        }
    };
    co_await runInBackground(std::move(resize));
}
