#include "workspace/imageintake.h"

#include "platform/background.h"
#include "platform/errors.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace {

// Checking that the data decodes costs a decode. Formats whose reader can shrink while decoding
// (JPEG, PNG) are checked at an eighth of the size, which keeps a batch of camera photos quick
// and a huge image's memory small. Others are decoded whole up to this size (inside the
// reader's allocation limit); above it only their header is checked and a broken file fails
// later, in its own job.
constexpr qint64 maxFullDecodePixels = 30'000'000;

QSize uprightSize(QSize stored, QImageIOHandler::Transformations transformation) {
    return transformation.testFlag(QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
}

QString failureText(const FileReference &file, const QImageReader &reader) {
    return QStringLiteral("Could not decode %1: %2").arg(file.path, reader.errorString());
}

} // namespace

FileTypeGroup imageTypeGroup() {
    return FileTypeGroup{
        QStringLiteral("Images"),
        {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp")}};
}

bool hasImageExtension(const QString &path) {
    const QString lower = path.toLower();
    for (const QString &extension : imageTypeGroup().extensions) {
        if (lower.endsWith(QLatin1Char('.') + extension)) {
            return true;
        }
    }
    return false;
}

QSize measureImageNow(const FileReference &file) {
    QBuffer buffer;
    QFile disk(file.path);
    QIODevice *device = &disk;
    if (file.bytes) {
        buffer.setData(*file.bytes);
        device = &buffer;
    }
    if (!device->open(QIODevice::ReadOnly)) {
        throw PlatformError(device->errorString());
    }
    QImageReader reader(device);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid()) {
        throw Exception(failureText(file, reader));
    }
    const QImageIOHandler::Transformations transformation = reader.transformation();
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(QSize(std::max(1, stored.width() / 8), std::max(1, stored.height() / 8)));
    } else if (qint64(stored.width()) * stored.height() > maxFullDecodePixels) {
        return uprightSize(stored, transformation);
    }
    if (reader.read().isNull()) {
        throw Exception(failureText(file, reader));
    }
    return uprightSize(stored, transformation);
}

QCoro::Task<QSize> measureImage(FileReference file) {
    // Named first: g++ 12 destroys a lambda written inside a co_await expression twice.
    auto measure = [file] {
        return measureImageNow(file);
    };
    co_return co_await runInBackground(std::move(measure));
}
