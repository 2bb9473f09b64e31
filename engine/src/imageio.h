#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace corvane::engine {

// Decodes an image top to bottom, a few rows at a time, as 16-bit RGBA (alpha 65535 where the
// file has none). PNG and JPEG are read as they stream in; WebP and interlaced PNG are decoded
// whole first because their formats do not allow otherwise.
class ImageReader {
public:
    virtual ~ImageReader() = default;
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool hasAlpha() const { return m_hasAlpha; }
    // Fills count rows of width*4 values each; rows come in order, each once.
    virtual void readRows(uint16_t *rows, int count) = 0;

    // Picks the decoder by content. Throws EngineError when the file is missing or undecodable.
    static std::unique_ptr<ImageReader> openFile(const std::string &path);
    static std::unique_ptr<ImageReader> openMemory(const uint8_t *data, size_t size);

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

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The largest image the engine takes in, in pixels; far above what a desktop app feeds it, low
// enough that no decoder is asked for absurd buffers.
constexpr int64_t kMaxInputPixels = int64_t(1) << 28;

} // namespace corvane::engine
