// SPDX-License-Identifier: GPL-3.0-or-later
#include "errors.h"
#include "imageio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane::engine {

// Keeps data in a temporary file that has no name left in its folder, so the system frees it once
// the descriptor is closed, even after a crash. The constructor opens it, and write() and read()
// then move whole blocks at explicit offsets, without sharing a file position. Failures are thrown
// as EngineError.
TempFile::TempFile(const std::string &dir) {
    std::string folder = dir;
    if (folder.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        folder = tmp && *tmp ? tmp : "/tmp";
    }
#ifdef O_TMPFILE
    m_fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (m_fd < 0) { // file systems without unnamed files: a unique name, removed at once
        // mkostemp replaces the X characters in place, so the same string then names the file to
        // unlink.
        std::string name = folder + "/.corvane-engine-XXXXXX";
        m_fd = mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0)
            unlink(name.c_str());
    }
    if (m_fd < 0)
        throw EngineError("cannot create a temporary file in " + folder + ": " + std::strerror(errno));
}

TempFile::~TempFile() {
    if (m_fd >= 0)
        close(m_fd);
}

void TempFile::write(const void *data, size_t bytes, int64_t offset) {
    const char *p = static_cast<const char *>(data);
    while (bytes > 0) {
        // May write less than asked: if 4 of 10 bytes at offset 100 are written, the next round
        // writes 6 at 104.
        const ssize_t n = pwrite(m_fd, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero sets no errno and would loop forever, so it counts as an error too.
        if (n <= 0)
            throw EngineError(std::string("cannot write a temporary file: ") +
                              (n < 0 ? std::strerror(errno) : "no space left"));
        p += n;
        bytes -= size_t(n);
        offset += n;
    }
}

void TempFile::read(void *data, size_t bytes, int64_t offset) const {
    char *p = static_cast<char *>(data);
    while (bytes > 0) {
        const ssize_t n = pread(m_fd, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file came before all bytes were read.
        if (n <= 0)
            throw EngineError(std::string("cannot read a temporary file: ") +
                              (n < 0 ? std::strerror(errno) : "it is shorter than written"));
        p += n;
        bytes -= size_t(n);
        offset += n;
    }
}

// Growing adds bytes that read as zero; shrinking drops the data past the new end.
void TempFile::resize(int64_t bytes) {
    if (ftruncate(m_fd, off_t(bytes)) != 0)
        throw EngineError(std::string("cannot size a temporary file: ") + std::strerror(errno));
}
} // namespace corvane::engine
