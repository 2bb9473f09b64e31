/*
 * Reads PNG files through libpng one row at a time, so a large picture can be measured, or a part
 * of it shrunk, without holding the whole decoded image. open() checks the signature and reads the
 * header; readPngHeader stops there, while readPngPart goes on to request 8-bit RGBA and averages
 * rows into a smaller image. Both keep a PngStream on the stack, which owns the file and libpng's
 * structures and receives its error text. An error inside the setjmp wrappers comes back as false
 * and only then becomes an exception.
 */
#include "screens/pngstream.h"

#include "platform/errors.h"

#include <QFile>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Releases the file and libpng's structures on return and on exception alike. libpng holds a
// pointer to it for error reports, so it must stay at one address while png exists.
struct PngStream {
    std::FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {};

    ~PngStream() {
        if (png) {
            // info is still null when only the creation of png succeeded.
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        }
        if (file) {
            std::fclose(file);
        }
    }
};

// Keeps libpng's text, cut to 255 characters, then jumps into the wrapper whose setjmp ran last.
// libpng does not allow its error handler to return.
void onPngError(png_structp png, png_const_charp message) {
    auto *stream = static_cast<PngStream *>(png_get_error_ptr(png));
    std::snprintf(stream->message, sizeof stream->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// The functions that call setjmp hold nothing that needs destroying, since a PNG error jumps
// straight back into them.
bool readInfo(PngStream *stream) {
    // A jump target is valid only while the function that set it runs, so each wrapper sets its
    // own before calling libpng.
    if (setjmp(png_jmpbuf(stream->png))) {
        return false;
    }
    png_init_io(stream->png, stream->file);
    // open() has already consumed the eight signature bytes.
    png_set_sig_bytes(stream->png, 8);
    png_read_info(stream->png, stream->info);
    return true;
}

// Every kind of PNG becomes 8-bit RGBA.
bool readAsRgba(PngStream *stream) {
    if (setjmp(png_jmpbuf(stream->png))) {
        return false;
    }
    // Together these expand palettes, low-depth greys and transparency chunks, scale 16-bit
    // samples to 8, turn grey into RGB and add opaque alpha where there is none.
    png_set_expand(stream->png);
    png_set_scale_16(stream->png);
    png_set_gray_to_rgb(stream->png);
    png_set_add_alpha(stream->png, 0xFF, PNG_FILLER_AFTER);
    // Applies the transforms to info, so that png_get_rowbytes reports four bytes a pixel. The row
    // buffer must be sized after this.
    png_read_update_info(stream->png, stream->info);
    return true;
}

bool readRow(PngStream *stream, png_bytep row) {
    if (setjmp(png_jmpbuf(stream->png))) {
        return false;
    }
    png_read_row(stream->png, row, nullptr);
    return true;
}

[[noreturn]] void fail(const PngStream &stream, const QString &path) {
    throw PlatformError(
        QStringLiteral("Cannot read PNG file '%1': %2").arg(path, QString::fromUtf8(stream.message)));
}

std::FILE *openFile(const QString &path) {
#ifdef Q_OS_WIN
    return _wfopen(reinterpret_cast<const wchar_t *>(path.utf16()), L"rb");
#else
    return std::fopen(QFile::encodeName(path).constData(), "rb");
#endif
}

// Opens the file and reads the header; false when the file is no PNG.
bool open(PngStream &stream, const QString &path) {
    stream.file = openFile(path);
    if (!stream.file) {
        throw PlatformError(QStringLiteral("Cannot open file '%1'.").arg(path));
    }
    png_byte signature[8] = {};
    // A file shorter than eight bytes counts as no PNG rather than as a read error.
    if (std::fread(signature, 1, 8, stream.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        return false;
    }
    stream.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &stream, onPngError, onPngWarning);
    stream.info = stream.png ? png_create_info_struct(stream.png) : nullptr;
    if (!stream.info) {
        throw PlatformError(QStringLiteral("Out of memory reading '%1'.").arg(path));
    }
    // Pictures of any size are welcome here: only one row is ever held.
    png_set_user_limits(stream.png, 0x7fffffff, 0x7fffffff);
    if (!readInfo(&stream)) {
        fail(stream, path);
    }
    return true;
}

quint16 exifShort(const png_bytep data, bool bigEndian) {
    return bigEndian ? quint16(data[0] << 8 | data[1]) : quint16(data[1] << 8 | data[0]);
}

quint32 exifLong(const png_bytep data, bool bigEndian) {
    // Casting before the shift keeps a high top byte out of int's sign bit.
    return bigEndian ? quint32(data[0]) << 24 | quint32(data[1]) << 16 | quint32(data[2]) << 8 | data[3]
                     : quint32(data[3]) << 24 | quint32(data[2]) << 16 | quint32(data[1]) << 8 | data[0];
}

// The orientation tag (0x0112) of the first image directory of an EXIF block; 1 without one.
int exifOrientation(const png_bytep exif, png_uint_32 length) {
    if (length < 8 || !(std::memcmp(exif, "MM\0*", 4) == 0 || std::memcmp(exif, "II*\0", 4) == 0)) {
        return 1;
    }
    const bool bigEndian = exif[0] == 'M';
    const quint32 directory = exifLong(exif + 4, bigEndian);
    if (directory + 2 > length) {
        return 1;
    }
    const int entries = exifShort(exif + directory, bigEndian);
    for (int i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow the two-byte count: with the directory at 8 they start at 10,
        // 22, 34 and so on.
        const quint32 entry = directory + 2 + quint32(i) * 12;
        if (entry + 12 > length) {
            break;
        }
        if (exifShort(exif + entry, bigEndian) == 0x0112) {
            // A short value fills the first two bytes of the entry's value field in either byte
            // order. Values outside 1 to 8 are treated as 1.
            const int value = exifShort(exif + entry + 8, bigEndian);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

} // namespace

// An empty result means the signature did not match; a file that cannot be opened or has a broken
// header throws instead.
std::optional<PngHeader> readPngHeader(const QString &path) {
    PngStream stream;
    if (!open(stream, path)) {
        return std::nullopt;
    }
    PngHeader header;
    header.size = QSize(int(png_get_image_width(stream.png, stream.info)),
                        int(png_get_image_height(stream.png, stream.info)));
    header.interlaced = png_get_interlace_type(stream.png, stream.info) != PNG_INTERLACE_NONE;
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(stream.png, stream.info, &exifLength, &exif) != 0 && exif) {
        header.orientation = exifOrientation(exif, exifLength);
    }
    return header;
}

QImage readPngPart(const QString &path, QRect pixels, QSize bounds, bool exact,
                   const std::atomic_bool *cancelled) {
    PngStream stream;
    if (!open(stream, path)) {
        throw PlatformError(QStringLiteral("'%1' is not a PNG file.").arg(path));
    }
    // Interlaced files spread their pixels over several passes, so one run from top to bottom
    // would not give finished rows.
    if (png_get_interlace_type(stream.png, stream.info) != PNG_INTERLACE_NONE) {
        throw PlatformError(QStringLiteral("'%1' is interlaced.").arg(path));
    }
    const QRect whole(0, 0, int(png_get_image_width(stream.png, stream.info)),
                      int(png_get_image_height(stream.png, stream.info)));
    pixels = pixels.intersected(whole);
    if (pixels.isEmpty() || bounds.width() <= 0 || bounds.height() <= 0) {
        throw PlatformError(QStringLiteral("Nothing to read of '%1'.").arg(path));
    }
    if (!readAsRgba(&stream)) {
        fail(stream, path);
    }

    // Average whole blocks of k x k pixels while reading; what is left over (less than 2x) is
    // smoothed once at the end.
    const int k = std::max(1, int(std::floor(std::min(double(pixels.width()) / bounds.width(),
                                                      double(pixels.height()) / bounds.height()))));
    // Rounded up, so a partial block at the right or bottom edge still gets a pixel: 1001 pixels
    // with k = 2 give 501.
    const int outWidth = (pixels.width() + k - 1) / k;
    const int outHeight = (pixels.height() + k - 1) / k;
    QImage shrunk(outWidth, outHeight, QImage::Format_RGBA8888);
    if (shrunk.isNull()) {
        throw PlatformError(QStringLiteral("Out of memory reading '%1'.").arg(path));
    }
    std::vector<png_byte> row(png_get_rowbytes(stream.png, stream.info));
    std::vector<quint64> sums(size_t(outWidth) * 4);

    const int left = pixels.left();
    // Rows can only be decoded in order, so those above the part are read and dropped; reading
    // stops at its last row.
    for (int y = 0; y <= pixels.bottom(); ++y) {
        if (cancelled && (y % 64) == 0 && cancelled->load()) {
            throw PlatformError(QStringLiteral("Cancelled"));
        }
        if (!readRow(&stream, row.data())) {
            fail(stream, path);
        }
        if (y < pixels.top()) {
            continue;
        }
        const png_byte *source = row.data() + size_t(left) * 4;
        for (int x = 0; x < pixels.width(); ++x) {
            quint64 *sum = sums.data() + size_t(x / k) * 4;
            sum[0] += source[0];
            sum[1] += source[1];
            sum[2] += source[2];
            sum[3] += source[3];
            source += 4;
        }
        const int local = y - pixels.top();
        // A block is written out at its last row, or early when the part ends inside it.
        if (local % k != k - 1 && y != pixels.bottom()) {
            continue;
        }
        const int rowsInBlock = local % k + 1;
        uchar *target = shrunk.scanLine(local / k);
        for (int ox = 0; ox < outWidth; ++ox) {
            // Edge blocks hold fewer pixels. With k = 4 and a part 10 rows high, the last block
            // has 2 rows, and dividing by 16 would darken it.
            const quint64 count = quint64(std::min(k, pixels.width() - ox * k) * rowsInBlock);
            quint64 *sum = sums.data() + size_t(ox) * 4;
            for (int channel = 0; channel < 4; ++channel) {
                // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives 2. The
                // sum is then cleared for the next block.
                target[channel] = uchar((sum[channel] + count / 2) / count);
                sum[channel] = 0;
            }
            target += 4;
        }
    }

    // A 1000 x 800 part for bounds of 300 x 300 has k = 2 and arrives here as 500 x 400. Exact
    // stretches it to 300 x 300; otherwise it becomes 300 x 240, and a result already within the
    // bounds is never enlarged.
    if (exact) {
        return shrunk.size() == bounds
                   ? shrunk
                   : shrunk.scaled(bounds, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (shrunk.width() > bounds.width() || shrunk.height() > bounds.height()) {
        return shrunk.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return shrunk;
}
