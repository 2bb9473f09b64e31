# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one fuzz target for SECONDS on a copy of its seed corpus (the committed corpus stays as
# it is); a crash, a leak, a sanitizer report or running out of memory fails the test and
# leaves the input that caused it in WORK_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
file(GLOB seeds ${CORPUS}/*)
file(COPY ${seeds} DESTINATION ${WORK_DIR}/corpus)
# The screens' readers take a file: in memory they run twenty times as many inputs.
if(IS_DIRECTORY /dev/shm)
    set(ENV{TMPDIR} /dev/shm)
endif()
set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=0")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1")
execute_process(
    COMMAND ${FUZZER} ${WORK_DIR}/corpus -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=20
        -max_len=65536 -artifact_prefix=${WORK_DIR}/ -print_final_stats=1
    WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(GLOB found ${WORK_DIR}/crash-* ${WORK_DIR}/leak-* ${WORK_DIR}/oom-* ${WORK_DIR}/timeout-*)
    message(FATAL_ERROR "${FUZZER} failed (${result}); inputs: ${found}")
endif()
