// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// EXIF data in its TIFF layout ("II*\0" or "MM\0*", then the offset of the first image
// directory), as a PNG eXIf chunk holds it and as JPEG and WebP hold it after "Exif\0\0".
// The bytes come from the user's files: every offset is checked against the data's length in
// 64-bit arithmetic, so no value in the data can point outside it.
namespace Exif {

// The orientation entry (0x0112) of the first image directory, 1 to 8; 1 without a readable one.
int orientation(const unsigned char *data, std::size_t length);

// The same data without the first image directory's orientation entry (the other entries and
// the link to the next directory stay, the size is unchanged); empty when it is unreadable.
QByteArray withoutOrientation(const QByteArray &exif);

// The same data with the pixel size entries of its EXIF directory (PixelXDimension 0xA002,
// PixelYDimension 0xA003) set to the given size, as LONG values; entries that are missing stay
// missing, and data without a readable EXIF directory comes back unchanged. The size of the
// data never changes.
QByteArray withPixelSize(const QByteArray &exif, std::uint32_t width, std::uint32_t height);

} // namespace Exif
