// SPDX-License-Identifier: GPL-3.0-or-later
#include "int8/calibration.h"

#include "errors.h"
#include "executor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace corvane::engine {

namespace {

// Measures how large a model's activations get, and writes and reads the result as text.
// calibrate() runs the images through an Executor whose observer counts each blob's values into
// histograms by channel, and rangeOf() turns each histogram into one range. formatCalibration()
// and parseCalibration() share one line format, so a change to either needs the other.
// loadCalibrationFile() reads and parses a file, then compares its digest with the model's.
constexpr const char *kHeader = "corvane-int8-calibration 1";
constexpr size_t kMaxFileBytes = size_t(4) << 20;
constexpr size_t kMaxNameBytes = 1024;

// Magnitudes counted in bins of 2^(1/16): the float's exponent and the top four bits of its
// mantissa, from 2^-24 (everything below counts as 0) to 2^40 (and above). Integer only, so
// every machine counts alike.
constexpr int kMantissaBits = 4;
constexpr int kLowestExponent = 127 - 24, kHighestExponent = 127 + 40;
constexpr int kBins = (kHighestExponent - kLowestExponent + 1) << kMantissaBits;

// Without the sign bit, the shift by 19 leaves exponent and four mantissa bits as one number that
// grows with the magnitude. For 1.0f that is 127 * 16 = 2032, less 103 * 16 = 1648, so bin 384.
// The clamp puts zero in bin 0, and infinities and NaN, whose exponent bits are all set, in the
// last bin.
int binOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const int bin = int((bits & 0x7fffffffu) >> (23 - kMantissaBits)) - (kLowestExponent << kMantissaBits);
    return std::clamp(bin, 0, kBins - 1);
}

// Where a bin ends (the next one's first magnitude): ranges are rounded up to these steps, so
// that the tiny differences between fp32 runs on different CPUs rarely change a range (and
// the file holds short numbers).
float binTop(int bin) {
    // Undoes the shift of binOf() for bin + 1: bin 384 gives 2033 << 19, which is 1.0625f, just
    // above the values counted there. The last bin, 1039, gives 2^41, still finite.
    const uint32_t bits = uint32_t(bin + 1 + (kLowestExponent << kMantissaBits)) << (23 - kMantissaBits);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The magnitudes of one blob's values, channel by channel.
struct Histograms {
    int channels = 0;
    std::vector<uint32_t> counts; // [channel][bin]
    std::vector<uint64_t> totals;
};

float rangeOf(const uint32_t *counts, uint64_t total, double coverage) {
    // The bin where the values above it make up less than the uncovered share.
    const double allowed = std::max(0.0, 1.0 - coverage) * double(total);
    double above = 0;
    // Counts from the largest bin down. With a million values and coverage 0.99999 about 10 may
    // lie above the range, so the bin of the 11th largest sets it. Bin 0 is left out, so a channel
    // of zeros falls through to a range of 0.
    for (int bin = kBins - 1; bin > 0; --bin) {
        above += double(counts[bin]);
        if (above > allowed)
            return binTop(bin);
    }
    return 0.f;
}

uint64_t fnv1a(uint64_t hash, const void *data, size_t bytes) {
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

[[noreturn]] void malformed(size_t line, const std::string &what) {
    throw EngineError("int8 calibration, line " + std::to_string(line) + ": " + what);
}

} // namespace

std::string weightsDigest(const Model &model) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const Layer &layer : model.layers) {
        // The sizes go in ahead of the data, so that a value moved from the end of the weights to
        // the start of the bias still changes the digest.
        const uint64_t sizes[2] = {layer.weights.size(), layer.bias.size()};
        hash = fnv1a(hash, sizes, sizeof sizes);
        hash = fnv1a(hash, layer.weights.data(), layer.weights.size() * sizeof(float));
        hash = fnv1a(hash, layer.bias.data(), layer.bias.size() * sizeof(float));
    }
    char text[32];
    std::snprintf(text, sizeof text, "fnv1a64:%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string formatCalibration(const Int8Calibration &calibration) {
    std::string text = std::string(kHeader) + "\nweights " + calibration.weights + "\n";
    char number[32];
    for (const auto &[name, ranges] : calibration.ranges) {
        text += "range " + name;
        for (float range : ranges) {
            // Nine significant digits bring any float back exactly through parseCalibration(). The
            // name must hold no whitespace, as the parser ends it at the first blank.
            std::snprintf(number, sizeof number, " %.9g", double(range));
            text += number;
        }
        text += "\n";
    }
    return text;
}

