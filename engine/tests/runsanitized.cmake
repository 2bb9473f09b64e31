# SPDX-License-Identifier: GPL-3.0-or-later
# Configures, builds (two jobs) and runs the engine's tests with AddressSanitizer and UBSan.
if(NOT EXISTS ${BINARY_DIR}/build.ninja)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja -DCMAKE_BUILD_TYPE=Debug
            -DCMAKE_CXX_FLAGS=-O1 -DCORVANE_ENGINE_SANITIZE=ON
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configuring the sanitizer build failed")
    endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} -j 2 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "building the sanitizer build failed")
endif()
set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=0")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1")
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --output-on-failure -L cpu
    WORKING_DIRECTORY ${BINARY_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "sanitized engine tests failed")
endif()
