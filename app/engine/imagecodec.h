#pragma once

#include <QByteArray>
#include <QString>

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

#include <optional>

// The few libvips steps the bridge needs. Every function here blocks; the bridge calls them
// through runInBackground. Pipelines stream: with sequential access an image is decoded,
// transformed and encoded a band of lines at a time, so huge images never sit whole in memory.
namespace ImageCodec {

// Starts libvips once per process; safe from any thread.
void ensureStarted();

// Opens an image by its content, never by its file name; only PNG, JPEG and WebP are
// accepted. None when no decoder accepts the data. A file that cannot be read throws
// PlatformError with the system's reason.
std::optional<vips::VImage> open(const QString &path, VipsAccess access);

// The image's EXIF data as the PNG eXIf chunk holds it (TIFF layout); empty when it has none.
QByteArray exifData(const vips::VImage &image);
// The same EXIF data without the main image's orientation entry; empty when it is unreadable.
QByteArray exifWithoutOrientation(const QByteArray &exif);

// Scales each axis on its own to exactly width x height with a Lanczos filter.
vips::VImage resizeExactly(const vips::VImage &image, int width, int height);

// Writes the image as PNG (Paeth filter, compression level 6) with exactly the given EXIF
// data (none when empty), flushed to disk. On failure the partial file is removed and a
// PlatformError carries the system's or the codec's reason.
void writePng(const vips::VImage &image, const QString &path, const QByteArray &exif);

// The codec's message for a failure, and the codec's error buffer emptied.
QString takeErrorText(const vips::VError &error);

} // namespace ImageCodec
