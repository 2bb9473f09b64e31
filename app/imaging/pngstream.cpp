// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/pngstream.h"

#include "imaging/exif.h"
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

constexpr png_uint_32 maxPngWidth = 1u << 22;

struct PngStream {
    std::FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {};

    ~PngStream() {
        if (png) {
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        }
        if (file) {
            std::fclose(file);
        }
    }
};

void onPngError(png_structp png, png_const_charp message) {
    auto *stream = static_cast<PngStream *>(png_get_error_ptr(png));
    std::snprintf(stream->message, sizeof stream->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// The functions that call setjmp hold nothing that needs destroying, since a PNG error jumps
// straight back into them.
bool readInfo(PngStream *stream) {
    if (setjmp(png_jmpbuf(stream->png))) {
        return false;
    }
    png_init_io(stream->png, stream->file);
    png_set_sig_bytes(stream->png, 8);
    png_read_info(stream->png, stream->info);
    return true;
}

// Every kind of PNG becomes 8-bit RGBA.
bool readAsRgba(PngStream *stream) {
    if (setjmp(png_jmpbuf(stream->png))) {
        return false;
    }
    png_set_expand(stream->png);
    png_set_scale_16(stream->png);
    png_set_gray_to_rgb(stream->png);
    png_set_add_alpha(stream->png, 0xFF, PNG_FILLER_AFTER);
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

// Reads what follows the last row up to the end of the image data: the rest of the compressed
// stream, its checksum and the data chunks' CRCs, where damage past the last row would show.
// A file that ends right after its image data, without the closing chunk, has lost nothing
// and passes, as it does with the other decoders.
bool readImageEnd(PngStream *stream) {
    if (setjmp(png_jmpbuf(stream->png))) {
        return std::feof(stream->file) && (png_get_io_state(stream->png) & PNG_IO_CHUNK_HDR) != 0;
    }
    png_read_end(stream->png, nullptr);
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
    if (std::fread(signature, 1, 8, stream.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        return false;
    }
    stream.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &stream, onPngError, onPngWarning);
    stream.info = stream.png ? png_create_info_struct(stream.png) : nullptr;
    if (!stream.info) {
        throw PlatformError(QStringLiteral("Out of memory reading '%1'.").arg(path));
    }
    // Pictures of any height are welcome here: only one row is ever held. A row is held twice
    // (libpng's, at up to 8 bytes a pixel, and ours, at 4), so the width is what costs memory:
    // 4194304 pixels (a 16x result of a 262144-pixel-wide source) keeps both within 48 MB,
    // whatever a hostile header claims.
    png_set_user_limits(stream.png, maxPngWidth, 0x7fffffff);
    if (!readInfo(&stream)) {
        fail(stream, path);
    }
    return true;
}

} // namespace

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
        header.orientation = Exif::orientation(exif, exifLength);
    }
    return header;
}

QImage readPngPart(const QString &path, QRect pixels, QSize bounds, bool exact,
                   const std::atomic_bool *cancelled, bool wholeFile) {
    PngStream stream;
    if (!open(stream, path)) {
        throw PlatformError(QStringLiteral("'%1' is not a PNG file.").arg(path));
    }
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
    const int outWidth = (pixels.width() + k - 1) / k;
    const int outHeight = (pixels.height() + k - 1) / k;
    QImage shrunk(outWidth, outHeight, QImage::Format_RGBA8888);
    if (shrunk.isNull()) {
        throw PlatformError(QStringLiteral("Out of memory reading '%1'.").arg(path));
    }
    std::vector<png_byte> row(png_get_rowbytes(stream.png, stream.info));
    std::vector<quint64> sums(size_t(outWidth) * 4);

    const int left = pixels.left();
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
        if (local % k != k - 1 && y != pixels.bottom()) {
            continue;
        }
        const int rowsInBlock = local % k + 1;
        uchar *target = shrunk.scanLine(local / k);
        for (int ox = 0; ox < outWidth; ++ox) {
            const quint64 count = quint64(std::min(k, pixels.width() - ox * k) * rowsInBlock);
            quint64 *sum = sums.data() + size_t(ox) * 4;
            for (int channel = 0; channel < 4; ++channel) {
                target[channel] = uchar((sum[channel] + count / 2) / count);
                sum[channel] = 0;
            }
            target += 4;
        }
    }

    if (wholeFile) {
        for (int y = pixels.bottom() + 1; y < whole.height(); ++y) {
            if (cancelled && (y % 64) == 0 && cancelled->load()) {
                throw PlatformError(QStringLiteral("Cancelled"));
            }
            if (!readRow(&stream, row.data())) {
                fail(stream, path);
            }
        }
        if (!readImageEnd(&stream)) {
            fail(stream, path);
        }
    }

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
