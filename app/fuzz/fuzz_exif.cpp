// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile EXIF data: the orientation reader and the orientation entry's removal.
#include "imaging/exif.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int orientation = Exif::orientation(data, size);
    if (orientation < 1 || orientation > 8) {
        std::abort();
    }
    const QByteArray exif(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray without = Exif::withoutOrientation(exif);
    // Either unreadable (empty) or the same size with no orientation entry left to find first.
    if (!without.isEmpty()) {
        if (without.size() != exif.size()) {
            std::abort();
        }
        (void)Exif::orientation(reinterpret_cast<const unsigned char *>(without.constData()),
                                size_t(without.size()));
    }
    // The pixel size is written in place: never a byte more or less.
    if (Exif::withPixelSize(exif, 6000, 4400).size() != exif.size()) {
        std::abort();
    }
    return 0;
}
