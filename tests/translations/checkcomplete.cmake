# SPDX-License-Identifier: GPL-3.0-or-later
# Runs lupdate over the app's sources into copies of the shipped .ts files and fails when a
# copy has a text without its translation.
string(REPLACE " " ";" ts_files "${TS_FILES}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(failed "")
foreach(ts IN LISTS ts_files)
    get_filename_component(name "${ts}" NAME)
    file(COPY "${ts}" DESTINATION "${WORK_DIR}")
    execute_process(
        COMMAND "${LUPDATE}" -locations none -no-obsolete "@${SOURCES_LIST}" -ts "${WORK_DIR}/${name}"
        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "lupdate failed on ${name}: ${errors}")
    endif()
    file(READ "${WORK_DIR}/${name}" content)
    string(REGEX MATCHALL "<source>[^<]*</source>[ \n\t]*(<comment>[^<]*</comment>[ \n\t]*)?(<extracomment>[^<]*</extracomment>[ \n\t]*)?<translation type=\"unfinished\"" unfinished "${content}")
    list(LENGTH unfinished count)
    if(count GREATER 0)
        string(APPEND failed "${name}: ${count} text(s) without a translation:\n${unfinished}\n")
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "${failed}Run `cmake --build build --target update_translations` and translate them.")
endif()
message(STATUS "Every text is translated in ${ts_files}")
