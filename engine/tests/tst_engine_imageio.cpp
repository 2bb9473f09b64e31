// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding every PNG flavour to 16-bit RGBA, JPEG and WebP, damaged files, and PNG output.
#include "errors.h"
#include "imageio.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <omp.h>
#include <png.h>
#include <webp/encode.h>

#include <jpeglib.h>

using namespace corvane::engine;
namespace fs = std::filesystem;

namespace {

// Checks the image readers and the PNG writer through real files in the temporary folder. The
// input files are made directly with libpng, libjpeg and libwebp, so the readers are not judged by
// the engine's own writer; the writer in turn is judged by reading its files back.
// ImageReader::openFile() opens a file and readAll() takes all its rows as 16-bit RGBA, where an
// 8-bit value v appears as v * 257 and missing alpha as 65535. Damage may show at opening or only
// while reading, so those tests put both steps in one expectation. The writer needs exactly as
// many writeRow() calls as rows, followed by finish().
struct PngSpec {
    // Also becomes part of the file name, so two specs with the same name write to the same file.
    const char *name;
    int colorType;
    // Bits per sample. Below 8, several pixels share a byte, with the leftmost in the highest
    // bits.
    int depth;
    bool interlaced;
    std::vector<uint8_t> bytes; // raw rows, as png_write_image wants them
    // Left empty, no PLTE chunk is written.
    std::vector<png_color> palette;
    // One alpha value per palette entry; entries past the end of the list are opaque. Left empty,
    // no tRNS chunk is written.
    std::vector<uint8_t> trns;
    std::vector<uint16_t> expect; // first pixel as RGBA16
    // What hasAlpha() must report. A palette with tRNS counts as having alpha although its colour
    // type has no alpha channel.
    bool alpha;
};

std::string writePng(const PngSpec &spec, int w, int h) {
    const std::string path =
        (fs::temp_directory_path() / (std::string("engine-io-") + spec.name + ".png")).string();
    FILE *f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, spec.depth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info, which writes them out ahead
    // of the image data.
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (!spec.trns.empty())
        png_set_tRNS(png, info, spec.trns.data(), int(spec.trns.size()), nullptr);
    png_write_info(png, info);
    // The spec must hold h rows of equal length, already packed. For "gray1" that is 2 bytes / 2
    // rows = 1 byte for a row of two pixels.
    const size_t rowBytes = spec.bytes.size() / h;
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; ++y)
        rows[y] = const_cast<png_bytep>(spec.bytes.data() + y * rowBytes);
    // png_write_image is given the whole image and goes through the interlace passes itself, so
    // the same code serves both kinds of file.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
}

// Four samples per pixel whatever the file holds: a 2x2 gray image also gives 16 values. All rows
// are taken in one call.
std::vector<uint16_t> readAll(ImageReader &r) {
    std::vector<uint16_t> px(size_t(r.width()) * r.height() * 4);
    r.readRows(px.data(), r.height());
    return px;
}

