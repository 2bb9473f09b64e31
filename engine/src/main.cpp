// SPDX-License-Identifier: GPL-3.0-or-later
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
// OpenMP's threads likewise read their wait policy at start-up. By default they spin for a few
// milliseconds while they wait for each other, and on a machine whose cores are busy with
// other work a spinning thread takes the time slice the thread it waits for needs: a streamed
// run executes thousands of small steps, each ending in such a wait, and ran four times slower
// on a loaded two-core machine than with passive waiting. Purely passive waiting costs a
// wake-up at the start of every step instead: a thread asleep comes back only after the step
// is partly done. A short spin (3000 rounds, some tens of microseconds) catches the next step
// of a streamed run: 1500 x 300 with photo-4x, bf16, paired runs on two idle cores took 0.81 to
// 0.87 of the passive time, and 1.07 to 1.14 times the passive time with another program
// keeping one of the two cores busy. With more threads than cores, libgomp does not spin.
// The user's own settings are kept; when the restart fails, the engine simply goes on.
void restartWithSettings(char **argv) {
    bool restart = false;
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT") &&
        setenv("OMP_WAIT_POLICY", "passive", 1) == 0 && setenv("GOMP_SPINCOUNT", "3000", 1) == 0)
        restart = true;
    constexpr const char *kTunable = "glibc.malloc.hugetlb";
    const char *current = std::getenv("GLIBC_TUNABLES");
    if (!current || !std::strstr(current, kTunable)) {
        std::string value = current && *current ? std::string(current) + ":" : std::string();
        value += std::string(kTunable) + "=1";
        if (setenv("GLIBC_TUNABLES", value.c_str(), 1) == 0)
            restart = true;
    }
    if (restart)
        execv("/proc/self/exe", argv);
}

} // namespace

int main(int argc, char **argv) {
#if defined(__linux__) && defined(__GLIBC__)
    restartWithSettings(argv);
#endif
    return corvane::engine::runCommandLine(argc, argv);
}
