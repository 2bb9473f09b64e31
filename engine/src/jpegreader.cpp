// SPDX-License-Identifier: GPL-3.0-or-later
#include "errors.h"
#include "imageiocommon.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace corvane::engine::imageio {

namespace {

// Decodes a JPEG through libjpeg, from an open file or a memory buffer, into rows of 16-bit RGBA.
// openJpeg builds the reader and calls open, which reads the header, weighs the memory a
// multi-scan file needs and starts decompression; readRows then fetches one scanline at a time
// into a reused buffer and widens it. Header reading, starting and line reading each set the
// shared jump target before calling libjpeg and return false when an error jumps back, and their
// callers turn that into an EngineError with the stored message.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    bool truncated = false;
};

// libjpeg requires this callback not to return. The cast relies on mgr being the first member of
// JpegError, and the jump is valid only while the method that last called setjmp is still running.
void jpegErrorExit(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<JpegError *>(cinfo->err);
    cinfo->err->format_message(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegEmitMessage(j_common_ptr cinfo, int level) {
    auto *err = reinterpret_cast<JpegError *>(cinfo->err);
    // A file that ends early decodes as grey; treat it as the damaged file it is.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        err->truncated = true;
}

class JpegReader : public ImageReader {
public:
    JpegReader(FILE *file, const uint8_t *data, size_t size, const DecodeOptions &options)
        : m_file(file), m_budget(options.wholeImageBudget) {
        m_cinfo.err = jpeg_std_error(&m_error.mgr);
        m_error.mgr.error_exit = jpegErrorExit;
        m_error.mgr.emit_message = jpegEmitMessage;
        jpeg_create_decompress(&m_cinfo);
        m_created = true;
        m_data = data;
        m_size = size;
    }

    // Separate from the constructor so that a failure still runs the destructor.
    void open() {
        if (!readHeader(m_data, m_size))
            fail();
        if (m_multiScan) {
            // A progressive file's coefficients are all held until its last scan.
            uint64_t bytes = 0;
            for (int i = 0; i < m_cinfo.num_components; ++i) {
                const jpeg_component_info &c = m_cinfo.comp_info[i];
                // Blocks are rounded up to whole multiples of the sampling factor: 5 blocks with a
                // factor of 2 count as (5 + 1) / 2 * 2 = 6.
                const uint64_t w =
                    (uint64_t(c.width_in_blocks) + c.h_samp_factor - 1) / c.h_samp_factor * c.h_samp_factor;
                const uint64_t h =
                    (uint64_t(c.height_in_blocks) + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
                bytes += w * h * DCTSIZE2 * sizeof(JCOEF);
            }
            // Must come before start, because jpeg_start_decompress allocates the coefficient
            // arrays and reads all the scans.
            if (bytes > m_budget)
                refuseWhole("progressive JPEG", m_cinfo.image_width, m_cinfo.image_height, bytes, m_budget);
            m_held = size_t(bytes);
        }
        if (!start())
            fail();
    }

    ~JpegReader() override {
        if (m_created)
            jpeg_destroy_decompress(&m_cinfo);
        if (m_file)
            std::fclose(m_file);
    }

    void readRows(uint16_t *rows, int count) override {
        for (int r = 0; r < count; ++r) {
            if (!readLine())
                fail();
            // A multi-scan file can set this flag during start already; the first row then fails.
            if (m_error.truncated)
                throw EngineError("cannot decode the input JPEG: file is truncated");
            uint16_t *out = rows + size_t(r) * m_width * 4;
            const uint8_t *in = m_line.data();
            for (int x = 0; x < m_width; ++x) {
                uint8_t rgb[3];
                if (m_components == 1) {
                    rgb[0] = rgb[1] = rgb[2] = in[x];
                } else if (m_components == 3) {
                    std::memcpy(rgb, in + 3 * x, 3);
                } else {
                    // Adobe writes CMYK inverted; the others plain.
                    const uint8_t *p = in + 4 * x;
                    // From here on 255 means no ink, so colour times black gives brightness.
                    // Adding 127 rounds to nearest: 150 and 100 give 15127 / 255 = 59, where plain
                    // division would give 58.
                    int c = p[0], m = p[1], y = p[2], k = p[3];
                    if (!m_inverted) {
                        c = 255 - c;
                        m = 255 - m;
                        y = 255 - y;
                        k = 255 - k;
                    }
                    rgb[0] = uint8_t((c * k + 127) / 255);
                    rgb[1] = uint8_t((m * k + 127) / 255);
                    rgb[2] = uint8_t((y * k + 127) / 255);
                }
                // Multiplying by 257 maps 0..255 exactly onto 0..65535.
                out[4 * x] = uint16_t(rgb[0] * 257);
                out[4 * x + 1] = uint16_t(rgb[1] * 257);
                out[4 * x + 2] = uint16_t(rgb[2] * 257);
                out[4 * x + 3] = 65535;
            }
        }
    }

    size_t heldBytes() const override { return m_held; }

private:
    [[noreturn]] void fail() {
        throw EngineError(std::string("cannot decode the input JPEG: ") + m_error.message);
    }

    bool readHeader(const uint8_t *data, size_t size) {
        // The jump skips destructors, so no local object that needs one may live between here and
        // the libjpeg calls.
        if (setjmp(m_error.jump))
            return false;
        if (m_file)
            jpeg_stdio_src(&m_cinfo, m_file);
        else
            jpeg_mem_src(&m_cinfo, data, (unsigned long)size);
        jpeg_read_header(&m_cinfo, TRUE);
        // The product is taken in 64 bits so that large dimensions cannot overflow, and the jump
        // reuses the error path above.
        if (int64_t(m_cinfo.image_width) * m_cinfo.image_height > kMaxInputPixels)
            std::strcpy(m_error.message, "image too large"), std::longjmp(m_error.jump, 1);
        switch (m_cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            m_cinfo.out_color_space = JCS_GRAYSCALE;
            break;
        // libjpeg does not convert these to RGB, so readRows does it from CMYK.
        case JCS_CMYK:
        case JCS_YCCK:
            m_cinfo.out_color_space = JCS_CMYK;
            m_inverted = m_cinfo.saw_Adobe_marker;
            break;
        default:
            m_cinfo.out_color_space = JCS_RGB;
            break;
        }
        // Also true for baseline files that store their components in separate scans.
        m_multiScan = jpeg_has_multiple_scans(&m_cinfo);
        return true;
    }

    bool start() {
        if (setjmp(m_error.jump))
            return false;
        jpeg_start_decompress(&m_cinfo);
        m_width = int(m_cinfo.output_width);
        m_height = int(m_cinfo.output_height);
        m_components = m_cinfo.output_components;
        m_line.resize(size_t(m_width) * m_components);
        return true;
    }

    bool readLine() {
        if (setjmp(m_error.jump))
            return false;
        JSAMPROW row = m_line.data();
        // Reading past the last row is only a warning to libjpeg and returns 0, so the message is
        // supplied here.
        if (jpeg_read_scanlines(&m_cinfo, &row, 1) != 1)
            std::strcpy(m_error.message, "no more rows"), std::longjmp(m_error.jump, 1);
        return true;
    }

    FILE *m_file;
    size_t m_budget;
    size_t m_held = 0;
    bool m_multiScan = false;
    const uint8_t *m_data = nullptr;
    size_t m_size = 0;
    jpeg_decompress_struct m_cinfo{};
    JpegError m_error{};
    bool m_created = false;
    bool m_inverted = false;
    int m_components = 3;
    std::vector<uint8_t> m_line;
};

} // namespace

// The reader takes ownership of file and closes it; with a null file it reads data, which must
// outlive the reader.
std::unique_ptr<ImageReader> openJpeg(FILE *file, const uint8_t *data, size_t size,
                                      const DecodeOptions &options) {
    auto reader = std::make_unique<JpegReader>(file, data, size, options);
    reader->open();
    return reader;
}

} // namespace corvane::engine::imageio