Int8Calibration parseCalibration(std::string_view text) {
    if (text.size() > kMaxFileBytes)
        throw EngineError("int8 calibration is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    Int8Calibration calibration;
    size_t lineNumber = 0;
    bool header = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // A last line without its newline is refused, since a text cut short there could hold a
        // number that lost digits and still parses.
        if (end == std::string_view::npos)
            malformed(lineNumber + 1, "the last line has no end");
        const std::string line(text.substr(0, end));
        text.remove_prefix(end + 1);
        ++lineNumber;
        if (!header) {
            if (line != kHeader)
                malformed(lineNumber, "not an int8 calibration of this engine");
            header = true;
            continue;
        }
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "weights") {
            if (!calibration.weights.empty() || rest.empty() || rest.size() > 64 ||
                rest.find(' ') != std::string::npos)
                malformed(lineNumber, "bad weights line");
            calibration.weights = rest;
        } else if (key == "range") {
            std::istringstream fields(rest);
            std::string name, number;
            if (!(fields >> name) || name.size() > kMaxNameBytes)
                malformed(lineNumber, "bad range line");
            std::vector<float> ranges;
            while (fields >> number) {
                char *numberEnd = nullptr;
                // strtod() sets errno on overflow but does not clear it, so it is reset for each
                // number. The end pointer catches trailing junk such as 1.5x, isfinite() the inf
                // and nan that strtod() accepts, and the upper bound keeps the cast to float in
                // range.
                errno = 0;
                const double value = std::strtod(number.c_str(), &numberEnd);
                if (*numberEnd != '\0' || errno != 0 || !std::isfinite(value) || value < 0 ||
                    value > double(std::numeric_limits<float>::max()))
                    malformed(lineNumber, "bad range for " + name);
                ranges.push_back(float(value));
            }
            if (ranges.empty())
                malformed(lineNumber, "no ranges for " + name);
            if (!calibration.ranges.emplace(name, std::move(ranges)).second)
                malformed(lineNumber, "second ranges for " + name);
        } else {
            malformed(lineNumber, "unknown entry " + key.substr(0, 64));
        }
    }
    if (!header)
        throw EngineError("int8 calibration is empty");
    if (calibration.weights.empty())
        throw EngineError("int8 calibration does not name its weights");
    return calibration;
}

Int8Calibration loadCalibrationFile(const std::string &path, const Model &model) {
    // Looked at before it is opened: opening a named pipe would wait for a writer.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw EngineError("int8 calibration not found: " + path);
    if (!S_ISREG(info.st_mode))
        throw EngineError("int8 calibration is not a file: " + path);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw EngineError("cannot read the int8 calibration " + path);
    // One byte more than the limit is asked for: a file at the limit passes, while a longer one
    // fills the buffer and fails the size check in parseCalibration().
    std::string text(kMaxFileBytes + 1, '\0');
    file.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(file.gcount()));
    // A short read sets eofbit and failbit, as any file under the limit does, so only badbit
    // counts as an error.
    if (file.bad())
        throw EngineError("cannot read the int8 calibration " + path);
    Int8Calibration calibration;
    try {
        calibration = parseCalibration(text);
    } catch (const EngineError &e) {
        throw EngineError(path + ": " + e.what());
    }
    if (calibration.weights != weightsDigest(model))
        throw EngineError("the int8 calibration " + path + " was measured with other weights");
    return calibration;
}

Int8Calibration calibrate(const Model &model, const std::vector<CalibrationImage> &images,
                          const CalibrationOptions &options) {
    Executor executor(model, Precision::F32);
    std::vector<Histograms> histograms(model.blobNames.size());
    // Receives rows [y0, y1) of one blob, channels interleaved within a pixel. The counts are
    // sized at a blob's first call and then add up over strips and images, so a range covers its
    // share of all images together.
    executor.setObserver([&](int blob, int y0, int y1, int channels, int width, const float *rows) {
        Histograms &histogram = histograms[blob];
        if (histogram.channels == 0) {
            histogram.channels = channels;
            histogram.counts.assign(size_t(channels) * kBins, 0);
            histogram.totals.assign(size_t(channels), 0);
        }
        const size_t pixels = size_t(y1 - y0) * width;
#pragma omp parallel for
        for (int c = 0; c < channels; ++c) {
            // Each iteration writes one channel's slice of counts and that channel's total, so the
            // threads need no lock.
            uint32_t *counts = histogram.counts.data() + size_t(c) * kBins;
            for (size_t p = 0; p < pixels; ++p)
                ++counts[binOf(rows[p * channels + c])];
            histogram.totals[c] += pixels;
        }
    });
    for (const CalibrationImage &image : images) {
        if (image.width < 1 || image.height < 1 ||
            image.planar.size() != size_t(3) * image.width * image.height)
            throw EngineError("calibration image of the wrong size");
        const size_t plane = size_t(image.width) * image.height;
        // Only the observer's counts matter, so the output callback does nothing. The input
        // callback packs three planes of y1 - y0 rows one after another: for rows [8, 16) at width
        // 100, plane 1 starts at 800.
        executor.runStreamed(
            image.height, image.width, 8,
            [&](int y0, int y1, float *planar) {
                for (int c = 0; c < 3; ++c)
                    std::copy_n(image.planar.data() + c * plane + size_t(y0) * image.width,
                                size_t(y1 - y0) * image.width, planar + size_t(c) * (y1 - y0) * image.width);
            },
            [](int, int, const float *) {});
    }
    Int8Calibration calibration;
    calibration.weights = weightsDigest(model);
    for (size_t blob = 0; blob < histograms.size(); ++blob) {
        const Histograms &histogram = histograms[blob];
        std::vector<float> &ranges = calibration.ranges[model.blobNames[blob]];
        for (int c = 0; c < histogram.channels; ++c)
            ranges.push_back(
                rangeOf(histogram.counts.data() + size_t(c) * kBins, histogram.totals[c], options.coverage));
        // operator[] made an entry even for a blob the observer never saw; it is removed because
        // parseCalibration() refuses a name without ranges.
        if (ranges.empty())
            calibration.ranges.erase(model.blobNames[blob]);
    }
    return calibration;
}

} // namespace corvane::engine
