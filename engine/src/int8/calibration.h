// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The activation ranges int8 runs are quantised with: how large each blob of a model gets in
// fp32 on a fixed set of calibration images, written once into a small text file beside the
// model's files (`<model>.int8`). The file names the weights it was measured with, so that
// ranges of other weights are never used.

#include "model.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::engine {

struct Int8Calibration {
    std::string weights; // weightsDigest() of the model measured
    // Blob name -> the range each of its channels is quantised over.
    std::map<std::string, std::vector<float>> ranges;
    bool operator==(const Int8Calibration &) const = default;
};

// A digest of every weight and bias of the model, as the engine reads them.
std::string weightsDigest(const Model &model);

// The file's text, one line per blob, in name order: the same ranges give the same bytes.
std::string formatCalibration(const Int8Calibration &calibration);
// Reads the text. Throws EngineError on anything malformed; outside bytes are hostile.
Int8Calibration parseCalibration(std::string_view text);
// Reads a calibration file of at most a few megabytes and checks that it was measured with
// this model's weights. Throws EngineError naming the file.
Int8Calibration loadCalibrationFile(const std::string &path, const Model &model);

// One calibration image: planar RGB floats in 0..1, [3][height][width].
struct CalibrationImage {
    int width = 0, height = 0;
    std::vector<float> planar;
};

// The share of each channel's values (by magnitude) its range covers; the rest saturate. Of
// the shares tried (all, and all but 1 in 1000, 10 000 or 100 000), none is best on every
// picture and model; this one gives photo-4x the best worst picture (docs/benchmarks.md).
struct CalibrationOptions {
    double coverage = 0.99999; // 1: the largest magnitude seen
};

// Runs the model in fp32 over the images and records the range of each channel of each blob.
// The same model and images give the same ranges.
Int8Calibration calibrate(const Model &model, const std::vector<CalibrationImage> &images,
                          const CalibrationOptions &options = {});

} // namespace corvane::engine
