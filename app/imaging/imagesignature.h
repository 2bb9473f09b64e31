// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// Whether a file is a PNG, JPEG or WebP image by its first bytes, the way the decoders tell:
// for the files of a folder, which may hold anything beside the images.
namespace ImageSignature {

// The first bytes a check needs.
inline constexpr qsizetype length = 12;

// The PNG signature, the JPEG start of image and marker, or RIFF....WEBP.
bool matches(QByteArrayView head);

// Reads the file's first bytes. Throws PlatformError with the system's reason when the file
// cannot be opened or read.
bool fileMatches(const QString &path);

} // namespace ImageSignature
