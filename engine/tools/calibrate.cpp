// SPDX-License-Identifier: GPL-3.0-or-later
// Measures a model's int8 ranges on the generated calibration pictures and writes them beside
// the model (scripts/calibrate-int8.sh runs it for the shipped models).
//   corvane-calibrate model.param model.bin out.int8 [--side N] [--coverage C] [--pictures DIR]
// --pictures also writes the pictures as PNG files into DIR, to look at.
#include "errors.h"
#include "imageio.h"
#include "int8/calibration.h"
#include "int8/calibrationimages.h"
#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace corvane::engine;

namespace {

// Reads the whole of text as one number: strtod leaves end at the first character it did not use,
// so "abc" fails because nothing was read and "12x" because something is left over. main catches
// the exception and exits with 1.
double number(const char *text, const char *what) {
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0')
        throw EngineError(std::string("invalid ") + what + ": " + text);
    return value;
}

// Turns interleaved RGB bytes into three consecutive colour planes. In a 2x1 picture a plane holds
// 2 values, so the green of pixel 1 goes from rgb[4] to planar[3].
CalibrationImage planar(const CalibrationPicture &picture) {
    // As the engine reads an 8-bit file: 16 bits (v * 257), then to 0..1.
    CalibrationImage image{picture.width, picture.height, {}};
    const size_t plane = size_t(picture.width) * picture.height;
    image.planar.resize(plane * 3);
    // Full scale comes out as 1: 255 * 257 is 65535, and 0 stays 0.
    for (size_t p = 0; p < plane; ++p)
        for (int c = 0; c < 3; ++c)
            image.planar[c * plane + p] = float(picture.rgb[p * 3 + c] * 257) * (1.f / 65535.f);
    return image;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: corvane-calibrate model.param model.bin out.int8 [--side N] [--coverage C] "
                     "[--pictures DIR]\n");
        return 2;
    }
    try {
        int side = 128;
        CalibrationOptions options;
        std::string picturesDir;
        // The first three arguments are positional, so options start at 4. Each takes a value,
        // which the check below ensures exists before argv[++i] steps onto it.
        for (int i = 4; i < argc; ++i) {
            const std::string option = argv[i];
            if (i + 1 >= argc)
                throw EngineError("missing value after " + option);
            if (option == "--side")
                side = int(number(argv[++i], "side"));
            else if (option == "--coverage")
                options.coverage = number(argv[++i], "coverage");
            else if (option == "--pictures")
                picturesDir = argv[++i];
            else
                throw EngineError("unknown option " + option);
        }
        if (side < 16 || side > 1024)
            throw EngineError("side must be 16 to 1024");
        // Written as a negated range so that NaN, which strtod accepts as "nan", is refused too:
        // every comparison with it is false.
        if (!(options.coverage > 0.9 && options.coverage <= 1.0))
            throw EngineError("coverage must be above 0.9 and at most 1");
        const Model model = loadModelFiles(argv[1], argv[2]);
        std::vector<CalibrationImage> images;
        for (const CalibrationPicture &picture : calibrationPictures(side)) {
            images.push_back(planar(picture));
            if (picturesDir.empty())
                continue;
            PngWriter writer(picturesDir + "/" + picture.name + ".png", picture.width, picture.height, false,
                             6);
            // Rows go out from the top; row y starts y * width * 3 bytes in, so row 2 of a picture
            // 128 wide starts at 768.
            for (int y = 0; y < picture.height; ++y)
                writer.writeRow(picture.rgb.data() + size_t(y) * picture.width * 3);
            writer.finish();
        }
        // The text is complete before the output file is opened and truncated, so a failed
        // calibration leaves an earlier file as it was.
        const std::string text = formatCalibration(calibrate(model, images, options));
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes what is still buffered, so the check below sees a failed last write as
        // well as a failed open.
        out.close();
        if (!out)
            throw EngineError(std::string("cannot write ") + argv[3]);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
