// SPDX-License-Identifier: GPL-3.0-or-later
#include "errors.h"
#include "imageiocommon.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace corvane::engine {

using imageio::PngError;
using imageio::pngErrorFn;
using imageio::pngWarningFn;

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
    // The row filter libpng picks by trying all five cost more time than the compression itself,
    // for files no smaller than with the left-neighbour filter alone (an enlarged photo, 6000 x
    // 1200: 0.28 s against 0.40 s, 6.0 MB either way). The file is written while the model
    // waits, so this is time off every run.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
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
