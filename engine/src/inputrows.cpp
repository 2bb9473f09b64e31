// SPDX-License-Identifier: GPL-3.0-or-later
#include "inputrows.h"

#include <algorithm>
#include <cstring>

namespace corvane::engine {

// Gives repeated access to rows of a reader that delivers each row once. need() brings in rows y0
// up to but not including y1, and copy() then takes pixels from them. With a file, every row read
// so far stays stored; without one, only a sliding window is held, so y0 must not move back.
void InputRows::need(int y0, int y1) {
    if (m_file) {
        while (m_stored < y1) {
            // Rows go to the file in pieces of about 16 MB.
            const int count =
                std::min<int>(y1 - m_stored, std::max<size_t>(1, (size_t(16) << 20) / rowBytes()));
            m_chunk.resize(size_t(count) * m_rowValues);
            m_reader.readRows(m_chunk.data(), count);
            m_file->write(m_chunk.data(), size_t(count) * rowBytes(),
                          int64_t(m_stored) * int64_t(rowBytes()));
            m_stored += count;
        }
        m_chunk = {};
        m_y0 = y0;
        m_y1 = y1;
        return;
    }
    // With rows 0 to 39 held, need(30, 70) drops 30 rows, moves the other 10 to the front and
    // reads 30 more behind them.
    if (y0 > m_y0) {
        const int drop = std::min(y0, m_y1) - m_y0;
        m_window.erase(m_window.begin(), m_window.begin() + ptrdiff_t(size_t(drop) * m_rowValues));
        m_y0 += drop;
        if (m_y0 < y0) { // cannot happen with margins of at most a band, but keep rows in order
            std::vector<uint16_t> skip(size_t(y0 - m_y1) * m_rowValues);
            m_reader.readRows(skip.data(), y0 - m_y1);
            m_y0 = m_y1 = y0;
        }
    }
    if (y1 > m_y1) {
        m_window.resize(size_t(y1 - m_y0) * m_rowValues);
        m_reader.readRows(m_window.data() + size_t(m_y1 - m_y0) * m_rowValues, y1 - m_y1);
        m_y1 = y1;
    }
}

// Row y must lie in the range last passed to need(); nothing checks it here. x1 is exclusive.
void InputRows::copy(int y, int x0, int x1, uint16_t *out) const {
    const size_t values = size_t(x1 - x0) * 4;
    if (m_file)
        m_file->read(out, values * sizeof(uint16_t),
                     (int64_t(y) * m_width + x0) * int64_t(4 * sizeof(uint16_t)));
    else
        std::memcpy(out, m_window.data() + size_t(y - m_y0) * m_rowValues + size_t(x0) * 4,
                    values * sizeof(uint16_t));
}

} // namespace corvane::engine
