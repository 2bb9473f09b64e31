# SPDX-License-Identifier: GPL-3.0-or-later
# The program over Qt: needs Qt 6 for Windows and the app's libraries, so it is built from the
# top-level project on Windows (crossbuild.cmake adds this folder there).
find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Qml Quick)
target_sources(${host_program} PRIVATE qtembedding.h qtembedding.cpp qttoolkit.cpp)
target_link_libraries(${host_program} PRIVATE Qt6::Gui Qt6::Qml Qt6::Quick corvane_shell shcore)
