// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <atomic>

// Pictures decoded at the size they are shown and turned upright by their orientation tag,
// for the screens. PNG files (every result is one, and a 16x result can be 32000 x 24000) are
// streamed row by row while they are shrunk, so no decode ever holds the whole picture; other
// files go through libvips, which shrinks JPEG and WebP while decoding them. Damaged data
// fails rather than showing a picture whose lower part the decoder filled in.
//
// Every function blocks, fails with a PlatformError carrying the decoder's text, and stops
// early (PlatformError "Cancelled") once cancelled is set. bounds must be positive on both
// sides.
namespace PictureDecoder {

// The whole picture, fitted into bounds; never enlarged.
QImage fit(const QString &path, QSize bounds, const std::atomic_bool *cancelled = nullptr);

// The middle part of the picture with the proportions of size, scaled to exactly size.
QImage cover(const QString &path, QSize size, const std::atomic_bool *cancelled = nullptr);

// A part of the upright picture (fractions of its width and height), fitted into bounds and
// never enlarged. Only the rows down to the part are read, which lets the compare viewer show
// a sharp part of a huge result when zoomed in.
QImage region(const QString &path, const QRectF &part, QSize bounds,
              const std::atomic_bool *cancelled = nullptr);

} // namespace PictureDecoder
