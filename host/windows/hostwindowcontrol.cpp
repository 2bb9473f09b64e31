// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostwindowcontrol.h"

#include "embedding.h"

#include <dwmapi.h>

#include <algorithm>
#include <utility>

namespace {

// The frame's hit-test code for the edges a resize moves; 0 for none or an impossible pair.
WPARAM HitTestForEdges(unsigned edges) {
    // The whole mask is compared, so opposite edges or three at once match no case and give 0,
    // which StartResize takes as a refusal.
    switch (edges) {
    case windowEdgeTop:
        return HTTOP;
    case windowEdgeLeft:
        return HTLEFT;
    case windowEdgeRight:
        return HTRIGHT;
    case windowEdgeBottom:
        return HTBOTTOM;
    case windowEdgeTop | windowEdgeLeft:
        return HTTOPLEFT;
    case windowEdgeTop | windowEdgeRight:
        return HTTOPRIGHT;
    case windowEdgeBottom | windowEdgeLeft:
        return HTBOTTOMLEFT;
    case windowEdgeBottom | windowEdgeRight:
        return HTBOTTOMRIGHT;
    default:
        return 0;
    }
}

// The system's press on the frame at the pointer: it runs its own move or size loop from there,
// with snapping, and ends it when the button is released.
bool PressFrame(HWND window, WPARAM hitTest) {
    // The message is posted, not sent: the caller gets its answer before the system's loop starts,
    // and true means only that the press was queued.
    POINT cursor{};
    GetCursorPos(&cursor);
    // The view took the mouse with the press that led here; the system's loop needs it.
    ReleaseCapture();
    // This message carries screen coordinates, which is what GetCursorPos gives. Each is packed
    // into 16 bits and read back as signed, so -100 on a monitor left of the primary one survives.
    return PostMessageW(window, WM_NCLBUTTONDOWN, hitTest, MAKELPARAM(cursor.x, cursor.y)) != 0;
}

// The last parameter is the address of the vector that Displays passes in. The primary monitor
// goes to the front, the others follow in the order the system lists them. Returning TRUE keeps
// the enumeration going even when one monitor gives no information; that one is left out.
BOOL CALLBACK AddDisplay(HMONITOR monitor, HDC, LPRECT, LPARAM displays) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        auto &list = *reinterpret_cast<std::vector<DisplayRects> *>(displays);
        const DisplayRects display{info.rcMonitor, info.rcWork};
        if (info.dwFlags & MONITORINFOF_PRIMARY) {
            list.insert(list.begin(), display);
        } else {
            list.push_back(display);
        }
    }
    return TRUE;
}

// Right and bottom lie just outside the rectangle, so no 1 is added: -8 to 1288 is 1296 wide.
Size RectSize(const RECT &rect) {
    return {static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)};
}

} // namespace

HostWindowControl::HostWindowControl(ToolkitEmbedding &embedding) : m_embedding(embedding) {}

// Only the handle is kept, so the view may be destroyed later; TopLevel checks it again on each
// call.
void HostWindowControl::SetView(HWND view) {
    m_view = view;
}

// Null while there is no view, after it was destroyed, and while it has not been placed in another
// window, since it is then its own root. The methods that act on the window do nothing in these
// cases.
HWND HostWindowControl::TopLevel() const {
    if (!m_view || !IsWindow(m_view)) {
        return nullptr;
    }
    HWND root = GetAncestor(m_view, GA_ROOT);
    return root != m_view ? root : nullptr;
}

// Physical pixels per logical one for the monitor the window is on or nearest to: 96 gives 1.0,
// 144 gives 1.5.
double HostWindowControl::Scale(HWND window) const {
    return m_embedding.GetDpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)) / 96.0;
}

