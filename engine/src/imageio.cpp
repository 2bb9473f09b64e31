// SPDX-License-Identifier: GPL-3.0-or-later
#include "imageio.h"

#include "errors.h"
#include "imageiocommon.h"

#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

// The readers live one per format beside this file (pngreader.cpp, jpegreader.cpp,
// webpreader.cpp); here is what picks one and the checks they share.

namespace corvane::engine {

namespace imageio {

// Chooses an image decoder by the leading bytes of a file or buffer, and holds helpers for size
// limits, messages and libpng callbacks. Both open functions pass those bytes to sniff(), call the
// matching decoder and send the new reader through checked(), so a reader is returned only once
// its size is accepted. PNG and JPEG files are handed over as open streams, while a WebP file is
// first read into memory.
void checkSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0)
        throw EngineError("input image has no pixels");
    // The sides are tested first, which keeps the product at 2^40 or less. 16384x16384 is exactly
    // 2^28 pixels and passes; 20000x20000 does not.
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxInputPixels)
        throw EngineError("input image is too large (" + std::to_string(width) + "x" +
                          std::to_string(height) + ")");
}

std::string megabytes(uint64_t bytes) {
    // Rounds up, so 1 byte reads as 1 MB and 1048577 bytes as 2 MB.
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

[[noreturn]] void refuseWhole(const char *what, int64_t width, int64_t height, uint64_t bytes,
                              size_t budget) {
    throw EngineError(std::string(what) + " " + std::to_string(width) + "x" + std::to_string(height) +
                      " is too large: decoding it whole needs " + megabytes(bytes) + ", more than the " +
                      megabytes(budget) + " allowed");
}

// libpng requires this callback not to return, so it jumps to the point stored in PngError. The
// function that set that point must still be active whenever libpng can fail. The text is copied
// first and cut to 199 characters.
void pngErrorFn(png_structp png, png_const_charp message) {
    auto *err = static_cast<PngError *>(png_get_error_ptr(png));
    std::snprintf(err->message, sizeof err->message, "%s", message);
    std::longjmp(err->jump, 1);
}

// Without a callback, libpng would print its warnings to stderr.
void pngWarningFn(png_structp, png_const_charp) {}

} // namespace imageio

namespace {

using imageio::checkSize;

enum class Format { Png, Jpeg, Webp, Unknown };

Format sniff(const uint8_t *head, size_t n) {
    static const uint8_t pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n >= 8 && std::memcmp(head, pngSig, 8) == 0)
        return Format::Png;
    if (n >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
        return Format::Jpeg;
    // Bytes 4 to 7 hold the RIFF size, which differs from file to file, so they are skipped.
    if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return Format::Webp;
    return Format::Unknown;
}

// Owns the reader while checking it, so a refused size also destroys the reader.
std::unique_ptr<ImageReader> checked(std::unique_ptr<ImageReader> reader) {
    checkSize(reader->width(), reader->height());
    return reader;
}

} // namespace

std::unique_ptr<ImageReader> ImageReader::openFile(const std::string &path, const DecodeOptions &options) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw EngineError("cannot open the input image " + path);
    // Twelve bytes cover the longest signature sniff() tests; a shorter file gives a smaller n and
    // fails the length checks.
    uint8_t head[12] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    // The decoder must see the signature again.
    std::rewind(file);
    switch (sniff(head, n)) {
    case Format::Png:
        return checked(imageio::openPng(file, nullptr, 0, options));
    case Format::Jpeg:
        return checked(imageio::openJpeg(file, nullptr, 0, options));
    case Format::Webp: {
        std::vector<uint8_t> bytes;
        uint8_t buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        // openWebp() takes no stream, so the file is closed here.
        std::fclose(file);
        return checked(imageio::openWebp(bytes.data(), bytes.size(), options));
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
        return checked(imageio::openPng(nullptr, data, size, options));
    case Format::Jpeg:
        return checked(imageio::openJpeg(nullptr, data, size, options));
    case Format::Webp:
        return checked(imageio::openWebp(data, size, options));
    case Format::Unknown:
        break;
    }
    throw EngineError("the input is not a PNG, JPEG or WebP image");
}

} // namespace corvane::engine