// Writes by length, so zero bytes inside the string are kept.
std::string tempFile(const std::string &name, const std::string &bytes) {
    const std::string path = (fs::temp_directory_path() / name).string();
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

std::string fileBytes(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    char buffer[4096];
    size_t n;
    // fread gives a short count at the end of the file and then 0. Only the n bytes just read are
    // appended, not the whole buffer.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// A flat grey RGB JPEG (quality 100) in the temporary folder; returns its path.
std::string writeFlatJpeg(const char *name, int width, int height, uint8_t grey, bool progressive) {
    const std::string path = (fs::temp_directory_path() / name).string();
    FILE *f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before jpeg_create_compress, which already reports
    // problems through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space set above and would overwrite quality and
    // progression, so those two come afterwards.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // The image is flat, so one row serves for all scanlines.
    std::vector<uint8_t> row(size_t(width) * 3, grey);
    // The library advances next_scanline itself with each row written.
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    // Flushes the remaining data and the end marker, so it must come before fclose; the library
    // does not close the file.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return path;
}

} // namespace

TEST(ImageIo, DecodesEveryPngFlavour) {
    // 2x2 images; the first pixel is checked exactly, the rest must decode without error.
    const PngSpec specs[] = {
        {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, {100, 0, 0, 0}, {}, {}, {25700, 25700, 25700, 65535}, false},
        {"gray1", PNG_COLOR_TYPE_GRAY, 1, false, {0x80, 0x00}, {}, {}, {65535, 65535, 65535, 65535}, false},
        {"gray-alpha",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         false,
         {10, 20, 0, 0, 0, 0, 0, 0},
         {},
         {},
         {2570, 2570, 2570, 5140},
         true},
        {"rgb16",
         PNG_COLOR_TYPE_RGB,
         16,
         false,
         {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {},
         {},
         {0x1234, 0x5678, 0x9abc, 65535},
         false},
        {"rgba8",
         PNG_COLOR_TYPE_RGBA,
         8,
         false,
         std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {},
         {},
         {257, 514, 771, 1028},
         true},
        {"palette-trns",
         PNG_COLOR_TYPE_PALETTE,
         8,
         false,
         {1, 0, 0, 1},
         {{0, 0, 0}, {255, 128, 0}},
         {255, 64},
         {65535, 32896, 0, 16448},
         true},
        {"palette-4bit",
         PNG_COLOR_TYPE_PALETTE,
         4,
         false,
         {0x10, 0x00},
         {{0, 0, 0}, {9, 8, 7}},
         {},
         {2313, 2056, 1799, 65535},
         false},
        {"interlaced-rgba",
         PNG_COLOR_TYPE_RGBA,
         8,
         true,
         std::vector<uint8_t>{9, 8, 7, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {},
         {},
         {2313, 2056, 1799, 1542},
         true},
    };
    // Some expected values traced: gray 100 gives 100 * 257 = 25700; the byte 0x80 at one bit
    // starts with a set bit, so white; 0x10 at four bits starts with palette index 1; index 1 with
    // tRNS 64 gives alpha 64 * 257 = 16448. 16-bit samples are stored high byte first and pass
    // unchanged.
    for (const PngSpec &spec : specs) {
        SCOPED_TRACE(spec.name);
        PngSpec s = spec;
        auto r = ImageReader::openFile(writePng(s, 2, 2));
        EXPECT_EQ(r->width(), 2);
        EXPECT_EQ(r->height(), 2);
        EXPECT_EQ(r->hasAlpha(), spec.alpha);
        auto px = readAll(*r);
        // Only the first four samples, the top left pixel, are compared.
        EXPECT_EQ(std::vector<uint16_t>(px.begin(), px.begin() + 4), spec.expect);
    }
}

TEST(ImageIo, GrayTransparencyKeyBecomesAlpha) {
    // For gray images tRNS names one gray value that is fully transparent.
    const std::string path = (fs::temp_directory_path() / "engine-io-gray-trns.png").string();
    FILE *f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_16 transparent{};
    transparent.gray = 5;
    // A gray image has no palette entries to list, so the alpha array is null with count 0 and the
    // key travels in the colour struct.
    png_set_tRNS(png, info, nullptr, 0, &transparent);
    png_write_info(png, info);
    uint8_t row[2] = {0, 5};
    png_write_row(png, row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);

    auto r = ImageReader::openFile(path);
    EXPECT_TRUE(r->hasAlpha());
    auto px = readAll(*r);
    // Index 3 is the alpha of the first pixel (gray 0, opaque) and index 7 that of the second
    // (gray 5, the key).
    EXPECT_EQ(px[3], 65535);
    EXPECT_EQ(px[7], 0);
}

TEST(ImageIo, DecodesJpegAndWebp) {
    // JPEG: a flat grey square stays grey (within the codec's rounding).
    const std::string jpegPath = writeFlatJpeg("engine-io.jpg", 16, 8, 128, false);
    auto jpeg = ImageReader::openFile(jpegPath);
    EXPECT_EQ(jpeg->width(), 16);
    EXPECT_EQ(jpeg->height(), 8);
    EXPECT_FALSE(jpeg->hasAlpha());
    // The counter runs through R, G, B and A, and every fourth sample is alpha. The tolerance of
    // 257 is one 8-bit step around 128 * 257 = 32896.
    for (size_t i = 0; auto v : readAll(*jpeg))
        EXPECT_NEAR(v, (i++ % 4 == 3) ? 65535 : 128 * 257, 257);

    // WebP, lossless with alpha: exact.
    std::vector<uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    uint8_t *out = nullptr;
    // The 8 is the row stride: 2 pixels of 4 bytes. No pixel is fully transparent, which matters
    // because libwebp may alter the colour under zero alpha even in lossless mode.
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), 2, 2, 8, &out);
    ASSERT_GT(size, 0u);
    // The bytes are copied into a string here, so the encoder's buffer can be freed on the next
    // line.
    const std::string webpPath = tempFile("engine-io.webp", std::string(reinterpret_cast<char *>(out), size));
    WebPFree(out);
    auto webp = ImageReader::openFile(webpPath);
    EXPECT_TRUE(webp->hasAlpha());
    auto px = readAll(*webp);
    for (size_t i = 0; i < rgba.size(); ++i)
        EXPECT_EQ(px[i], rgba[i] * 257);

    // A truncated JPEG is an error, not a grey image.
    const std::string jpegBytes = fileBytes(jpegPath);
    // A JPEG ends with a two-byte end marker; dropping 40 bytes removes it and part of what comes
    // before.
    const std::string cutPath = tempFile("engine-io-cut.jpg", jpegBytes.substr(0, jpegBytes.size() - 40));
    // The error may come from opening or from reading the rows, and either is accepted.
    EXPECT_THROW(
        {
            auto cut = ImageReader::openFile(cutPath);
            std::vector<uint16_t> rows(size_t(16) * 8 * 4);
            cut->readRows(rows.data(), 8);
        },
        EngineError);
}

TEST(ImageIo, RejectsDamagedFiles) {
    PngSpec spec{"damaged", PNG_COLOR_TYPE_RGB, 8, false, std::vector<uint8_t>(3 * 64 * 64, 77), {}, {}, {},
                 false};
    // One intact file is the source of all the PNG cases, so each differs from a readable image
    // only by its damage.
    const std::string good = fileBytes(writePng(spec, 64, 64));
    struct Case {
        const char *name;
        // A std::string, because the contents include zero bytes. The WebP case passes its length
        // of 16 explicitly for the same reason: RIFF, four size bytes, then WEBP and VP8 with its
        // space.
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello, this is not an image"},
        {"png header only", good.substr(0, 40)},
        {"png cut in the data", good.substr(0, good.size() - 30)},
        {"png with a broken checksum",
         [&] {
             std::string b = good;
             // Offset 24 is the 8-byte signature, 4 bytes of chunk length, 4 of chunk type, 4 of
             // width and 4 of height.
             b[24] ^= 0x55; // IHDR's bit depth: the checksum no longer fits
             return b;
         }()},
        {"webp header only", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempFile(std::string("engine-io-") + c.name, c.bytes);
        // openFile() may already refuse, in which case the buffer is never sized. Otherwise
        // readRows() has to throw.
        EXPECT_THROW(
            {
                auto r = ImageReader::openFile(path);
                std::vector<uint16_t> rows(size_t(r->width()) * r->height() * 4);
                r->readRows(rows.data(), r->height());
            },
            EngineError);
    }
    // A file that cannot be opened gives the same exception type as a damaged one.
    EXPECT_THROW(ImageReader::openFile("/nonexistent/engine.png"), EngineError);
}

TEST(ImageIo, WritesPngRowByRow) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        const int ch = alpha ? 4 : 3;
        const std::string path = (fs::temp_directory_path() / "engine-io-out.png").string();
        {
            // The inner block destroys the writer before the file is read back.
            PngWriter writer(path, 3, 2, alpha, 2);
            std::vector<uint8_t> row(3 * ch);
            for (int y = 0; y < 2; ++y) {
                // The largest value is 100 + 11 = 111 with alpha, so nothing wraps and each sample
                // can be predicted from its position.
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = uint8_t(y * 100 + i);
                writer.writeRow(row.data());
            }
            writer.finish();
        }
        auto r = ImageReader::openFile(path);
        EXPECT_EQ(r->hasAlpha(), alpha);
        auto px = readAll(*r);
        // The reader steps by 4 samples per pixel and the written row by ch. Without alpha, x = 2,
        // y = 1, c = 0 was written as 100 + 6 = 106 and must be read as 27242.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < ch; ++c)
                    EXPECT_EQ(px[(size_t(y) * 3 + x) * 4 + c], (y * 100 + x * ch + c) * 257);
    }
    // The constructor itself throws, before any row is given.
    EXPECT_THROW(PngWriter("/nonexistent/folder/out.png", 2, 2, false, 2), EngineError);
}

