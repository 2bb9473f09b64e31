#include "cli.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Fresh memory costs a page fault per 4 KB page on first touch, and on virtual machines each
// fault is slow: loading a model and running a first tile spent a fifth of their time there.
// glibc's malloc asks for huge pages (one fault per 2 MB) when its hugetlb tunable is set, but
// it reads tunables only at start-up, so the engine restarts itself once with the tunable set.
// The user's own tunables are kept; when the restart fails, the engine simply goes on.
void restartWithHugePages(char **argv) {
    constexpr const char *kTunable = "glibc.malloc.hugetlb";
    const char *current = std::getenv("GLIBC_TUNABLES");
    if (current && std::strstr(current, kTunable))
        return;
    std::string value = current && *current ? std::string(current) + ":" : std::string();
    value += std::string(kTunable) + "=1";
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
}

} // namespace

int main(int argc, char **argv) {
#if defined(__linux__) && defined(__GLIBC__)
    restartWithHugePages(argv);
#endif
    return corvane::engine::runCommandLine(argc, argv);
}
