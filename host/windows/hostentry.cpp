// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostentry.h"

#include "appwindow.h"
#include "textutils.h"

#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <utility>

// RunHost prepares the console and COM, describes the app through MakeEngineProject and pumps
// messages for an AppWindow until the loop ends. The folder it passes is relative, so "data"
// yields "data\assets", "data\icudtl.dat" and "data\app.so".
EngineProject MakeEngineProject(const std::wstring &folder, std::vector<std::string> arguments) {
    EngineProject project;
    project.assetsPath = folder + L"\\assets";
    project.icuDataPath = folder + L"\\icudtl.dat";
    project.appLibraryPath = folder + L"\\app.so";
    project.entrypointArguments = std::move(arguments);
    return project;
}

void OpenDebugConsole(ToolkitEmbedding &embedding) {
    if (!AllocConsole()) {
        return;
    }
    FILE *stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) {
        _dup2(_fileno(stdout), 1);
    }
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), 2);
    }
    // The C++ streams and the engine have to follow the C streams that were just reopened.
    std::ios::sync_with_stdio();
    embedding.ResyncOutputStreams();
}

int RunHost(ToolkitEmbedding &embedding) {
    // A parent's console is preferred; a new one is opened only if attaching fails and a debugger
    // is present.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
        OpenDebugConsole(embedding);
    }
    // Failing leaves COM to whoever needs it; nothing of the host's own depends on it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    AppWindow window(embedding, MakeEngineProject(L"data", CommandLineArguments()));
    if (!window.Open(mainWindowTitle, {mainWindowX, mainWindowY}, {mainWindowWidth, mainWindowHeight})) {
        return 1;
    }
    window.SetCloseQuits(true);

    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoUninitialize();
    return 0;
}
