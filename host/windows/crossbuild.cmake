# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows host (host/windows), cross-built with MinGW-w64 inside this build tree over the
# stand-in toolkit, and its tests run under Wine on a virtual display. Qt for Windows does not
# exist here, so the program built here cannot start the app; on Windows the same project is
# built with Qt (see the README).
if(WIN32)
    # On Windows the host is built natively, over Qt, with the app's libraries.
    set(CORVANE_HOST_EMBEDDING qt CACHE STRING "The toolkit embedding the Windows host is built with")
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/windows-host)
    return()
endif()

find_program(CORVANE_MINGW_CXX x86_64-w64-mingw32-g++)
if(CORVANE_MINGW_CXX)
    set(windows_host_default ON)
else()
    set(windows_host_default OFF)
endif()
option(CORVANE_WINDOWS_HOST "Cross-build the Windows host with MinGW-w64 and test it under Wine"
    ${windows_host_default})

if(CORVANE_WINDOWS_HOST)
    include(ExternalProject)
    # The build machine's Qt headers, to compile (not link) the Qt embedding against.
    get_target_property(qt_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
    find_path(CORVANE_QT_HEADERS_FOR_CHECK QtCore/qglobal.h HINTS ${qt_core_includes} NO_DEFAULT_PATH)
    set(windows_host_dir ${CMAKE_BINARY_DIR}/windows-host)
    set(windows_host_args
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DCORVANE_ASSETS_DIR=${CMAKE_SOURCE_DIR}/assets
        -DCORVANE_HOST_EMBEDDING=test
        -DCORVANE_QT_HEADERS_FOR_CHECK=${CORVANE_QT_HEADERS_FOR_CHECK})
    foreach(language C CXX)
        if(CMAKE_${language}_COMPILER_LAUNCHER)
            list(APPEND windows_host_args
                -DCMAKE_${language}_COMPILER_LAUNCHER=${CMAKE_${language}_COMPILER_LAUNCHER})
        endif()
    endforeach()
    ExternalProject_Add(corvane_windows_host
        SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
        BINARY_DIR ${windows_host_dir}
        CMAKE_ARGS ${windows_host_args}
        # The inner build knows its own sources; let it decide what changed.
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${windows_host_dir}/CorvaneImageUpscaler.exe)

    find_program(CORVANE_WINE wine)
    find_program(CORVANE_XVFB_RUN xvfb-run)
    if(CORVANE_WINE AND CORVANE_XVFB_RUN)
        # One throwaway prefix per test run, made first; the tests share it one at a time.
        set(wine_prefix ${windows_host_dir}/wineprefix)
        set(wine_test sh ${CMAKE_CURRENT_LIST_DIR}/wine-test.sh)
        add_test(NAME wine_host_prefix COMMAND ${wine_test} --init ${wine_prefix})
        set_tests_properties(wine_host_prefix PROPERTIES
            FIXTURES_SETUP wine_prefix RESOURCE_LOCK wine_prefix LABELS wine TIMEOUT 300)
        add_test(NAME wine_host_prefix_removal COMMAND ${wine_test} --remove ${wine_prefix})
        set_tests_properties(wine_host_prefix_removal PROPERTIES
            FIXTURES_CLEANUP wine_prefix RESOURCE_LOCK wine_prefix LABELS wine)
        foreach(test textutils window entry program)
            set(arguments)
            if(test STREQUAL "textutils")
                # The program checks that it receives exactly these two.
                set(arguments a "b c")
            endif()
            add_test(NAME wine_host_${test}
                COMMAND ${wine_test} ${wine_prefix} host_${test}_test.exe ${arguments}
                WORKING_DIRECTORY ${windows_host_dir})
            set_tests_properties(wine_host_${test} PROPERTIES
                FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix LABELS wine TIMEOUT 180)
        endforeach()
    else()
        message(STATUS "Windows host: Wine or xvfb-run missing, its tests are not run")
    endif()
endif()
