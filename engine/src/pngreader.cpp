// SPDX-License-Identifier: GPL-3.0-or-later
#include "errors.h"
#include "imageiocommon.h"

#include <cstring>
#include <png.h>
#include <vector>

namespace corvane::engine::imageio {

namespace {

// Decodes a PNG into rows of 16-bit RGBA, whatever colour type and depth the file has. openPng()
// builds the reader and calls open(), which reads the header, sets libpng's conversions and picks
// one of three paths. A plain image is decoded row by row as readRows() asks for it; an interlaced
// one is decoded whole beforehand, into m_whole or, over the budget, into a temporary file.
// libpng's errors, among them a short read in this callback, return through the jump buffer in
// m_error and become exceptions in fail().
void pngReadFn(png_structp png, png_bytep out, png_size_t n) {
    auto *src = static_cast<ByteSource *>(png_get_io_ptr(png));
    if (src->read(out, n) != n)
        png_error(png, "file is truncated");
}

class PngReader : public ImageReader {
public:
    PngReader(FILE *file, const uint8_t *data, size_t size, const DecodeOptions &options)
        : m_options(options) {
        m_source.file = file;
        m_source.data = data;
        m_source.size = size;
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_error, pngErrorFn, pngWarningFn);
        if (m_png)
            m_info = png_create_info_struct(m_png);
    }

    // Separate from the constructor so that a failure still runs the destructor.
    void open() {
        if (!m_png || !m_info)
            throw EngineError("out of memory");
        if (!start())
            fail();
        if (m_spilled)
            readPasses();
        else if (m_interlaced && !readWhole())
            fail();
    }

    ~PngReader() override {
        // Either struct can still be null here, when its creation failed and open() threw.
        png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
        if (m_source.file)
            std::fclose(m_source.file);
    }

    // rows must have room for count * width * 4 values. m_next carries the position from call to
    // call, so rows come out in order, top to bottom.
    void readRows(uint16_t *rows, int count) override {
        if (m_spilled) {
            m_file->read(rows, size_t(count) * rowBytes(), int64_t(m_next) * int64_t(rowBytes()));
            m_next += count;
            return;
        }
        if (m_interlaced) {
            std::memcpy(rows, m_whole.data() + size_t(m_next) * m_width * 4,
                        size_t(count) * m_width * 4 * sizeof(uint16_t));
            m_next += count;
            return;
        }
        for (int r = 0; r < count; ++r)
            if (!readRow(rows + size_t(r) * m_width * 4))
                fail();
        m_next += count;
    }

    // Zero for plain and spilled images, which keep no whole image in memory.
    size_t heldBytes() const override { return m_whole.size() * sizeof(uint16_t); }

private:
    [[noreturn]] void fail() {
        throw EngineError(std::string("cannot decode the input PNG: ") + m_error.message);
    }

