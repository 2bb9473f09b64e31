#include "imageio.h"

#include "errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <webp/decode.h>

#include <jerror.h>
#include <jpeglib.h>

namespace corvane::engine {

namespace {

constexpr int kMaxSide = 1 << 20;

void checkSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0)
        throw EngineError("input image has no pixels");
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxInputPixels)
        throw EngineError("input image is too large (" + std::to_string(width) + "x" +
                          std::to_string(height) + ")");
}

std::string megabytes(uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

[[noreturn]] void refuseWhole(const char *what, int64_t width, int64_t height, uint64_t bytes,
                              size_t budget) {
    throw EngineError(std::string(what) + " " + std::to_string(width) + "x" + std::to_string(height) +
                      " is too large: decoding it whole needs " + megabytes(bytes) + ", more than the " +
                      megabytes(budget) + " allowed");
}

struct ByteSource {
    FILE *file = nullptr;
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;

    size_t read(void *out, size_t n) {
        if (file)
            return std::fread(out, 1, n, file);
        size_t take = std::min(n, size - pos);
        std::memcpy(out, data + pos, take);
        pos += take;
        return take;
    }
};

// ---- PNG ---------------------------------------------------------------------------------------

struct PngError {
    std::jmp_buf jump;
    char message[200] = "";
};

void pngErrorFn(png_structp png, png_const_charp message) {
    auto *err = static_cast<PngError *>(png_get_error_ptr(png));
    std::snprintf(err->message, sizeof err->message, "%s", message);
    std::longjmp(err->jump, 1);
}

void pngWarningFn(png_structp, png_const_charp) {}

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
        png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
        if (m_source.file)
            std::fclose(m_source.file);
    }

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

    size_t heldBytes() const override { return m_whole.size() * sizeof(uint16_t); }

