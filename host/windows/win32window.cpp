// SPDX-License-Identifier: GPL-3.0-or-later
#include "win32window.h"

#include "embedding.h"

#include <dwmapi.h>

namespace {

// Implements a native top-level window whose C++ object receives its messages. Opening registers
// the shared window class if needed, scales the logical position and size, and passes the object's
// pointer through window creation, where the window procedure stores it in the native window.
// Later messages fetch that pointer and go to the virtual handler, which resizes and focuses the
// content child. Teardown can start from the object or from the window's own destruction, so it
// must stand being entered twice. The object count and the registration flag are shared by all
// windows and have no locking.
constexpr const wchar_t *windowClassName = L"CorvaneImageUpscalerWindow";
constexpr const wchar_t *personalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// Older SDK headers lack the name; the number is what the window manager reads.
constexpr DWORD useImmersiveDarkMode = 20;
constexpr int programIconId = 101;

// Counts objects, not native windows: an object that has not been opened, or was torn down, still
// keeps the class registered.
int liveWindows = 0;
bool classRegistered = false;

HRESULT SetAttributeThroughDwm(HWND window, DWORD attribute, const void *value, DWORD size) {
    return DwmSetWindowAttribute(window, attribute, value, size);
}
WindowAttributeSetter attributeSetter = SetAttributeThroughDwm;

// The flag follows the result of the registration, so after a failure the next Open tries again.
void RegisterWindowClass(WNDPROC procedure) {
    if (classRegistered) {
        return;
    }
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(programIconId));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Without a background brush the default handling does not erase the client area before
    // painting.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = windowClassName;
    classRegistered = RegisterClassW(&windowClass) != 0;
}

// Windows refuses to unregister a class while one of its windows exists. The flag then stays set,
// so a later call can try again.
void UnregisterWindowClass() {
    if (classRegistered && UnregisterClassW(windowClassName, GetModuleHandleW(nullptr))) {
        classRegistered = false;
    }
}

// Lets the frame scale with the DPI on systems that have the call; others keep an unscaled frame.
void EnableFrameDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) {
        return;
    }
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) {
        enable(window);
    }
    FreeLibrary(user32);
}

} // namespace

// For example, 15 at a scale of 1.5 is 22.5 and gives 22.
int ScaleToDpi(int logical, double scale) {
    return static_cast<int>(logical * scale);
}

void SetWindowAttributeSetter(WindowAttributeSetter setter) {
    attributeSetter = setter ? setter : SetAttributeThroughDwm;
}

Win32Window::Win32Window(ToolkitEmbedding &embedding) : m_embedding(embedding) {
    ++liveWindows;
}

Win32Window::~Win32Window() {
    // The count drops first so that Teardown sees zero for the last object and unregisters the
    // class. Virtual calls made from here reach this class's versions, as any derived part is
    // already destroyed.
    --liveWindows;
    Teardown();
}

const wchar_t *Win32Window::ClassName() {
    return windowClassName;
}

int Win32Window::LiveWindowCount() {
    return liveWindows;
}

bool Win32Window::Open(const wchar_t *title, Point origin, Size size) {
    // Opening again first ends the window of an earlier Open, so an object has at most one.
    Teardown();
    RegisterWindowClass(WindowProc);

    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is a scale of 1. At 144 DPI the scale is 1.5, and a logical width of 1280 becomes
    // 1920 pixels.
    const double scale = m_embedding.GetDpiForMonitor(monitor) / 96.0;

    // The last argument comes back in WM_NCCREATE, where m_window is set, so the handle is already
    // stored when this call returns.
    HWND window =
        CreateWindowExW(0, windowClassName, title, WS_OVERLAPPEDWINDOW, ScaleToDpi(origin.x, scale),
                        ScaleToDpi(origin.y, scale), ScaleToDpi(size.width, scale),
                        ScaleToDpi(size.height, scale), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window) {
        return false;
    }
    ApplyTitleBarTheme(window);
    return OnCreate();
}

bool Win32Window::ShowNormal() {
    return ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

void Win32Window::SetCloseQuits(bool quits) {
    m_closeQuits = quits;
}

void Win32Window::AttachContent(HWND content) {
    m_content = content;
    SetParent(content, m_window);
    RECT client{};
    GetClientRect(m_window, &client);
    MoveWindow(content, client.left, client.top, client.right - client.left, client.bottom - client.top,
               TRUE);
    SetFocus(content);
}

void Win32Window::ApplyTitleBarTheme(HWND window) {
    // The registry value is 0 for dark apps, so the flag for the window manager is its inverse.
    DWORD lightMode = 0;
    DWORD size = sizeof(lightMode);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme",
                                        RRF_RT_REG_DWORD, nullptr, &lightMode, &size);
    if (status != ERROR_SUCCESS) {
        return;
    }
    const BOOL dark = lightMode == 0 ? TRUE : FALSE;
    attributeSetter(window, useImmersiveDarkMode, &dark, sizeof(dark));
}

void Win32Window::Teardown() {
    OnTeardown();
    if (m_window) {
        // DestroyWindow sends WM_DESTROY before it returns, and its handler calls Teardown again.
        // That inner run finds m_window empty and does not destroy twice, but OnTeardown runs in
        // both, so an override must accept a repeated call.
        HWND window = m_window;
        // The destroy message empties m_window on the way.
        DestroyWindow(window);
        m_window = nullptr;
    }
    m_content = nullptr;
    if (liveWindows == 0) {
        UnregisterWindowClass();
    }
}

bool Win32Window::OnCreate() {
    return true;
}

void Win32Window::OnTeardown() {}

LRESULT Win32Window::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // Emptied before Teardown, which would otherwise call DestroyWindow on a window that is
        // already being destroyed.
        m_window = nullptr;
        Teardown();
        if (m_closeQuits) {
            PostQuitMessage(0);
        }
        return 0;
    case WM_DPICHANGED: {
        // Windows passes the rectangle that suits the new DPI, already in physical pixels, so it
        // is used without scaling. The size change then brings WM_SIZE, which refits the content.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_content) {
            RECT client{};
            GetClientRect(window, &client);
            MoveWindow(m_content, client.left, client.top, client.right - client.left,
                       client.bottom - client.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_content) {
            SetFocus(m_content);
        }
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        // Messages that arrive before WM_NCCREATE find no pointer here and get the default
        // handling.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableFrameDpiScaling(window);
        self->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Read before the slot is cleared below, so the object still receives WM_NCDESTROY itself.
    auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        // The last message of the window: later messages of a reused handle must not reach an
        // object that may be gone by then.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    if (self) {
        return self->OnMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
