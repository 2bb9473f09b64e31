// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

class ToolkitEmbedding;

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

// One logical length at a monitor's DPI, in physical pixels (truncated toward zero).
int ScaleToDpi(int logical, double scale);

// A top-level window: class registration, DPI-scaled creation, the title bar's theme, one child
// content window and the message handling that keeps that child covering the client area.
class Win32Window {
public:
    // The embedding is asked for the DPI of the monitor the window opens on.
    explicit Win32Window(ToolkitEmbedding &embedding);
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden: the origin and the outer size are logical pixels, scaled to the
    // DPI of the monitor nearest the origin. False when the window or its content could not be
    // created.
    bool Open(const wchar_t *title, Point origin, Size size);
    // Shows the window in its normal state; whether it was visible before.
    bool ShowNormal();
    // When set, the window's destruction ends the message loop with code 0.
    void SetCloseQuits(bool quits);
    // Makes `content` the window's only child, covering the client area, with the focus.
    void AttachContent(HWND content);
    // Dark or light title bar after the user's app mode; unchanged when the mode is unknown.
    static void ApplyTitleBarTheme(HWND window);
    // Ends what Open created; the class goes once no window object is left.
    void Teardown();

    HWND GetHandle() const { return m_window; }
    HWND GetContent() const { return m_content; }

    // The fixed name of the host's window class.
    static const wchar_t *ClassName();
    // The number of window objects in existence.
    static int LiveWindowCount();

protected:
    virtual LRESULT OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Runs once the native window exists; false fails Open.
    virtual bool OnCreate();
    virtual void OnTeardown();

    ToolkitEmbedding &Embedding() const { return m_embedding; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    ToolkitEmbedding &m_embedding;
    HWND m_window = nullptr;
    HWND m_content = nullptr;
    bool m_closeQuits = false;
};

// How the title bar's theme reaches the desktop window manager; tests put a recorder here,
// since Wine accepts the attribute without acting on it.
using WindowAttributeSetter = HRESULT (*)(HWND window, DWORD attribute, const void *value, DWORD size);
void SetWindowAttributeSetter(WindowAttributeSetter setter);