// Turns a logical client size into the physical outer size that SetWindowPos and the minimum
// tracking size expect.
Size HostWindowControl::OuterSize(HWND window, Size logical) const {
    const double scale = Scale(window);
    Size outer{ScaleToDpi(logical.width, scale), ScaleToDpi(logical.height, scale)};
    // Without the title bar the window is all client area; with it, the system's frame is added,
    // whatever the window's state.
    if (!m_titleBarHidden) {
        // Starting from an empty rectangle, the adjusted one is the frame alone: {-8, -31, 8, 8}
        // would add 16 to the width and 39 to the height.
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                                 static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)),
                                 GetDpiForWindow(window));
        outer.width += RectSize(frame).width;
        outer.height += RectSize(frame).height;
    }
    return outer;
}

// Needs the view inside its top-level window; before that it returns without setting the flag. The
// flag must be set before the SetWindowPos below, because the WM_NCCALCSIZE that call causes is
// answered according to it.
void HostWindowControl::HideTitleBar() {
    HWND window = TopLevel();
    if (!window) {
        return;
    }
    m_titleBarHidden = true;
    // A sliver of the system's frame inside the window keeps its shadow.
    const MARGINS margins{0, 0, 1, 0};
    DwmExtendFrameIntoClientArea(window, &margins);
    // The system asks for the client area again (WM_NCCALCSIZE), which is now the whole window.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER |
                     SWP_NOACTIVATE);
}

void HostWindowControl::Minimize() {
    if (HWND window = TopLevel()) {
        ShowWindow(window, SW_MINIMIZE);
    }
}

void HostWindowControl::Maximize() {
    if (HWND window = TopLevel()) {
        ShowWindow(window, SW_MAXIMIZE);
    }
}

void HostWindowControl::Restore() {
    if (HWND window = TopLevel()) {
        ShowWindow(window, SW_RESTORE);
    }
}

bool HostWindowControl::IsMaximized() const {
    HWND window = TopLevel();
    return window && IsZoomed(window);
}

bool HostWindowControl::IsMinimized() const {
    HWND window = TopLevel();
    return window && IsIconic(window);
}

void HostWindowControl::Show() {
    HWND window = TopLevel();
    if (!window) {
        return;
    }
    // SW_SHOW alone would leave a minimised window minimised.
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}

// Keyboard focus goes to the view, not to the top-level window around it.
void HostWindowControl::Focus() {
    if (HWND window = TopLevel()) {
        SetForegroundWindow(window);
        SetFocus(m_view);
    }
}