TEST(ImageIo, WritesLargePngsInCompressedSegmentsWhateverTheThreads) {
    // Wide enough rows that the image is written in two batches of many segments, each one
    // compressed on its own; the file decodes to the same pixels and has the same bytes on one
    // thread as on several.
    const int w = 3000, h = 1000;
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        const int ch = alpha ? 4 : 3;
        // A repeatable pattern that is not a simple repeat from row to row, so swapped or shifted
        // segments show up. For y = 2, i = 3 it is 14 + 39 + 9 + 4 = 66.
        auto value = [&](int y, size_t i) {
            return uint8_t((y * 7 + i * 13 + (i * i) % 251 + y * y % 17) & 0xff);
        };
        // Called twice with the same pixels and settings, so the thread count is the only thing
        // that differs between the two files.
        auto write = [&](const std::string &path) {
            PngWriter writer(path, w, h, alpha, 2);
            std::vector<uint8_t> row(size_t(w) * ch);
            for (int y = 0; y < h; ++y) {
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = value(y, i);
                writer.writeRow(row.data());
            }
            writer.finish();
        };
        const fs::path dir = fs::temp_directory_path();
        const std::string many = (dir / "engine-io-segments.png").string();
        const std::string one = (dir / "engine-io-segments-1.png").string();
        write(many);
        // The setting is global to the tests that follow in this process, so it is saved here and
        // restored after the single-threaded write.
        const int threads = omp_get_max_threads();
        omp_set_num_threads(1);
        write(one);
        omp_set_num_threads(threads);
        auto bytes = [](const std::string &path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of both files.
        EXPECT_TRUE(bytes(many) == bytes(one));
        auto r = ImageReader::openFile(many);
        ASSERT_EQ(r->width(), w);
        ASSERT_EQ(r->height(), h);
        const std::vector<uint16_t> px = readAll(*r);
        // Mismatches are counted and checked once; an expectation per sample would run millions of
        // times and could flood the log.
        size_t wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < ch; ++c)
                    wrong += px[(size_t(y) * w + x) * 4 + c] != value(y, size_t(x) * ch + c) * 257;
        EXPECT_EQ(wrong, 0u);
        fs::remove(many);
        fs::remove(one);
    }
}