private:
    [[noreturn]] void fail() {
        throw EngineError(std::string("cannot decode the input PNG: ") + m_error.message);
    }

    bool start() {
        if (setjmp(m_error.jump))
            return false;
        png_set_read_fn(m_png, &m_source, pngReadFn);
        png_set_user_limits(m_png, kMaxSide, kMaxSide);
        png_read_info(m_png, m_info);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colorType = 0, interlace = 0;
        png_get_IHDR(m_png, m_info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
        if (int64_t(width) * height > kMaxInputPixels)
            png_error(m_png, "image too large");
        m_width = int(width);
        m_height = int(height);
        m_hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(m_png, m_info, PNG_INFO_tRNS);
        png_set_expand(m_png); // palette and low-depth gray to 8 bits, tRNS to alpha
        png_set_expand_16(m_png);
        if (!(colorType & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(m_png);
        if (!m_hasAlpha)
            png_set_add_alpha(m_png, 0xffff, PNG_FILLER_AFTER);
        png_set_swap(m_png); // 16-bit samples in this machine's order
        m_interlaced = interlace != PNG_INTERLACE_NONE;
        // Interlaced rows come in seven passes over the whole image; when the image does not
        // fit the budget, the passes are combined in a temporary file instead of in memory.
        m_spilled = m_interlaced && uint64_t(m_width) * m_height * 8 > m_options.wholeImageBudget;
        if (m_interlaced && !m_spilled)
            png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);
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
        m_file->resize(int64_t(rowBytes()) * m_height);
        std::vector<uint16_t> passRow(values), imageRow(values);
        for (int pass = 0; pass < 7; ++pass) {
            const png_uint_32 cols = PNG_PASS_COLS(png_uint_32(m_width), pass);
            const png_uint_32 rows = PNG_PASS_ROWS(png_uint_32(m_height), pass);
            if (cols == 0 || rows == 0)
                continue;
            for (png_uint_32 r = 0; r < rows; ++r) {
                if (!readRow(passRow.data()))
                    fail();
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
    ByteSource m_source;
    PngError m_error;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    bool m_interlaced = false;
    int m_next = 0;
    std::vector<uint16_t> m_whole;
    std::vector<png_bytep> m_rowPointers;
};

// ---- JPEG --------------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    bool truncated = false;
};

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
                const uint64_t w =
                    (uint64_t(c.width_in_blocks) + c.h_samp_factor - 1) / c.h_samp_factor * c.h_samp_factor;
                const uint64_t h =
                    (uint64_t(c.height_in_blocks) + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
                bytes += w * h * DCTSIZE2 * sizeof(JCOEF);
            }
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
        if (setjmp(m_error.jump))
            return false;
        if (m_file)
            jpeg_stdio_src(&m_cinfo, m_file);
        else
            jpeg_mem_src(&m_cinfo, data, (unsigned long)size);
        jpeg_read_header(&m_cinfo, TRUE);
        if (int64_t(m_cinfo.image_width) * m_cinfo.image_height > kMaxInputPixels)
            std::strcpy(m_error.message, "image too large"), std::longjmp(m_error.jump, 1);
        switch (m_cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            m_cinfo.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            m_cinfo.out_color_space = JCS_CMYK;
            m_inverted = m_cinfo.saw_Adobe_marker;
            break;
        default:
            m_cinfo.out_color_space = JCS_RGB;
            break;
        }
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

// ---- WebP --------------------------------------------------------------------------------------

class WebpReader : public ImageReader {
public:
    WebpReader(const uint8_t *data, size_t size, const DecodeOptions &options) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
            throw EngineError("cannot decode the input WebP");
        if (features.has_animation)
            throw EngineError("animated WebP images are not supported");
        checkSize(features.width, features.height);
        // The decoded pixels, and as much again inside the library while it decodes a lossless
        // (or not plainly lossy) file.
        const uint64_t bytes =
            uint64_t(features.width) * uint64_t(features.height) * (features.format == 1 ? 4 : 8);
        if (bytes > options.wholeImageBudget)
            refuseWhole("WebP image", features.width, features.height, bytes, options.wholeImageBudget);
        m_held = size_t(features.width) * size_t(features.height) * 4;
        m_width = features.width;
        m_height = features.height;
        m_hasAlpha = features.has_alpha;
        // Decoded by the library into a buffer of its own: no zero-filling of a large buffer
        // before a damaged file turns out to be undecodable.
        int w = 0, h = 0;
        m_pixels.reset(WebPDecodeRGBA(data, size, &w, &h));
        if (!m_pixels || w != m_width || h != m_height)
            throw EngineError("cannot decode the input WebP");
    }

    void readRows(uint16_t *rows, int count) override {
        const uint8_t *in = m_pixels.get() + size_t(m_next) * m_width * 4;
        const size_t n = size_t(count) * m_width * 4;
        for (size_t i = 0; i < n; ++i)
            rows[i] = uint16_t(in[i] * 257);
        m_next += count;
    }

    size_t heldBytes() const override { return m_held; }

private:
    size_t m_held = 0;
    struct WebpFree {
        void operator()(uint8_t *p) const { WebPFree(p); }
    };
    std::unique_ptr<uint8_t, WebpFree> m_pixels;
    int m_next = 0;
};

enum class Format { Png, Jpeg, Webp, Unknown };

Format sniff(const uint8_t *head, size_t n) {
    static const uint8_t pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n >= 8 && std::memcmp(head, pngSig, 8) == 0)
        return Format::Png;
    if (n >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
        return Format::Jpeg;
    if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return Format::Webp;
    return Format::Unknown;
}

template <typename Reader> std::unique_ptr<ImageReader> opened(std::unique_ptr<Reader> reader) {
    reader->open();
    checkSize(reader->width(), reader->height());
    return reader;
}

std::unique_ptr<ImageReader> checked(std::unique_ptr<ImageReader> reader) {
    checkSize(reader->width(), reader->height());
    return reader;
}

} // namespace

std::unique_ptr<ImageReader> ImageReader::openFile(const std::string &path, const DecodeOptions &options) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw EngineError("cannot open the input image " + path);
    uint8_t head[12] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    switch (sniff(head, n)) {
    case Format::Png:
        return opened(std::make_unique<PngReader>(file, nullptr, 0, options));
    case Format::Jpeg:
        return opened(std::make_unique<JpegReader>(file, nullptr, 0, options));
    case Format::Webp: {
        std::vector<uint8_t> bytes;
        uint8_t buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
        return checked(std::make_unique<WebpReader>(bytes.data(), bytes.size(), options));
    }
    case Format::Unknown:
        break;
    }
    std::fclose(file);
    throw EngineError("the input is not a PNG, JPEG or WebP image: " + path);
}

std::unique_ptr<ImageReader> ImageReader::openMemory(const uint8_t *data, size_t size,
                                                     const DecodeOptions &options) {
    switch (sniff(data, size)) {
    case Format::Png:
        return opened(std::make_unique<PngReader>(nullptr, data, size, options));
    case Format::Jpeg:
        return opened(std::make_unique<JpegReader>(nullptr, data, size, options));
    case Format::Webp:
        return checked(std::make_unique<WebpReader>(data, size, options));
    case Format::Unknown:
        break;
    }
    throw EngineError("the input is not a PNG, JPEG or WebP image");
}

