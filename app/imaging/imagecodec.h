// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/pngchunks.h"
#include "imaging/vips.h"

#include "platform/errors.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// The libvips steps for users' images: how they are opened, checked for damage, measured and
// written. Every function here blocks; callers run them through runInBackground (the screens'
// header probe is the exception: it reads a few bytes and no pixel). Pipelines stream: with
// sequential access an image is decoded, transformed and encoded a band of lines at a time, so
// huge images never sit whole in memory.
namespace ImageCodec {

// Starts libvips once per process, for the whole app; safe from any thread. Without the
// operation cache (each pipeline runs once, and the cache keys loads by file name, so it would
// serve a rewritten file's old pixels), and with libvips' own warnings silenced.
void ensureStarted();

// The decoder refused the image's data: cut short, corrupt, or a JPEG whose decoder lost part
// of the picture. Carries the decoder's text.
class DamagedImage : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// An image file, or its bytes already in memory (which the caller keeps alive while in use).
struct ImageInput {
    QString path;
    const QByteArray *bytes = nullptr;
};

// How damaged data is treated. A damaged source must never turn into a result, so every
// decoder fails on truncated or corrupt data (a cut-off PNG, a PNG whose data fails its CRC or
// inflate, a WebP cut short, a JPEG that ends early) instead of filling the rest with grey or
// black. libjpeg reports lost scan data only as warnings, so Strict also makes every JPEG
// warning an error; decodeChecked falls back to Lenient when that warning was a harmless one.
enum class DamagePolicy { Lenient, Strict };

// Opens an image by its content, never by its file name; only PNG, JPEG and WebP are
// accepted. None when no decoder accepts the data or its header. A file that cannot be read
// throws PlatformError with the system's reason. Pixels are only decoded when they are used;
// their damage then shows as a vips::VError.
std::optional<vips::VImage> open(const ImageInput &input, VipsAccess access,
                                 DamagePolicy policy = DamagePolicy::Lenient);
std::optional<vips::VImage> open(const QString &path, VipsAccess access);

// Runs use(image) on the image opened strictly, and once more leniently when a JPEG's first
// complaint was a warning that loses nothing (extraneous bytes between markers, an unknown
// JFIF version). use must decode what it needs and turn the codec's failures into
// DamagedImage (see damaged()). False when no decoder accepts the data; a header that fails
// throws DamagedImage.
bool decodeChecked(const ImageInput &input, VipsAccess access,
                   const std::function<void(const vips::VImage &)> &use);

// Decodes every pixel, shrunk while decoding where the format allows (JPEG, WebP) and a band
// of rows at a time otherwise, so even a 100-megapixel image needs only a few megabytes.
// Throws DamagedImage for damaged data, nothing for a whole image. False when no decoder
// accepts the data.
bool verifyPixels(const ImageInput &input);

// The size of the image once upright (its orientation tag applied) after every pixel was
// decoded as verifyPixels does: the intake's check of a new image. None when no decoder
// accepts the data; DamagedImage for damaged data, PlatformError for a file that cannot be read.
std::optional<QSize> verifiedUprightSize(const ImageInput &input);

// The upright size from the header alone, no pixel decoded; an invalid size when the file
// cannot be read or is no PNG, JPEG or WebP. Never throws.
QSize uprightHeaderSize(const QString &path);

// Pulls the image's rows top to bottom in the calling thread, a band at a time, and hands each
// band to use (which may copy its pixels out). Through the codec's worker threads (avg(), a
// sink, write_to_memory) a decoder's complaint is now and then lost when it comes with the last
// rows, and a damaged file would pass as whole; here it never is. Throws DamagedImage.
void pullRows(const vips::VImage &image,
              const std::function<void(const vips::VRegion &band, int top, int rows)> &use = {});

// The image's orientation tag, 1 to 8 (see imaging/orientation.h); 1 without one.
int orientation(const vips::VImage &image);

// The libvips failure setting for a policy and a loader's nickname ("jpegload_source", ...).
VipsFailOn failOn(DamagePolicy policy, const QByteArray &loader = {});

// Runs decode with the strict failure setting for the loader, and once more with the lenient
// one when a JPEG's first complaint was a warning that loses nothing: decodeChecked's rule for
// decoders that open the file themselves (thumbnails). decode must turn the codec's failures
// into DamagedImage.
void decodeWithPolicy(const QByteArray &loader, const std::function<void(VipsFailOn failOn)> &decode);

// The nickname of the loader that opened the image ("jpegload_source", ...); empty when unknown.
QByteArray loaderOf(const vips::VImage &image);

// The codec's failure as DamagedImage, the codec's error buffer emptied.
[[noreturn]] void damaged(const vips::VError &error);

// The image's EXIF data as the PNG eXIf chunk holds it (TIFF layout); empty when it has none.
QByteArray exifData(const vips::VImage &image);
// The same EXIF data without the main image's orientation entry; empty when it is unreadable.
QByteArray exifWithoutOrientation(const QByteArray &exif);

// The size from the header alone, no pixel decoded; none when no decoder accepts the data.
// A file that cannot be read throws PlatformError.
std::optional<QSize> headerSize(const QString &path);

// Writes an upright PNG copy of the image to targetPath: turned by its orientation tag, with
// its EXIF data minus the orientation entry. Every pixel is checked first (verifyPixels), and
// the copy streams when nothing needs turning. False when no decoder accepts the data;
// DamagedImage for damaged data (the partial copy removed), PlatformError for the target.
bool writeUprightCopy(const ImageInput &input, const QString &targetPath);

// What a result carries of its source: its ICC profile, and its EXIF data without the
// orientation entry (the result is upright). Read from the header, no pixel decoded; empty parts
// when the source has none or its EXIF data is unreadable. None when no decoder accepts the data.
PngChunks::Metadata carriedMetadata(const ImageInput &input);

// Gives the PNG at path exactly the metadata's profile and EXIF chunks (see
// PngChunks::copyWithMetadata), pixels untouched: the new file is written to temporaryPath, which
// must lie in the same folder, put on disk and then renamed over path, so path holds the old or
// the new file whole, never a part. PlatformError for a damaged PNG or a file error; temporaryPath
// is then removed and path left as it was.
void addMetadata(const QString &path, const QString &temporaryPath, const PngChunks::Metadata &metadata);

// Writes the image at sourcePath scaled to exactly width x height (resizeExactly) as a PNG
// without EXIF data. Every pixel of the source is checked first (verifyPixels), as the resizing
// sink could miss its damage. False when no decoder accepts the source; DamagedImage when it is
// damaged, PlatformError for the target.
bool writeResizedPng(const QString &sourcePath, const QString &targetPath, int width, int height);

// Scales each axis on its own to exactly width x height with a Lanczos filter.
vips::VImage resizeExactly(const vips::VImage &image, int width, int height);

// Writes the image as PNG (Paeth filter, compression level 6) with exactly the given EXIF
// data (none when empty), flushed to disk. On failure the partial file is removed; a
// PlatformError carries the system's reason, a DamagedImage the codec's (a source that turns
// out damaged while it streams in).
void writePng(const vips::VImage &image, const QString &path, const QByteArray &exif);

// The codec's message for a failure, and the codec's error buffer emptied.
QString takeErrorText(const vips::VError &error);

} // namespace ImageCodec