// Takes the path of the system's own close command, which arrives as WM_CLOSE. Being posted, it is
// handled only after the caller has returned to the message loop.
void HostWindowControl::Close() {
    if (HWND window = TopLevel()) {
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

void HostWindowControl::Resize(Size logical) {
    HWND window = TopLevel();
    if (!window) {
        return;
    }
    const Size outer = OuterSize(window, logical);
    SetWindowPos(window, nullptr, 0, 0, outer.width, outer.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The minimum is kept even without a window, for WM_GETMINMAXINFO to apply later. A maximised or
// minimised window is not resized here.
void HostWindowControl::SetMinimumSize(Size logical) {
    m_minimum = logical;
    HWND window = TopLevel();
    if (!window || IsZoomed(window) || IsIconic(window)) {
        return;
    }
    const Size minimum = OuterSize(window, logical);
    const Size current = FrameSize();
    // Only a side that is too small grows: 900x500 with a minimum of 800x600 becomes 900x600.
    if (current.width < minimum.width || current.height < minimum.height) {
        SetWindowPos(window, nullptr, 0, 0, std::max(minimum.width, current.width),
                     std::max(minimum.height, current.height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void HostWindowControl::SetBackground(COLORREF colour) {
    m_background = colour;
    if (HWND window = TopLevel()) {
        // TRUE asks for the background to be erased, which brings the WM_ERASEBKGND that paints
        // the new colour.
        InvalidateRect(window, nullptr, TRUE);
    }
}

std::vector<DisplayRects> HostWindowControl::Displays() const {
    std::vector<DisplayRects> displays;
    // The callback runs before this call returns, so handing it the address of a local vector is
    // valid.
    EnumDisplayMonitors(nullptr, nullptr, AddDisplay, reinterpret_cast<LPARAM>(&displays));
    return displays;
}

POINT HostWindowControl::Pointer() const {
    POINT cursor{};
    GetCursorPos(&cursor);
    return cursor;
}

// Physical pixels with the frame included; 0x0 without a top-level window.
Size HostWindowControl::FrameSize() const {
    RECT outer{};
    if (HWND window = TopLevel()) {
        GetWindowRect(window, &outer);
    }
    return RectSize(outer);
}

void HostWindowControl::Move(POINT topLeft) {
    if (HWND window = TopLevel()) {
        SetWindowPos(window, nullptr, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The message names the caption itself, so this works with the title bar hidden too.
bool HostWindowControl::StartMove() {
    HWND window = TopLevel();
    return window && PressFrame(window, HTCAPTION);
}

bool HostWindowControl::StartResize(unsigned edges) {
    HWND window = TopLevel();
    const WPARAM hitTest = HitTestForEdges(edges);
    if (!window || hitTest == 0 || IsZoomed(window)) {
        return false;
    }
    return PressFrame(window, hitTest);
}

// Replaces the earlier listener; an empty function ends the notifications.
void HostWindowControl::SetStateListener(std::function<void()> listener) {
    m_stateListener = std::move(listener);
}

// No value leaves the message to the caller's further handling; a value is the message's result.
std::optional<LRESULT> HostWindowControl::HandleTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                                LPARAM lparam) {
    switch (message) {
    case WM_NCCALCSIZE:
        // With a zero wparam, lparam points to a plain RECT instead of NCCALCSIZE_PARAMS, so the
        // cast below would not hold.
        if (!m_titleBarHidden || !wparam) {
            return std::nullopt;
        }
        if (IsZoomed(window)) {
            // A maximised window reaches past its monitor by the frame it no longer shows: its
            // client area stays on the monitor's work area.
            auto *sizes = reinterpret_cast<NCCALCSIZE_PARAMS *>(lparam);
            MONITORINFO info{};
            info.cbSize = sizeof(info);
            if (GetMonitorInfoW(MonitorFromRect(&sizes->rgrc[0], MONITOR_DEFAULTTONEAREST), &info)) {
                RECT onMonitor{};
                // A proposed -8,-8 to 1928,1048 on a work area of 0,0 to 1920,1040 is cut to that
                // work area. Without any overlap the proposal stays as it is.
                if (IntersectRect(&onMonitor, &sizes->rgrc[0], &info.rcWork)) {
                    sizes->rgrc[0] = onMonitor;
                }
            }
        }
        // Otherwise the proposed window rectangle is the client area as it is.
        return 0;
    case WM_GETMINMAXINFO: {
        if (!m_minimum) {
            return std::nullopt;
        }
        auto *info = reinterpret_cast<MINMAXINFO *>(lparam);
        // Worked out afresh each time, so the minimum follows the scale of the monitor the window
        // is on now.
        const Size outer = OuterSize(window, *m_minimum);
        info->ptMinTrackSize.x = outer.width;
        info->ptMinTrackSize.y = outer.height;
        return 0;
    }
    case WM_ERASEBKGND: {
        if (!m_background) {
            return std::nullopt;
        }
        RECT client{};
        GetClientRect(window, &client);
        HBRUSH brush = CreateSolidBrush(*m_background);
        FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
        // A brush is made for each erase and has to be freed each time, or GDI objects would pile
        // up.
        DeleteObject(brush);
        // Nonzero tells the system that the background has been erased.
        return 1;
    }
    case WM_SIZE:
        // The host resizes its content on this message too: only watched here.
        if ((wparam == SIZE_RESTORED || wparam == SIZE_MINIMIZED || wparam == SIZE_MAXIMIZED) &&
            wparam != m_lastSizeState) {
            // A drag sends many WM_SIZE messages with the same state, and only a change reaches
            // the listener. The state is stored before the call, so a WM_SIZE caused by the
            // listener itself is compared with the new one.
            m_lastSizeState = wparam;
            if (m_stateListener) {
                m_stateListener();
            }
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}
