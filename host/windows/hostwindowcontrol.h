// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "win32window.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

class ToolkitEmbedding;

// The edges a resize moves, as bits; the same values as the app's Qt::Edges.
enum WindowEdge : unsigned {
    windowEdgeTop = 0x1,
    windowEdgeLeft = 0x2,
    windowEdgeRight = 0x4,
    windowEdgeBottom = 0x8,
};

// One display: its whole rectangle and its work area (without the taskbar), in screen pixels.
struct DisplayRects {
    RECT monitor{};
    RECT work{};
};

// The native half of the app's window manager: what the app asks of its window, done on the
// host's top-level window, the one the user sees. The app's own view is a child of that window,
// so minimising, maximising, closing, moving and resizing it would act on the wrong window.
// The top-level window is the view's root, once the host has adopted the view; before that every
// request does nothing. Sizes are logical pixels, scaled at the DPI of the window's monitor when
// they apply; positions are screen pixels.
class HostWindowControl {
public:
    explicit HostWindowControl(ToolkitEmbedding &embedding);
    HostWindowControl(const HostWindowControl &) = delete;
    HostWindowControl &operator=(const HostWindowControl &) = delete;

    // The toolkit's view; its root window is the one acted on.
    void SetView(HWND view);
    // Null until the view sits in a window of the host's.
    HWND TopLevel() const;

    // Removes the system's title bar and frame: the whole window is the app's, which draws its
    // own title bar. The frame's styles stay, so that the system still snaps, animates and
    // shadows the window.
    void HideTitleBar();

    void Minimize();
    void Maximize();
    // The normal state, from maximised or minimised.
    void Restore();
    bool IsMaximized() const;
    bool IsMinimized() const;
    // Shows the window activated, restoring it first when minimised.
    void Show();
    void Focus();
    // Asks the window to close, as its system menu would. Posted: the caller (the app's close
    // button) returns before the host closes the window and ends the app.
    void Close();

    // The size of the window's client area, which is the whole window once the title bar is
    // hidden.
    void Resize(Size logical);
    // The smallest client area the user can size the window to; it follows the DPI of the
    // monitor the window is on. A smaller window grows to it.
    void SetMinimumSize(Size logical);
    void SetBackground(COLORREF colour);

    // For centring: the displays, the primary one first; the pointer; the window's outer size;
    // and moving the window's top-left corner there.
    std::vector<DisplayRects> Displays() const;
    POINT Pointer() const;
    Size FrameSize() const;
    void Move(POINT topLeft);

    // Hands the pointer's press to the system, which moves the window, or resizes it by the
    // given edges (one edge or a corner), as a press on the frame would. False without a window,
    // and for a resize of a maximised window or with edges that name no side or corner.
    bool StartMove();
    bool StartResize(unsigned edges);

    // Told after each change between normal, maximised and minimised, whatever caused it.
    void SetStateListener(std::function<void()> listener);

    // The top-level window's messages, before the host sees them: a value when handled here.
    std::optional<LRESULT> HandleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    double Scale(HWND window) const;
    // A logical client size as the window's outer size, at the DPI of the window's monitor.
    Size OuterSize(HWND window, Size logical) const;

    ToolkitEmbedding &m_embedding;
    HWND m_view = nullptr;
    bool m_titleBarHidden = false;
    std::optional<Size> m_minimum;
    std::optional<COLORREF> m_background;
    WPARAM m_lastSizeState = SIZE_RESTORED;
    std::function<void()> m_stateListener;
};
