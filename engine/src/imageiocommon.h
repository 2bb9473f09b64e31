// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the image readers and the PNG writer share; not part of the engine's interface.

#include "imageio.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <png.h>
#include <string>

namespace corvane::engine::imageio {

constexpr int kMaxSide = 1 << 20;

// Throws EngineError for an image without pixels or beyond the engine's limits.
void checkSize(int64_t width, int64_t height);

std::string megabytes(uint64_t bytes);

[[noreturn]] void refuseWhole(const char *what, int64_t width, int64_t height, uint64_t bytes, size_t budget);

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

struct PngError {
    std::jmp_buf jump;
    char message[200] = "";
};

void pngErrorFn(png_structp png, png_const_charp message);
void pngWarningFn(png_structp, png_const_charp);

// The decoders, opened: the header read and the format's own limits checked. Each takes over
// file; without one it reads data, which the caller keeps alive as long as the reader.
std::unique_ptr<ImageReader> openPng(FILE *file, const uint8_t *data, size_t size,
                                     const DecodeOptions &options);
std::unique_ptr<ImageReader> openJpeg(FILE *file, const uint8_t *data, size_t size,
                                      const DecodeOptions &options);
std::unique_ptr<ImageReader> openWebp(const uint8_t *data, size_t size, const DecodeOptions &options);

} // namespace corvane::engine::imageio