// ---- Temporary file ----------------------------------------------------------------------------

TempFile::TempFile(const std::string &dir) {
    std::string folder = dir;
    if (folder.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        folder = tmp && *tmp ? tmp : "/tmp";
    }
#ifdef O_TMPFILE
    m_fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (m_fd < 0) { // file systems without unnamed files: a unique name, removed at once
        std::string name = folder + "/.corvane-engine-XXXXXX";
        m_fd = mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0)
            unlink(name.c_str());
    }
    if (m_fd < 0)
        throw EngineError("cannot create a temporary file in " + folder + ": " + std::strerror(errno));
}

TempFile::~TempFile() {
    if (m_fd >= 0)
        close(m_fd);
}

void TempFile::write(const void *data, size_t bytes, int64_t offset) {
    const char *p = static_cast<const char *>(data);
    while (bytes > 0) {
        const ssize_t n = pwrite(m_fd, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EngineError(std::string("cannot write a temporary file: ") +
                              (n < 0 ? std::strerror(errno) : "no space left"));
        p += n;
        bytes -= size_t(n);
        offset += n;
    }
}

void TempFile::read(void *data, size_t bytes, int64_t offset) const {
    char *p = static_cast<char *>(data);
    while (bytes > 0) {
        const ssize_t n = pread(m_fd, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EngineError(std::string("cannot read a temporary file: ") +
                              (n < 0 ? std::strerror(errno) : "it is shorter than written"));
        p += n;
        bytes -= size_t(n);
        offset += n;
    }
}

void TempFile::resize(int64_t bytes) {
    if (ftruncate(m_fd, off_t(bytes)) != 0)
        throw EngineError(std::string("cannot size a temporary file: ") + std::strerror(errno));
}

// ---- PNG output --------------------------------------------------------------------------------

struct PngWriter::State {
    FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngError error;
    std::string path;
    // Also when the constructor fails half-way.
    ~State() {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file)
            std::fclose(file);
    }
};

namespace {

bool pngWriteStart(PngWriter *, png_structp png, png_infop info, PngError &error, FILE *file, int width,
                   int height, bool alpha, int level) {
    if (setjmp(error.jump))
        return false;
    png_init_io(png, file);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    return true;
}

bool pngWriteRow(png_structp png, PngError &error, const uint8_t *row) {
    if (setjmp(error.jump))
        return false;
    png_write_row(png, const_cast<png_bytep>(row));
    return true;
}

bool pngWriteEnd(png_structp png, png_infop info, PngError &error) {
    if (setjmp(error.jump))
        return false;
    png_write_end(png, info);
    return true;
}

} // namespace

namespace {

FILE *createFile(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw EngineError("cannot create the output file " + path + ": " + std::strerror(errno));
    return file;
}

} // namespace

PngWriter::PngWriter(const std::string &path, int width, int height, bool alpha, int compressionLevel)
    : PngWriter(createFile(path), path, width, height, alpha, compressionLevel) {}

PngWriter::PngWriter(FILE *file, const std::string &path, int width, int height, bool alpha,
                     int compressionLevel)
    : m_state(std::make_unique<State>()) {
    State &s = *m_state;
    s.path = path;
    s.file = file;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.error, pngErrorFn, pngWarningFn);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info)
        throw EngineError("out of memory");
    if (!pngWriteStart(this, s.png, s.info, s.error, s.file, width, height, alpha, compressionLevel))
        throw EngineError("cannot write the output PNG: " + std::string(s.error.message));
}

PngWriter::~PngWriter() = default;

void PngWriter::writeRow(const uint8_t *row) {
    if (!pngWriteRow(m_state->png, m_state->error, row))
        throw EngineError("cannot write the output PNG: " + std::string(m_state->error.message));
    if (std::ferror(m_state->file))
        throw EngineError("cannot write the output file " + m_state->path + ": " + std::strerror(errno));
}

void PngWriter::finish() {
    State &s = *m_state;
    if (!pngWriteEnd(s.png, s.info, s.error))
        throw EngineError("cannot write the output PNG: " + std::string(s.error.message));
    const bool failed = std::fflush(s.file) != 0 || std::ferror(s.file);
    const int closeResult = std::fclose(s.file);
    s.file = nullptr;
    if (failed || closeResult != 0)
        throw EngineError("cannot write the output file " + s.path + ": " + std::strerror(errno));
}

} // namespace corvane::engine
