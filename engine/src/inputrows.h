// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imageio.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane::engine {

// The input rows the bands read: a window of whole rows that slides down the image or, when even
// the rows one band reads would not fit the window budget (very wide images), a temporary file
// that takes each row once and hands back the part a tile reads.
class InputRows {
public:
    InputRows(ImageReader &reader, bool spill, const std::string &spillDir)
        : m_reader(reader), m_width(reader.width()), m_rowValues(size_t(reader.width()) * 4) {
        if (spill)
            m_file = std::make_unique<TempFile>(spillDir);
    }
    InputRows(const InputRows &) = delete;
    InputRows &operator=(const InputRows &) = delete;

    bool spilled() const { return bool(m_file); }
    int first() const { return m_y0; }
    int end() const { return m_y1; }

    // Makes rows [y0, y1) readable; neither bound ever moves up.
    void need(int y0, int y1);
    // Copies columns [x0, x1) of row y (one of the rows needed) to out, 4 values a pixel.
    void copy(int y, int x0, int x1, uint16_t *out) const;

private:
    size_t rowBytes() const { return m_rowValues * sizeof(uint16_t); }

    ImageReader &m_reader;
    const int m_width;
    const size_t m_rowValues;
    int m_y0 = 0, m_y1 = 0;           // the rows needed
    std::vector<uint16_t> m_window;   // in memory: rows [m_y0, m_y1)
    std::unique_ptr<TempFile> m_file; // spilled: rows [0, m_stored) in this file
    int m_stored = 0;
    std::vector<uint16_t> m_chunk;
};

} // namespace corvane::engine
