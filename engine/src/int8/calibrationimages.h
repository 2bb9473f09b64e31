// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The images int8 ranges are measured on: made here, deterministically and with integer
// arithmetic only (every machine makes the same bytes), so nothing is fetched or shipped.
// Twelve kinds of picture a user enlarges: photo-like textures, a landscape, line art, flat
// graphics, gradients, dark and bright pictures, saturated colours, fine patterns, text-like
// marks, cel-shaded regions with outlines, and a noisy mixture.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::engine {

struct CalibrationPicture {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 8-bit RGB, row by row
};

std::vector<CalibrationPicture> calibrationPictures(int side);

} // namespace corvane::engine
