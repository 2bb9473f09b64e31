// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/imageintake.h"

#include "imaging/imagecodec.h"
#include "platform/background.h"
#include "platform/errors.h"
#include "platform/fileops.h"

#include <QCoreApplication>
#include <QFile>

namespace {

QString failureText(const FileReference &file, const QString &reason) {
    return QCoreApplication::translate("ImageIntake", "Could not decode %1: %2").arg(file.path, reason);
}

} // namespace

FileTypeGroup imageTypeGroup() {
    return FileTypeGroup{
        QCoreApplication::translate("ImageIntake", "Images"),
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
    if (!file.bytes) {
        // The system's own words for a missing or unreadable file.
        QFile disk(file.path);
        if (!disk.open(QIODevice::ReadOnly)) {
            // A name in another encoding reads as missing; saying so would send the user looking
            // for a file that is there.
            if (nameLostInDecoding(file.path)) {
                throw RefusedImage(Refusal::UndecodableName, failureText(file, undecodableNameText()));
            }
            throw PlatformError(disk.errorString());
        }
    }
    // The same decoders and the same damage policy as the upscale itself, so what is taken in
    // here can be upscaled: a file cut short or with corrupt data is refused now, whatever its
    // size, rather than failing later or, worse, coming out with a made-up lower half. Every
    // byte is decoded, shrunk while decoding (JPEG, WebP) or a band of rows at a time (PNG),
    // so a 100-megapixel image costs a few megabytes.
    const ImageCodec::ImageInput input{file.path, file.bytes ? &*file.bytes : nullptr};
    try {
        // The result is upright, so the size is taken the way the orientation tag turns it.
        const std::optional<QSize> size = ImageCodec::verifiedUprightSize(input);
        if (!size) {
            throw RefusedImage(Refusal::NotAnImage,
                               failureText(file, QCoreApplication::translate(
                                                     "ImageIntake", "not a PNG, JPEG or WebP image")));
        }
        return *size;
    } catch (const ImageCodec::DamagedImage &damage) {
        throw RefusedImage(Refusal::Damaged, failureText(file, damage.text()));
    }
}

Refusal refusalOf(const FileReference &file, const std::exception &error) {
    if (const auto *refused = dynamic_cast<const RefusedImage *>(&error)) {
        return Refusal{file.path, refused->cause(), {}};
    }
    return Refusal{file.path, Refusal::Unreadable, errorText(error)};
}

QCoro::Task<QSize> measureImage(FileReference file) {
    // Named first: g++ 12 destroys a lambda written inside a co_await expression twice.
    auto measure = [file] {
        return measureImageNow(file);
    };
    co_return co_await runInBackground(std::move(measure));
}
