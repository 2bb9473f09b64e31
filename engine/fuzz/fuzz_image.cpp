// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile image files: every decoder, row by row, as the engine reads them.
#include "errors.h"
#include "imageio.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try {
        // Odd-sized inputs take the paths meant for images above the memory budget.
        corvane::engine::DecodeOptions options;
        if (size % 2)
            options.wholeImageBudget = 0;
        auto reader = corvane::engine::ImageReader::openMemory(data, size, options);
        std::vector<uint16_t> row(size_t(reader->width()) * 4);
        for (int y = 0; y < reader->height(); ++y)
            reader->readRows(row.data(), 1);
    } catch (const corvane::engine::EngineError &) {
    }
    return 0;
}