    bool start() {
        // A jump buffer is valid only while the function that called setjmp is running, so each
        // function that calls into libpng sets its own. The png_error calls below land here too.
        if (setjmp(m_error.jump))
            return false;
        png_set_read_fn(m_png, &m_source, pngReadFn);
        png_set_user_limits(m_png, kMaxSide, kMaxSide);
        png_read_info(m_png, m_info);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colorType = 0, interlace = 0;
        png_get_IHDR(m_png, m_info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
        // Each side can be within the limit while the area is not; the product is taken in 64
        // bits.
        if (int64_t(width) * height > kMaxInputPixels)
            png_error(m_png, "image too large");
        m_width = int(width);
        m_height = int(height);
        m_hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(m_png, m_info, PNG_INFO_tRNS);
        png_set_expand(m_png); // palette and low-depth gray to 8 bits, tRNS to alpha
        png_set_expand_16(m_png);
        if (!(colorType & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(m_png);
        // The filler is opaque at 16 bits, so every image ends up with four channels.
        if (!m_hasAlpha)
            png_set_add_alpha(m_png, 0xffff, PNG_FILLER_AFTER);
        png_set_swap(m_png); // 16-bit samples in this machine's order
        m_interlaced = interlace != PNG_INTERLACE_NONE;
        // Interlaced rows come in seven passes over the whole image; when the image does not
        // fit the budget, the passes are combined in a temporary file instead of in memory.
        m_spilled = m_interlaced && uint64_t(m_width) * m_height * 8 > m_options.wholeImageBudget;
        // With this call libpng merges the passes into full-width rows. Without it each pass
        // delivers its own short rows, which readPasses() depends on.
        if (m_interlaced && !m_spilled)
            png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);
        // Four channels of two bytes: a row 100 pixels wide must take 800 bytes. All row buffers
        // are sized by this, so it is checked before any row is decoded.
        if (png_get_rowbytes(m_png, m_info) != size_t(m_width) * 8)
            png_error(m_png, "unexpected row layout");
        return true;
    }

    bool readRow(uint16_t *row) {
        if (setjmp(m_error.jump))
            return false;
        png_read_row(m_png, reinterpret_cast<png_bytep>(row), nullptr);
        return true;
    }

    bool readWhole() {
        // The buffers are filled before setjmp, so an error jump skips no vector work.
        m_whole.resize(size_t(m_width) * m_height * 4);
        m_rowPointers.resize(m_height);
        for (int y = 0; y < m_height; ++y)
            m_rowPointers[y] = reinterpret_cast<png_bytep>(m_whole.data() + size_t(y) * m_width * 4);
        if (setjmp(m_error.jump))
            return false;
        png_read_image(m_png, m_rowPointers.data());
        return true;
    }

    size_t rowBytes() const { return size_t(m_width) * 4 * sizeof(uint16_t); }

    // Each pass delivers every few pixels of every few rows, in libpng's order (empty passes
    // skipped); each row it touches is read back from the file, completed and written again.
    void readPasses() {
        m_file = std::make_unique<TempFile>(m_options.spillDir);
        const size_t values = size_t(m_width) * 4;
        // Full size from the start, because each row is read back before it is written, even in
        // the first pass.
        m_file->resize(int64_t(rowBytes()) * m_height);
        std::vector<uint16_t> passRow(values), imageRow(values);
        for (int pass = 0; pass < 7; ++pass) {
            const png_uint_32 cols = PNG_PASS_COLS(png_uint_32(m_width), pass);
            const png_uint_32 rows = PNG_PASS_ROWS(png_uint_32(m_height), pass);
            // An image 4 pixels wide has no columns in pass 1, which starts at column 4. libpng
            // delivers nothing for such a pass, so reading here would take a row of the next one.
            if (cols == 0 || rows == 0)
                continue;
            for (png_uint_32 r = 0; r < rows; ++r) {
                if (!readRow(passRow.data()))
                    fail();
                // Row 1 of pass 2 is image row 12, as that pass starts at row 4 and takes every
                // eighth row.
                const int64_t at = int64_t(PNG_ROW_FROM_PASS_ROW(r, pass)) * int64_t(rowBytes());
                m_file->read(imageRow.data(), rowBytes(), at);
                for (png_uint_32 c = 0; c < cols; ++c)
                    std::memcpy(&imageRow[size_t(PNG_COL_FROM_PASS_COL(c, pass)) * 4],
                                &passRow[size_t(c) * 4], 4 * sizeof(uint16_t));
                m_file->write(imageRow.data(), rowBytes(), at);
            }
        }
    }

    DecodeOptions m_options;
    std::unique_ptr<TempFile> m_file;
    bool m_spilled = false;
    // libpng keeps pointers to this and to m_error, so the reader must not move while m_png lives.
    ByteSource m_source;
    PngError m_error;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    bool m_interlaced = false;
    int m_next = 0;
    std::vector<uint16_t> m_whole;
    std::vector<png_bytep> m_rowPointers;
};

} // namespace

// The reader owns file from here on and closes it, also when open() throws.
std::unique_ptr<ImageReader> openPng(FILE *file, const uint8_t *data, size_t size,
                                     const DecodeOptions &options) {
    auto reader = std::make_unique<PngReader>(file, data, size, options);
    reader->open();
    return reader;
}

} // namespace corvane::engine::imageio
