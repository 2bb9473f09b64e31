// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile PNG files through the screens' header reader: size, interlacing, EXIF orientation.
#include "fuzzsupport.h"
#include "imaging/pngstream.h"
#include "platform/errors.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static InputFile input("png-header");
    if (!input.write(data, size)) {
        return 0;
    }
    const QString path = input.path();
    try {
        const std::optional<PngHeader> header = readPngHeader(path);
        if (header && (header->orientation < 1 || header->orientation > 8)) {
            std::abort();
        }
    } catch (const PlatformError &) {
    }
    return 0;
}
