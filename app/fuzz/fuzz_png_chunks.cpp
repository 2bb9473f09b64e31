// SPDX-License-Identifier: GPL-3.0-or-later
// A hostile PNG through the chunk copy that gives results their source's profile and EXIF data:
// it either fails with the app's error or writes a PNG that copies again to the same bytes.
#include "imaging/pngchunks.h"

#include "platform/errors.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

QByteArray copied(const QByteArray &png, const PngChunks::Metadata &metadata) {
    QByteArray input = png;
    QBuffer in(&input);
    QByteArray output;
    QBuffer out(&output);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    PngChunks::copyWithMetadata(in, QStringLiteral("in"), out, QStringLiteral("out"), metadata);
    return output;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray png(reinterpret_cast<const char *>(data), qsizetype(size));
    // The input's last bytes double as metadata, so odd profiles and EXIF blocks are tried too.
    PngChunks::Metadata metadata;
    metadata.exif = png.right(64);
    metadata.iccProfile = png.right(200);
    QByteArray first;
    try {
        first = copied(png, metadata);
    } catch (const PlatformError &) {
        return 0;
    }
    try {
        // What was written is a valid PNG that already holds exactly this metadata.
        if (copied(first, metadata) != first) {
            std::abort();
        }
    } catch (const PlatformError &) {
        std::abort();
    }
    return 0;
}
