// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/exif.h"

#include "imaging/orientation.h"

#include <cstdint>
#include <cstring>

namespace Exif {

namespace {

constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t exifDirectoryTag = 0x8769;
constexpr std::uint16_t pixelXDimensionTag = 0xA002;
constexpr std::uint16_t pixelYDimensionTag = 0xA003;
constexpr std::uint16_t longType = 4;
// An entry is a 2-byte tag, a 2-byte type, a 4-byte count and a 4-byte value or offset, hence the
// offsets 2, 4 and 8 used below. The 64-bit type keeps count times size from overflowing.
constexpr std::uint64_t entrySize = 12;

// Reads within [0, length) only; every offset is a 64-bit value checked before use.
class Reader {
public:
    // Borrows the bytes without copying, so they must outlive the reader.
    Reader(const unsigned char *data, std::size_t length) : m_data(data), m_length(length) {}

    // Has to hold before little or read32(4) is used: it proves that the 8-byte header is there
    // and names its byte order.
    bool valid() const {
        return m_length >= 8 &&
               (std::memcmp(m_data, "II*\0", 4) == 0 || std::memcmp(m_data, "MM\0*", 4) == 0);
    }
    // Written as a subtraction because at + size could wrap around. With 20 bytes, 4 at offset 16
    // fit, but 4 at offset 18 do not, as only 2 remain.
    bool fits(std::uint64_t at, std::uint64_t size) const { return at <= m_length && size <= m_length - at; }
    // Does no range check; callers ask fits first. The bytes 01 12 read as 0x0112 in big-endian
    // data and as 0x1201 in little-endian data.
    std::uint16_t read16(std::uint64_t at) const {
        const unsigned char *p = m_data + at;
        return little() ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
    }
    std::uint32_t read32(std::uint64_t at) const {
        const unsigned char *p = m_data + at;
        return little() ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                              std::uint32_t(p[3]) << 24
                        : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                              std::uint32_t(p[3]);
    }
    bool little() const { return m_data[0] == 'I'; }

    // The entries of the directory at the offset, when they all lie inside the data.
    bool directoryAt(std::uint64_t directory, std::uint64_t &entries, std::uint64_t &count) const {
        // An offset below 8 would point into the header. This also turns away 0, which
        // withPixelSize passes when it found no Exif directory.
        if (directory < 8 || !fits(directory, 2)) {
            return false;
        }
        count = read16(directory);
        entries = directory + 2;
        return fits(entries, count * entrySize);
    }

    // The first directory's offset and entry count; false when they do not lie inside the data.
    bool firstDirectory(std::uint64_t &directory, std::uint64_t &count) const {
        if (!valid()) {
            return false;
        }
        directory = read32(4);
        if (directory < 8 || !fits(directory, 2)) {
            return false;
        }
        // Only the count field is known to be inside the data here. Callers check the entries
        // themselves: orientation one by one, the other two all at once.
        count = read16(directory);
        return true;
    }

private:
    const unsigned char *m_data;
    std::size_t m_length;
};

} // namespace

// Gives 1 for null, unreadable or truncated data and when there is no orientation entry, so
// callers need no error case.
int orientation(const unsigned char *data, std::size_t length) {
    if (!data) {
        return 1;
    }
    const Reader reader(data, length);
    std::uint64_t directory = 0;
    std::uint64_t count = 0;
    if (!reader.firstDirectory(directory, count)) {
        return 1;
    }
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t entry = directory + 2 + index * entrySize;
        // A directory cut short ends the search, but entries before the cut have already been
        // considered.
        if (!reader.fits(entry, entrySize)) {
            break;
        }
        if (reader.read16(entry) == orientationTag) {
            // A SHORT value sits in the first two bytes of the entry's value field.
            return Orientation::normalized(reader.read16(entry + 8));
        }
    }
    return 1;
}

