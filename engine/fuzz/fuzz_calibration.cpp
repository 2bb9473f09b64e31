// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile int8 range files: whatever parses writes back to text that parses to the same ranges.
#include "errors.h"
#include "int8/calibration.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace corvane::engine;
    Int8Calibration calibration;
    try {
        calibration = parseCalibration(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const EngineError &) {
        return 0;
    }
    if (!(parseCalibration(formatCalibration(calibration)) == calibration))
        std::abort();
    return 0;
}
