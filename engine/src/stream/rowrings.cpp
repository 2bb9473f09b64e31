// SPDX-License-Identifier: GPL-3.0-or-later
#include "stream/rowrings.h"

#include "errors.h"

#include <algorithm>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace corvane::engine {

namespace {

// Gives the blobs of a streamed run the memory their rows live in. place() first tries map(),
// which cuts one memory file into page-rounded rings and maps each of them twice, back to back; if
// that fails or is not wanted, plainBuffers() cuts up one aligned allocation instead. Both read
// cap and rowBytes, so these must be set beforehand, and write base and ring. The memory belongs
// to the RowRings object, so the blobs' pointers hold only while it lives.
size_t pageBytes() {
#if defined(__linux__)
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(page) : 4096;
#else
    return 4096;
#endif
}

} // namespace

RowRings::~RowRings() {
#if defined(__linux__)
    for (const auto &[area, bytes] : m_areas)
        munmap(area, bytes);
    if (m_fd >= 0)
        close(m_fd);
#endif
}

size_t RowRings::ringBytes(const BlobRows &blob) {
    const size_t page = pageBytes();
    // Rounded up because mappings and file offsets go by whole pages: 5 rows of 1000 bytes take
    // 8192 bytes with 4096-byte pages. The ring need not be a multiple of a row, since row() wraps
    // by bytes.
    return (size_t(blob.cap) * blob.rowBytes + page - 1) / page * page;
}

size_t RowRings::place(std::vector<BlobRows> &blobs, bool rings) {
    m_rings = rings && map(blobs);
    if (!m_rings)
        return plainBuffers(blobs);
    size_t total = 0;
    for (const BlobRows &blob : blobs)
        total += blob.ring;
    return total;
}

bool RowRings::map(std::vector<BlobRows> &blobs) {
#if defined(__linux__)
    size_t total = 0;
    for (const BlobRows &blob : blobs)
        total += ringBytes(blob);
    m_fd = memfd_create("corvane-engine-rows", MFD_CLOEXEC);
    if (m_fd < 0 || ftruncate(m_fd, off_t(std::max<size_t>(total, 1))) != 0)
        return false;
    size_t offset = 0;
    for (BlobRows &blob : blobs) {
        const size_t bytes = ringBytes(blob);
        if (bytes == 0)
            continue;
        // Reserves addresses for both halves first, so that MAP_FIXED below replaces only this
        // area.
        void *area = mmap(nullptr, 2 * bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            return false;
        // Recorded before the halves are mapped, so the destructor also unmaps an area whose
        // mapping failed.
        m_areas.push_back({static_cast<char *>(area), 2 * bytes});
        for (char *half : {static_cast<char *>(area), static_cast<char *>(area) + bytes})
            if (mmap(half, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m_fd, off_t(offset)) ==
                MAP_FAILED)
                return false;
        blob.base = static_cast<char *>(area);
        blob.ring = bytes;
        offset += bytes;
    }
    return true;
#else
    (void)blobs;
    return false;
#endif
}

size_t RowRings::plainBuffers(std::vector<BlobRows> &blobs) {
    size_t total = 0;
    std::vector<size_t> offsets(blobs.size());
    for (size_t b = 0; b < blobs.size(); ++b) {
        offsets[b] = total;
        total += (size_t(blobs[b].cap) * blobs[b].rowBytes + 63) / 64 * 64;
    }
    // aligned_alloc wants a multiple of the alignment, which the rounded sizes add up to.
    m_plain.reset(static_cast<char *>(std::aligned_alloc(64, std::max<size_t>(total, 64))));
    if (!m_plain)
        throw EngineError("out of memory");
    for (size_t b = 0; b < blobs.size(); ++b) {
        blobs[b].base = m_plain.get() + offsets[b];
        // A map() that failed partway may have left a ring size here, and row() would wrap by it.
        blobs[b].ring = 0;
    }
    return total;
}

} // namespace corvane::engine
