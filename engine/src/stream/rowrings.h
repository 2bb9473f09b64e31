// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a streamed run's rows live: each blob's rows in a ring mapped twice in a row, so rows
// that wrap around the ring's end continue in the second mapping, any run of up to a ring's
// rows is one dense tensor, and nothing moves when old rows are dropped. Moving the rows kept
// after each band to a plain buffer's start copied as much as a third of what the layers write
// (bands of 4 rows, where a 3x3 convolution's input keeps 2) and took a tenth of a streamed run.
// Where the system cannot map memory this way, the blobs get plain buffers instead.

#include "stream/schedule.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace corvane::engine {

class RowRings {
public:
    RowRings() = default;
    RowRings(const RowRings &) = delete;
    RowRings &operator=(const RowRings &) = delete;
    ~RowRings();

    // The ring a blob's most rows take, in whole pages.
    static size_t ringBytes(const BlobRows &blob);

    // Gives every blob its buffer, sized by a dry run of the schedule: rings when rings is set
    // and the system allows them, otherwise plain buffers. Returns the bytes taken.
    size_t place(std::vector<BlobRows> &blobs, bool rings);
    // True when the blobs' rows are in rings.
    bool rings() const { return m_rings; }

private:
    // False when the system cannot map memory this way.
    bool map(std::vector<BlobRows> &blobs);
    size_t plainBuffers(std::vector<BlobRows> &blobs);

    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    int m_fd = -1;
    std::vector<std::pair<char *, size_t>> m_areas;
    std::unique_ptr<char, Free> m_plain;
    bool m_rings = false;
};

} // namespace corvane::engine
