// SPDX-License-Identifier: GPL-3.0-or-later
// PNG output, compressed on all threads. Rows are gathered into batches; a batch is cut into
// segments of whole rows, each compressed on its own as raw deflate data that ends on a byte
// boundary (a sync flush), so that the segments laid one after another form the image's one
// zlib stream. A segment starts without the previous one's window, which costs little (an
// enlarged 1024 x 1024 picture came out no larger than libpng's); the cut depends only on the
// row size, so a file's bytes do not depend on the number of threads. Compressing on one thread
// took a twentieth of a small picture's whole run.
#include "errors.h"
#include "imageio.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace corvane::engine {

namespace {

// Raw bytes per segment and segments per batch: small enough that a 1024 x 1024 result splits
// over the cores, large enough that the restarts cost little.
constexpr size_t kSegmentBytes = size_t(256) << 10;
constexpr int kBatchSegments = 32;

void put32(unsigned char *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The left-neighbour filter: after trying all five per row, libpng gave files no smaller for
// enlarged pictures, in more time than the compression itself takes.
void filterRow(const uint8_t *row, size_t bytes, int pixelBytes, uint8_t *out) {
    out[0] = 1; // Sub
    for (size_t i = 0; i < bytes; ++i)
        out[1 + i] = uint8_t(row[i] - (i >= size_t(pixelBytes) ? row[i - pixelBytes] : 0));
}

struct Segment {
    const uint8_t *data = nullptr;
    size_t bytes = 0;
    bool last = false;
    std::vector<uint8_t> out;
    uLong adler = 1;
    bool failed = false;
};

// zlib counts in 32-bit units: larger inputs and outputs go through it in pieces.
constexpr size_t kPiece = size_t(1) << 30;

void compressSegmentOrThrow(Segment &s, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        s.failed = true;
        return;
    }
    const std::unique_ptr<z_stream, int (*)(z_streamp)> end(&z, deflateEnd);
    // Room for the worst case, data that does not compress (deflate's own bound, near enough).
    s.out.resize(std::min(s.bytes, kPiece) + std::min(s.bytes, kPiece) / 1000 + 1024);
    size_t in = 0, out = 0;
    for (;;) {
        if (z.avail_in == 0 && in < s.bytes) {
            const size_t n = std::min(kPiece, s.bytes - in);
            z.next_in = const_cast<Bytef *>(s.data + in);
            z.avail_in = uInt(n);
            in += n;
        }
        if (out == s.out.size())
            s.out.resize(s.out.size() * 2);
        const size_t room = std::min(kPiece, s.out.size() - out);
        z.next_out = s.out.data() + out;
        z.avail_out = uInt(room);
        const int flush = in < s.bytes || z.avail_in > 0 ? Z_NO_FLUSH : s.last ? Z_FINISH : Z_SYNC_FLUSH;
        const int result = deflate(&z, flush);
        out += room - z.avail_out;
        if (result == Z_STREAM_ERROR) {
            s.failed = true;
            break;
        }
        if (flush == Z_FINISH
                ? result == Z_STREAM_END
                : flush == Z_SYNC_FLUSH && z.avail_in == 0 && (z.avail_out > 0 || result == Z_BUF_ERROR))
            break;
    }
    s.out.resize(out);
    s.adler = adler32_z(1, s.data, s.bytes);
}

// On a thread of a parallel loop, which nothing may leave by an exception.
void compressSegment(Segment &s, int level) {
    try {
        compressSegmentOrThrow(s, level);
    } catch (...) {
        s.failed = true;
    }
}

} // namespace

struct PngWriter::State {
    FILE *file = nullptr;
    std::string path;
    int height = 0, pixelBytes = 3, level = 2;
    size_t rowBytes = 0;        // a row's pixels
    int segmentRows = 1;        // rows per segment
    int rowsWritten = 0;        // rows handed to the compressor
    std::vector<uint8_t> batch; // filtered rows waiting, each with its filter byte
    int batchRows = 0, batchLimit = 1;
    uLong adler = 1; // of all filtered rows so far

    ~State() {
        if (file)
            std::fclose(file);
    }

    [[noreturn]] void fail() const {
        throw EngineError("cannot write the output file " + path + ": " + std::strerror(errno));
    }
    void write(const void *data, size_t bytes) {
        if (bytes && std::fwrite(data, 1, bytes, file) != bytes)
            fail();
    }
    // A chunk holds less than 2 GB: longer data goes into several chunks of the type.
    void chunk(const char *type, const uint8_t *data, size_t bytes) {
        size_t at = 0;
        do {
            const size_t n = std::min(kPiece, bytes - at);
            unsigned char head[8];
            put32(head, uint32_t(n));
            std::memcpy(head + 4, type, 4);
            unsigned char tail[4];
            put32(tail, uint32_t(crc32_z(crc32(0, head + 4, 4), data + at, n)));
            write(head, 8);
            write(data + at, n);
            write(tail, 4);
            at += n;
        } while (at < bytes);
    }