TEST(ImageIo, PngWriterFailsOnMissingRowsExtraRowsAndAFullDisk) {
    const std::string path = (fs::temp_directory_path() / "engine-io-rows.png").string();
    std::vector<uint8_t> row(4 * 3, 9);
    {
        PngWriter writer(path, 4, 3, false, 2);
        writer.writeRow(row.data());
        // One of three rows was given, so finish() has to refuse.
        EXPECT_THROW(writer.finish(), EngineError);
    }
    {
        PngWriter writer(path, 4, 1, false, 2);
        writer.writeRow(row.data());
        // The image has a single row, so the second one is refused at writeRow() and does not wait
        // for finish().
        EXPECT_THROW(writer.writeRow(row.data()), EngineError);
    }
    // Does nothing if the writer has left no file.
    fs::remove(path);
    // Written to a device that is always full: an error, never a file reported as written.
    if (fs::exists("/dev/full")) {
        // Writes to /dev/full fail with "no space left". Depending on buffering this can surface
        // at a row or only in finish(), so the whole life of the writer is inside the expectation.
        EXPECT_THROW(
            {
                PngWriter writer("/dev/full", 600, 400, false, 2);
                std::vector<uint8_t> wide(600 * 3, 1);
                for (int y = 0; y < 400; ++y)
                    writer.writeRow(wide.data());
                writer.finish();
            },
            EngineError);
    }
}

