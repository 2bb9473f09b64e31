// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace corvane::engine {

// A temporary file for pixels that do not fit the memory budget. It has no name, or loses it at
// once, so nothing is left behind however the engine ends. Short reads and write failures
// (a full disk) throw EngineError.
class TempFile {
public:
    // In dir; empty: $TMPDIR, else /tmp.
    explicit TempFile(const std::string &dir);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    void write(const void *data, size_t bytes, int64_t offset);
    void read(void *data, size_t bytes, int64_t offset) const;
    // Grows the file; the new bytes read as zeros.
    void resize(int64_t bytes);

private:
    int m_fd = -1;
};

// Limits for the decoders that can only decode an image whole: interlaced PNG, progressive
// JPEG and WebP.
struct DecodeOptions {
    // Bytes such a decoder may hold. Above it, an interlaced PNG is decoded pass by pass into a
    // temporary file in spillDir; progressive JPEG and WebP are refused.
    size_t wholeImageBudget = size_t(256) << 20;
    std::string spillDir;
};

// Decodes an image top to bottom, a few rows at a time, as 16-bit RGBA (alpha 65535 where the
// file has none). PNG and JPEG are read as they stream in; WebP, progressive JPEG and interlaced
// PNG are decoded whole first because their formats do not allow otherwise (see DecodeOptions).
class ImageReader {
public:
    virtual ~ImageReader() = default;
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool hasAlpha() const { return m_hasAlpha; }
    // Fills count rows of width*4 values each; rows come in order, each once.
    virtual void readRows(uint16_t *rows, int count) = 0;
    // Memory the decoder holds for the whole image until the reader is gone (the part of
    // DecodeOptions::wholeImageBudget in use).
    virtual size_t heldBytes() const { return 0; }

    // Picks the decoder by content. Throws EngineError when the file is missing or undecodable.
    static std::unique_ptr<ImageReader> openFile(const std::string &path, const DecodeOptions &options = {});
    static std::unique_ptr<ImageReader> openMemory(const uint8_t *data, size_t size,
                                                   const DecodeOptions &options = {});

protected:
    int m_width = 0;
    int m_height = 0;
    bool m_hasAlpha = false;
};

// Writes an 8-bit RGB or RGBA PNG row by row.
class PngWriter {
public:
    PngWriter(const std::string &path, int width, int height, bool alpha, int compressionLevel);
    // Writes to a file the caller opened (and still names path in messages); takes it over.
    PngWriter(FILE *file, const std::string &path, int width, int height, bool alpha, int compressionLevel);
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    void writeRow(const uint8_t *row);
    void finish();
    // Memory the writer holds at most: a batch of rows and their compressed form.
    size_t heldBytes() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The largest image the engine takes in, in pixels; far above what a desktop app feeds it, low
// enough that no decoder is asked for absurd buffers.
constexpr int64_t kMaxInputPixels = int64_t(1) << 28;

} // namespace corvane::engine
