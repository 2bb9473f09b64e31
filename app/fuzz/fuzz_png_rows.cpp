// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile PNG files through the screens' row stream: the whole picture read to its end and
// fitted into a small box, and a part of it scaled to an exact size.
#include "fuzzsupport.h"
#include "imaging/pngstream.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static InputFile input("png-rows");
    if (!input.write(data, size)) {
        return 0;
    }
    const QString path = input.path();
    try {
        const std::optional<PngHeader> header = readPngHeader(path);
        if (!header || header->interlaced) {
            return 0;
        }
        const QSize picture = header->size;
        (void)readPngPart(path, QRect(QPoint(0, 0), picture), QSize(48, 48), false, nullptr, true);
        const QRect lowerRight(picture.width() / 2, picture.height() / 2,
                               picture.width() - picture.width() / 2,
                               picture.height() - picture.height() / 2);
        (void)readPngPart(path, lowerRight, QSize(7, 5), true);
    } catch (const PlatformError &) {
    }
    return 0;
}