TEST(ImageIo, WholeImageDecodersKeepToTheirBudget) {
    const fs::path spill = fs::temp_directory_path() / ("engine-io-spill-" + std::to_string(getpid()));
    fs::create_directories(spill);
    DecodeOptions tight;
    // With a budget of 0, any image that must be decoded whole is over the limit.
    tight.wholeImageBudget = 0;
    // A folder of its own, so the check after the loop can tell whether anything was left in it.
    tight.spillDir = spill.string();

    // Interlaced PNG: decoded pass by pass into a temporary file, the same pixels as in memory and
    // as the same image stored without interlacing. Sizes where some passes are empty.
    for (auto [w, h] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{3, 9}}) {
        // In Adam7 the second pass starts at column 4, so it is empty for widths 1 and 3; a 1x1
        // image has pixels in the first pass only.
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        PngSpec spec{"spill", PNG_COLOR_TYPE_RGBA, 16, false, {}, {}, {}, {}, true};
        // 16-bit RGBA takes 8 bytes per pixel.
        spec.bytes.resize(size_t(w) * h * 8);
        for (size_t i = 0; i < spec.bytes.size(); ++i)
            spec.bytes[i] = uint8_t(i * 2654435761u >> 13);
        auto plain = ImageReader::openFile(writePng(spec, w, h));
        // Must be read before the next writePng(): the name in the spec is unchanged, so the
        // interlaced file overwrites this one.
        const std::vector<uint16_t> expected = readAll(*plain);
        spec.interlaced = true;
        const std::string interlaced = writePng(spec, w, h);
        // Opened with the default options, in contrast to the tight ones below.
        auto inMemory = ImageReader::openFile(interlaced);
        EXPECT_EQ(readAll(*inMemory), expected);
        auto spilled = ImageReader::openFile(interlaced, tight);
        EXPECT_EQ(readAll(*spilled), expected);
        // The same zero budget with a folder that does not exist. The failure proves that the
        // decoder really goes through the spill folder and did not quietly stay in memory.
        DecodeOptions nowhere = tight;
        nowhere.spillDir = (spill / "missing").string();
        EXPECT_THROW(ImageReader::openFile(interlaced, nowhere), EngineError) << "the file was not used";
    }
    EXPECT_TRUE(fs::is_empty(spill)) << "the temporary file has no name";
    fs::remove_all(spill);

    // Progressive JPEG and WebP cannot be decoded in pieces: above the budget they are refused
    // with the reason; a baseline JPEG streams and is not limited.
    auto jpeg = [](bool progressive) {
        // Two names, because both files must exist at once when the cases run.
        return writeFlatJpeg(progressive ? "engine-io-prog.jpg" : "engine-io-base.jpg", 64, 48, 90,
                             progressive);
    };
    uint8_t *webpBytes = nullptr;
    const std::vector<uint8_t> rgba(16 * 16 * 4, 200);
    const size_t webpSize = WebPEncodeLosslessRGBA(rgba.data(), 16, 16, 16 * 4, &webpBytes);
    ASSERT_GT(webpSize, 0u);
    const std::string webp =
        tempFile("engine-io-budget.webp", std::string(reinterpret_cast<char *>(webpBytes), webpSize));
    WebPFree(webpBytes);
    struct Case {
        std::string path;
        const char *refusal; // nullptr: decodes within any budget
    } cases[] = {
        {jpeg(true), "progressive JPEG 64x48 is too large: decoding it whole needs 1 MB, more than the 0 MB"},
        {webp, "WebP image 16x16 is too large"},
        {jpeg(false), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Shows first that the file decodes with the default options, so a refusal below can only
        // come from the budget.
        auto normal = ImageReader::openFile(c.path);
        EXPECT_EQ(readAll(*normal).size(), size_t(normal->width()) * normal->height() * 4);
        if (!c.refusal) {
            auto small = ImageReader::openFile(c.path, tight);
            EXPECT_EQ(readAll(*small).size(), size_t(normal->width()) * normal->height() * 4);
            continue;
        }
        // Written as try and catch because the message has to be checked as well as the type. The
        // refusal must come from openFile(), before any row is asked for.
        try {
            ImageReader::openFile(c.path, tight);
            // Reached only when nothing was thrown; ADD_FAILURE records the failure and goes on.
            ADD_FAILURE() << "not refused";
        } catch (const EngineError &e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
}