// Has three outcomes: empty when the directory is unreadable, the input unchanged when it has no
// orientation entry, otherwise a copy of the same size with the first such entry taken out.
QByteArray withoutOrientation(const QByteArray &exif) {
    const Reader reader(reinterpret_cast<const unsigned char *>(exif.constData()), std::size_t(exif.size()));
    std::uint64_t directory = 0;
    std::uint64_t count = 0;
    if (!reader.firstDirectory(directory, count)) {
        return {};
    }
    const std::uint64_t entries = directory + 2;
    if (!reader.fits(entries, count * entrySize)) {
        return {};
    }
    // The directory ends with the 4-byte offset of the next one, when the data holds it.
    const std::uint64_t entriesEnd = entries + count * entrySize;
    const std::uint64_t end = reader.fits(entriesEnd, 4) ? entriesEnd + 4 : std::uint64_t(exif.size());
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t entry = entries + index * entrySize;
        if (reader.read16(entry) != orientationTag) {
            continue;
        }
        // With the directory at 8 and 3 entries, entries start at 10 and end is 50. Removing the
        // second, at 22, moves the 16 bytes from 34 down to 22, clears 38 to 49 and sets the count
        // to 2. Offsets stored elsewhere stay right because nothing past end moves.
        QByteArray result = exif;
        auto *bytes = reinterpret_cast<unsigned char *>(result.data());
        // Close the gap; the 12 bytes this frees at the end stay unused.
        std::memmove(bytes + entry, bytes + entry + entrySize, std::size_t(end - entry - entrySize));
        std::memset(bytes + end - entrySize, 0, std::size_t(entrySize));
        const auto left = std::uint16_t(count - 1);
        // The count goes back in the data's own byte order. Left as it was, it would make readers
        // take the next directory's offset and the cleared bytes for an entry.
        bytes[directory] = reader.little() ? std::uint8_t(left) : std::uint8_t(left >> 8);
        bytes[directory + 1] = reader.little() ? std::uint8_t(left >> 8) : std::uint8_t(left);
        return result;
    }
    return exif;
}

namespace {

void write16(unsigned char *p, std::uint16_t value, bool little) {
    p[little ? 0 : 1] = std::uint8_t(value);
    p[little ? 1 : 0] = std::uint8_t(value >> 8);
}

// Byte i holds bits 8i to 8i + 7 and goes to position i in little-endian data, 3 - i in big-endian
// data.
void write32(unsigned char *p, std::uint32_t value, bool little) {
    for (int i = 0; i < 4; ++i) {
        p[little ? i : 3 - i] = std::uint8_t(value >> (8 * i));
    }
}

} // namespace

// Changes existing size entries only and never adds one, so the length stays the same. Data
// without a readable Exif directory comes back as it was.
QByteArray withPixelSize(const QByteArray &exif, std::uint32_t width, std::uint32_t height) {
    const Reader reader(reinterpret_cast<const unsigned char *>(exif.constData()), std::size_t(exif.size()));
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    if (!reader.firstDirectory(first, count)) {
        return exif;
    }
    std::uint64_t entries = 0;
    if (!reader.directoryAt(first, entries, count)) {
        return exif;
    }
    std::uint64_t exifDirectory = 0;
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t entry = entries + index * entrySize;
        if (reader.read16(entry) == exifDirectoryTag) {
            // The search goes on after a match, so with duplicate entries the last one decides.
            exifDirectory = reader.read32(entry + 8);
        }
    }
    // From here on, entries and count describe the Exif directory, no longer the first one.
    if (!reader.directoryAt(exifDirectory, entries, count)) {
        return exif;
    }
    QByteArray result = exif;
    auto *bytes = reinterpret_cast<unsigned char *>(result.data());
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t entry = entries + index * entrySize;
        const std::uint16_t tag = reader.read16(entry);
        if (tag != pixelXDimensionTag && tag != pixelYDimensionTag) {
            continue;
        }
        // One LONG fits in the entry's own value field, whatever type the entry had.
        write16(bytes + entry + 2, longType, reader.little());
        write32(bytes + entry + 4, 1, reader.little());
        // A width of 6000 is 0x1770, stored as 70 17 00 00 in little-endian data and 00 00 17 70
        // in big-endian data.
        write32(bytes + entry + 8, tag == pixelXDimensionTag ? width : height, reader.little());
    }
    return result;
}

} // namespace Exif
