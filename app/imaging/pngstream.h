// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <optional>

// What the header of a PNG file says.
struct PngHeader {
    QSize size;
    bool interlaced = false;
    // The EXIF orientation tag, 1 (upright) when there is none.
    int orientation = 1;
};

// The header of the PNG file at path; none when the file is no PNG. Fails with a PlatformError
// when it cannot be read, and for pictures wider than 4194304 pixels (the memory budget of a
// row; any height is fine).
std::optional<PngHeader> readPngHeader(const QString &path);

// Reads the given pixels of a non-interlaced PNG row by row and averages them down while
// reading, so memory holds one row of the file and the shrunk result, never the picture: a
// 32000 x 24000 result is read in a few hundred kilobytes. Rows below the part are not
// decoded at all. The result fits into bounds (never enlarged); with exact set, it is scaled to
// bounds exactly. Reading stops with a PlatformError("Cancelled") once cancelled is set. With
// wholeFile, the rows below the part and the rest of the image data are read as well, so a
// file cut short or with corrupt data fails (PlatformError) even when the part is whole.
QImage readPngPart(const QString &path, QRect pixels, QSize bounds, bool exact = false,
                   const std::atomic_bool *cancelled = nullptr, bool wholeFile = false);
