# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds (two jobs) the app's and the engine's fuzz targets with clang.
function(build_fuzz source binary)
    if(NOT EXISTS ${binary}/build.ninja)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -S ${source} -B ${binary} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
                -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_CXX_COMPILER=${CLANGXX} ${ARGN}
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "configuring the fuzz build in ${binary} failed")
        endif()
    endif()
endfunction()

build_fuzz(${SOURCE_DIR}/app/fuzz ${BINARY_DIR}/fuzz-app)
build_fuzz(${SOURCE_DIR}/engine ${BINARY_DIR}/fuzz-engine -DCORVANE_ENGINE_FUZZ=ON)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR}/fuzz-app -j 2 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "building the app's fuzz targets failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR}/fuzz-engine -j 2 --target fuzz_image fuzz_model fuzz_calibration
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "building the engine's fuzz targets failed")
endif()
