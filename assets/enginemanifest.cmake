# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the engine manifest: one line per shipped engine file, "<asset name>\t<bytes>\t<sha256>".
# The app compares it with what it installed, so an updated engine or model replaces the old
# one without the app reading the files themselves.
# cmake -DASSET_DIR=<folder> -DENTRIES=<name,name,...> -DOUTPUT=<file> -P enginemanifest.cmake
string(REPLACE "," ";" entries "${ENTRIES}")
set(lines "")
foreach(entry IN LISTS entries)
    file(SIZE "${ASSET_DIR}/${entry}" size)
    file(SHA256 "${ASSET_DIR}/${entry}" hash)
    string(APPEND lines "${entry}\t${size}\t${hash}\n")
endforeach()
file(WRITE "${OUTPUT}" "${lines}")
