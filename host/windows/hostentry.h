// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "embedding.h"

// The main window as the program opens it.
inline constexpr const wchar_t *mainWindowTitle = L"Corvane Image Upscaler";
inline constexpr int mainWindowX = 10;
inline constexpr int mainWindowY = 10;
inline constexpr int mainWindowWidth = 1280;
inline constexpr int mainWindowHeight = 720;

// Opens a console window and sends standard output and error there; for diagnostics when the
// program runs under a debugger without a console of its own.
void OpenDebugConsole(ToolkitEmbedding &embedding);

// The whole program over the given toolkit: console, COM, the main window, the message loop.
// The exit code: 0 after the loop, 1 when the main window or its view cannot be created.
int RunHost(ToolkitEmbedding &embedding);