    // Compresses the batch's rows, on all threads, and writes them as IDAT chunks.
    void flush() {
        const size_t filtered = rowBytes + 1;
        std::vector<Segment> segments;
        for (int r = 0; r < batchRows; r += segmentRows) {
            Segment s;
            s.data = batch.data() + size_t(r) * filtered;
            s.bytes = size_t(std::min(segmentRows, batchRows - r)) * filtered;
            segments.push_back(std::move(s));
        }
        const bool lastBatch = rowsWritten + batchRows == height;
        if (lastBatch && !segments.empty())
            segments.back().last = true;
        const int count = int(segments.size()), compression = level;
#pragma omp parallel for schedule(dynamic)
        for (int k = 0; k < count; ++k)
            compressSegment(segments[size_t(k)], compression);
        std::vector<uint8_t> header;
        if (rowsWritten == 0) {
            // zlib's header for a 32 KB window, with the level's hint.
            const int hint = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
            header = {0x78, uint8_t(hint << 6)};
            header[1] = uint8_t(header[1] + 31 - (0x78 * 256 + header[1]) % 31);
        }
        for (Segment &s : segments) {
            if (s.failed)
                throw EngineError("cannot write the output PNG: compression failed");
            adler = adler32_combine(adler, s.adler, z_off_t(s.bytes));
            if (!header.empty()) {
                s.out.insert(s.out.begin(), header.begin(), header.end());
                header.clear();
            }
            if (s.last) {
                unsigned char trailer[4];
                put32(trailer, uint32_t(adler));
                s.out.insert(s.out.end(), trailer, trailer + 4);
            }
            chunk("IDAT", s.out.data(), s.out.size());
        }
        rowsWritten += batchRows;
        batchRows = 0;
    }
};

namespace {

// An existing file at this path is emptied at once, even if writing the PNG fails later.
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
    if (width <= 0 || height <= 0)
        throw EngineError("cannot write the output PNG: bad image size");
    s.height = height;
    s.pixelBytes = alpha ? 4 : 3;
    s.level = std::clamp(compressionLevel, 0, 9);
    s.rowBytes = size_t(width) * s.pixelBytes;
    // A batch holds kBatchSegments segments of at least a row, and at most as many rows as fit
    // in that many segments' bytes (at least one).
    const size_t filtered = s.rowBytes + 1;
    s.segmentRows = int(std::clamp<size_t>(kSegmentBytes / filtered, 1, size_t(height)));
    s.batchRows = 0;
    s.batchLimit =
        int(std::clamp<size_t>(std::min(size_t(s.segmentRows) * kBatchSegments,
                                        std::max<size_t>(kSegmentBytes * kBatchSegments / filtered, 1)),
                               1, size_t(height)));
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    s.write(signature, 8);
    uint8_t header[13];
    put32(header, uint32_t(width));
    put32(header + 4, uint32_t(height));
    header[8] = 8;               // bits per channel
    header[9] = alpha ? 6 : 2;   // RGBA or RGB
    header[10] = header[11] = 0; // deflate, adaptive filters
    header[12] = 0;              // not interlaced
    s.chunk("IHDR", header, sizeof header);
}

PngWriter::~PngWriter() = default;

void PngWriter::writeRow(const uint8_t *row) {
    State &s = *m_state;
    if (s.rowsWritten + s.batchRows >= s.height)
        throw EngineError("cannot write the output PNG: more rows than the image has");
    const size_t filtered = s.rowBytes + 1;
    if (s.batch.empty())
        s.batch.resize(size_t(s.batchLimit) * filtered);
    filterRow(row, s.rowBytes, s.pixelBytes, s.batch.data() + size_t(s.batchRows) * filtered);
    ++s.batchRows;
    if (s.batchRows == s.batchLimit || s.rowsWritten + s.batchRows == s.height)
        s.flush();
}

size_t PngWriter::heldBytes() const {
    // Compressed data comes out smaller than its rows but for a little framing.
    return 2 * size_t(m_state->batchLimit) * (m_state->rowBytes + 1) + 4096;
}

void PngWriter::finish() {
    State &s = *m_state;
    if (s.rowsWritten != s.height)
        throw EngineError("cannot write the output PNG: " + std::to_string(s.height - s.rowsWritten) +
                          " rows missing");
    static const uint8_t nothing = 0;
    s.chunk("IEND", &nothing, 0);
    const bool failed = std::fflush(s.file) != 0 || std::ferror(s.file);
    const int closeResult = std::fclose(s.file);
    s.file = nullptr;
    if (failed || closeResult != 0)
        throw EngineError("cannot write the output file " + s.path + ": " + std::strerror(errno));
}

} // namespace corvane::engine
