// SPDX-License-Identifier: GPL-3.0-or-later
// The main window over the stand-in toolkit: size and place, first frame, child content,
// messages, plug-ins, theme, destruction and the window class's lifetime; the app's window
// requests through the window manager's native half, and how closing ends the app.

#include "appwindow.h"
#include "check.h"
#include "hostentry.h"
#include "testembedding.h"

#include <windows.h>

#include <memory>

namespace {

// The single argument "x" is a marker: a test below looks for it in the project the engine was
// created with.
EngineProject Project() {
    return MakeEngineProject(L"data", {"x"});
}

// Handles what is queued; true when the quit message was among it, with its code.
bool Pump(int *quitCode = nullptr) {
    bool quit = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message belongs to no window, so it is noted instead of dispatched. The loop
        // then goes on until the queue is empty, so nothing behind it is left for the next test.
        // Without a quit message the caller's code stays as it was, which is why callers start it
        // at -1.
        if (message.message == WM_QUIT) {
            quit = true;
            if (quitCode) {
                *quitCode = static_cast<int>(message.wParam);
            }
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return quit;
}

// Keeps pumping for a while, as the message loop would: long enough for posted work to happen.
void PumpFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. A quit message that arrives here is swallowed, as the result of Pump is dropped.
    while (GetTickCount() - start < milliseconds) {
        Pump();
        Sleep(10);
    }
}

// Asks for the class under this program's module handle; the lookup succeeds only while the class
// is registered, which is what the lifetime test relies on.
bool ClassRegistered() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), Win32Window::ClassName(), &info) != 0;
}

// Opens with the program's own title, place and size. These are logical values, scaled by the
// window to the monitor's DPI.
bool Open(Win32Window &window) {
    return window.Open(mainWindowTitle, {mainWindowX, mainWindowY}, {mainWindowWidth, mainWindowHeight});
}

// One recorded request to set a window attribute; the value is kept only if it had the size of a
// BOOL.
struct AttributeCall {
    HWND window;
    DWORD attribute;
    DWORD size;
    BOOL value;
};
std::vector<AttributeCall> attributeCalls;

// Takes the place of the function that sets window attributes, so a test can see what the host
// asked for without any effect on the screen. A value of another size is recorded as -1, which is
// neither TRUE nor FALSE.
HRESULT RecordAttribute(HWND window, DWORD attribute, const void *value, DWORD size) {
    attributeCalls.push_back(
        {window, attribute, size, size == sizeof(BOOL) ? *static_cast<const BOOL *>(value) : -1});
    return S_OK;
}

// Changes the user's app mode with Wine's own reg.exe, as a user's settings tool would.
bool Reg(const std::wstring &arguments) {
    // A local, writable string, because CreateProcessW may modify the command line it is given.
    std::wstring commandLine = L"reg.exe " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, 30000);
    // Starts as a failure in case the code cannot be read. A process still running after the wait
    // reports 259 (STILL_ACTIVE), which counts as a failure too.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode == 0;
}

// The same key in two spellings: reg.exe wants the root as part of the path, the registry
// functions take it separately. Both must name one key, or the saved value would not be the one
// the tests change.
const std::wstring personalize = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t *personalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The user's own app mode, put back after the test: run on Windows itself, the test changes the
// real setting.
class SavedAppMode {
public:
    SavedAppMode() {
        DWORD size = sizeof(m_data);
        // Accepts a value of any type and keeps the type with the bytes, so the value need not be
        // a number to be put back.
        m_present = RegGetValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", RRF_RT_ANY, &m_type,
                                 m_data, &size) == ERROR_SUCCESS;
        m_size = size;
    }
    ~SavedAppMode() {
        if (m_present) {
            RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", m_type, m_data, m_size);
        } else {
            // There was no value before, so the one the test wrote is removed instead of being
            // left as a setting the user never made.
            RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
        }
    }

private:
    bool m_present = false;
    DWORD m_type = 0;
    BYTE m_data[256] = {};
    DWORD m_size = 0;
};

} // namespace

TEST_CASE(OpensHiddenAtTheScaledPlaceAndSize) {
    struct Row {
        UINT dpi;
        RECT expected;
    };
    // x, y, and the outer size, frame included.
    const Row rows[] = {
        {96, {10, 10, 10 + 1280, 10 + 720}},
        {120, {12, 12, 12 + 1600, 12 + 900}},
        {144, {15, 15, 15 + 1920, 15 + 1080}},
    };
    for (const Row &row : rows) {
        // The scale comes from the DPI the toolkit reports: 120 / 96 = 1.25, so 1280 x 720 becomes
        // 1600 x 900, and the place 10 becomes 12.5, cut to 12.
        TestEmbedding embedding({.dpi = row.dpi});
        Win32Window window(embedding);
        CHECK(Open(window));
        RECT actual{};
        GetWindowRect(window.GetHandle(), &actual);
        CHECK_EQ(actual.left, row.expected.left);
        CHECK_EQ(actual.top, row.expected.top);
        CHECK_EQ(actual.right - actual.left, row.expected.right - row.expected.left);
        CHECK_EQ(actual.bottom - actual.top, row.expected.bottom - row.expected.top);
        // Opening alone must not show the window; the plain window class has no content whose
        // first frame could do so.
        CHECK(!IsWindowVisible(window.GetHandle()));
        wchar_t title[64] = {};
        GetWindowTextW(window.GetHandle(), title, 64);
        CHECK(std::wstring(title) == L"Corvane Image Upscaler");
    }
}

// The fraction is dropped on both sides of zero: 10 at 168 DPI is 17.5 and gives 17, and -10 gives
// -17 where rounding down would give -18. 7 at 120 DPI is 8.75 and gives 8, not 9.
TEST_CASE(ScaleTruncatesTowardZero) {
    struct Row {
        int logical;
        UINT dpi;
        int physical;
    };
    const Row rows[] = {
        {10, 96, 10},    {1280, 96, 1280}, {720, 96, 720},    {10, 120, 12},    {1280, 120, 1600},
        {720, 120, 900}, {10, 144, 15},    {1280, 144, 1920}, {720, 144, 1080}, {10, 168, 17},
        {-10, 120, -12}, {-10, 168, -17},  {7, 120, 8},
    };
    for (const Row &row : rows) {
        CHECK_EQ(ScaleToDpi(row.logical, row.dpi / 96.0), row.physical);
    }
}

TEST_CASE(StaysHiddenUntilTheFirstFrame) {
    TestEmbedding embedding({.manualFrames = true});
    AppWindow window(embedding, Project());
    CHECK(Open(window));
    // A redraw was asked for after the callback was in place, so a frame will follow.
    CHECK_EQ(embedding.redrawRequests(), 1);
    // Gives a window that shows itself too early, through a timer or a posted message, the time to
    // do so.
    PumpFor(200);
    CHECK(!IsWindowVisible(window.GetHandle()));
    // Runs the waiting frame callback directly, so the window must be visible when the call
    // returns, without the message loop turning.
    embedding.ProduceFrame();
    CHECK(IsWindowVisible(window.GetHandle()));
    // Only the first frame shows the window: a hidden window stays hidden at later frames.
    ShowWindow(window.GetHandle(), SW_HIDE);
    // The next-frame callback runs once, so this frame must find nothing that shows the window
    // again.
    embedding.ProduceFrame();
    CHECK(!IsWindowVisible(window.GetHandle()));
}

TEST_CASE(ShownByTheFrameAfterTheRedrawRequest) {
    // With the default options the frame follows the redraw request through a message. The window
    // is therefore still hidden right after Open, and appears only once messages are pumped.
    TestEmbedding embedding;
    AppWindow window(embedding, Project());
    CHECK(Open(window));
    CHECK(!IsWindowVisible(window.GetHandle()));
    PumpFor(200);
    CHECK(IsWindowVisible(window.GetHandle()));
}

TEST_CASE(ViewIsTheOnlyChildCoveringTheClientArea) {
    TestEmbedding embedding({.manualFrames = true});
    AppWindow window(embedding, Project());
    CHECK(Open(window));
    HWND view = embedding.viewWindow();
    CHECK(view != nullptr);
    CHECK_EQ(GetParent(view), window.GetHandle());
    // The first child is the view and nothing follows it in the window order, so together these
    // two checks rule out any sibling.
    CHECK_EQ(GetWindow(window.GetHandle(), GW_CHILD), view);
    CHECK_EQ(GetWindow(view, GW_HWNDNEXT), static_cast<HWND>(nullptr));
    CHECK_EQ(embedding.lastProject().entrypointArguments, std::vector<std::string>{"x"});

    // Compares the two in the host's client coordinates: both corners of the view are mapped from
    // the screen, so a view that covers the client area reads 0, 0, right, bottom.
    auto checkCovers = [&] {
        RECT client{}, child{};
        GetClientRect(window.GetHandle(), &client);
        GetWindowRect(view, &child);
        MapWindowPoints(HWND_DESKTOP, window.GetHandle(), reinterpret_cast<POINT *>(&child), 2);
        CHECK_EQ(child.left, 0L);
        CHECK_EQ(child.top, 0L);
        CHECK_EQ(child.right, client.right);
        CHECK_EQ(child.bottom, client.bottom);
    };
    // The view was made at the client area's size.
    RECT client{};
    GetClientRect(window.GetHandle(), &client);
    CHECK_EQ(embedding.lastViewSize().width, static_cast<int>(client.right));
    CHECK_EQ(embedding.lastViewSize().height, static_cast<int>(client.bottom));
    checkCovers();
    // The size change is delivered within this call, so the view must have followed by the time it
    // returns, with no pumping in between.
    SetWindowPos(window.GetHandle(), nullptr, 0, 0, 900, 640, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    checkCovers();
}

TEST_CASE(ActivationFocusesTheView) {
    TestEmbedding embedding({.manualFrames = true});
    AppWindow window(embedding, Project());
    CHECK(Open(window));
    embedding.ProduceFrame();
    // Puts the focus on the host window itself first; otherwise the view might already have it and
    // the activation would prove nothing.
    SetFocus(window.GetHandle());
    CHECK_EQ(GetFocus(), window.GetHandle());
    CHECK_EQ(SendMessageW(window.GetHandle(), WM_ACTIVATE, WA_ACTIVE, 0), 0LL);
    CHECK_EQ(GetFocus(), embedding.viewWindow());
}

// The message carries the new DPI in its first parameter and a pointer to the proposed rectangle
// in its second. The rectangle is already in pixels of the new DPI, so the host must take it as it
// is: scaled again, the width of 1600 would become 2000.
TEST_CASE(DpiChangeMovesToTheSuggestedRectangle) {
    TestEmbedding embedding;
    Win32Window window(embedding);
    CHECK(Open(window));
    RECT suggested{100, 50, 100 + 1600, 50 + 900};
    CHECK_EQ(SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                          reinterpret_cast<LPARAM>(&suggested)),
             0LL);
    RECT actual{};
    GetWindowRect(window.GetHandle(), &actual);
    CHECK_EQ(actual.left, 100L);
    CHECK_EQ(actual.top, 50L);
    CHECK_EQ(actual.right, 1700L);
    CHECK_EQ(actual.bottom, 950L);
}

TEST_CASE(PluginsRegisteredInOrder) {
    TestEmbedding embedding({.manualFrames = true});
    AppWindow window(embedding, Project());
    CHECK(Open(window));
    // The whole list is compared, so a missing, extra or swapped name fails. The parentheses
    // around the expected list keep the macro from splitting it at its commas.
    CHECK_EQ(embedding.registrations(),
             (std::vector<std::string>{"CorvaneDropTarget", "CorvaneFileDialogs", "CorvaneScreenInfo",
                                       "CorvaneShare", "CorvaneUrlLauncher", "CorvaneWebView",
                                       "CorvaneWindowManager"}));
}

TEST_CASE(ToolkitSeesMessagesFirst) {
    // A message the host itself has no meaning for, so a result of 42 can only have come from the
    // toolkit.
    const UINT custom = WM_APP + 40;
    struct Row {
        UINT claimed;
        UINT sent;
        LRESULT result;
        int fontReloads;
    };
    const Row rows[] = {
        // Claimed by the toolkit: its result, and the host does nothing of its own.
        {custom, custom, 42, 0},
        {WM_FONTCHANGE, WM_FONTCHANGE, 7, 0},
        // Not claimed: the host reloads the engine's fonts.
        {0, WM_FONTCHANGE, 0, 1},
    };
    for (const Row &row : rows) {
        TestEmbedding embedding(
            {.manualFrames = true, .claimedMessage = row.claimed, .claimedResult = row.result});
        AppWindow window(embedding, Project());
        CHECK(Open(window));
        // Opening the window already offers messages to the toolkit, so only the difference from
        // here on counts.
        const int offeredBefore = embedding.offeredMessages();
        CHECK_EQ(SendMessageW(window.GetHandle(), row.sent, 0, 0), row.result);
        CHECK_EQ(embedding.offeredMessages(), offeredBefore + 1);
        CHECK_EQ(embedding.fontReloads(), row.fontReloads);
    }
}

TEST_CASE(DestroyQuitsOnlyWhenCloseQuits) {
    for (const bool closeQuits : {false, true}) {
        // Clears the queue, so that a quit message left by an earlier test or by the first round
        // is not counted here.
        Pump();
        TestEmbedding embedding({.manualFrames = true});
        AppWindow window(embedding, Project());
        CHECK(Open(window));
        window.SetCloseQuits(closeQuits);
        CHECK_EQ(embedding.liveControllers(), 1);
        DestroyWindow(window.GetHandle());
        // The window object must drop its handle while it is being destroyed, since the system may
        // reuse the value for another window.
        CHECK_EQ(window.GetHandle(), static_cast<HWND>(nullptr));
        // The view, its controller and the engine went with the window.
        CHECK_EQ(embedding.liveControllers(), 0);
        CHECK_EQ(embedding.liveEngines(), 0);
        CHECK(window.View() == nullptr);
        int code = -1;
        // With the flag off, destroying the window must leave the message loop running; with it
        // on, a quit message with code 0 is expected.
        CHECK_EQ(Pump(&code), closeQuits);
        if (closeQuits) {
            CHECK_EQ(code, 0);
        }
    }
}

TEST_CASE(FailedViewFailsOpenWithoutShowingOrRegistering) {
    const TestEmbedding::Options rows[] = {
        {.failEngine = true},
        {.failViewController = true},
        {.noView = true},
    };
    for (const TestEmbedding::Options &options : rows) {
        TestEmbedding embedding(options);
        {
            // The inner scope destroys the window before the final counts, which check that
            // nothing outlives it.
            AppWindow window(embedding, Project());
            CHECK(!Open(window));
            // Either outcome is allowed after a failed Open, no window at all or a hidden one, as
            // long as the user sees nothing.
            CHECK(window.GetHandle() == nullptr || !IsWindowVisible(window.GetHandle()));
            CHECK(embedding.registrations().empty());
            // Whatever the client layer made is freed, the engine included.
            CHECK(embedding.liveEngines() <= embedding.liveControllers());
        }
        CHECK_EQ(embedding.liveEngines(), 0);
        CHECK_EQ(embedding.liveControllers(), 0);
        // A failed start must not post a quit message either; the program reports the failure by
        // its exit code.
        CHECK(!Pump());
    }
}

TEST_CASE(ClassUnregisteredWithTheLastWindowObject) {
    TestEmbedding embedding;
    // Holds only if every window object of the tests before this one has been destroyed, so an
    // object leaked elsewhere shows up here.
    CHECK(!ClassRegistered());
    // Held by pointer so that each object can be destroyed at a chosen moment while the other
    // lives on.
    auto first = std::make_unique<Win32Window>(embedding);
    auto second = std::make_unique<Win32Window>(embedding);
    CHECK(Open(*first));
    CHECK(Open(*second));
    CHECK_EQ(Win32Window::LiveWindowCount(), 2);
    // Destroying a window keeps the class while window objects live.
    DestroyWindow(first->GetHandle());
    CHECK(ClassRegistered());
    first.reset();
    CHECK(ClassRegistered());
    second.reset();
    CHECK_EQ(Win32Window::LiveWindowCount(), 0);
    CHECK(!ClassRegistered());
    // And a later window registers it again.
    Win32Window again(embedding);
    CHECK(Open(again));
    CHECK(ClassRegistered());
}

TEST_CASE(TitleBarFollowsTheAppMode) {
    // Declared first and so destroyed last: the user's setting comes back after the windows below
    // are gone, however the test returns.
    const SavedAppMode saved;
    // From here on the attribute requests of every window go to the recorder, until the setter is
    // taken out at the end of the test.
    SetWindowAttributeSetter(RecordAttribute);
    struct Row {
        const wchar_t *what;
        std::wstring reg;
        int dark; // -1: the title bar is left alone
    };
    // The order matters: reg.exe fails when it is told to delete a value that does not exist, so
    // the "missing" row needs one of the rows that write the value before it. A value of 0 means
    // dark, and a text "0" is not taken for it.
    const Row rows[] = {
        {L"dark", L"add " + personalize + L" /v AppsUseLightTheme /t REG_DWORD /d 0 /f", TRUE},
        {L"light", L"add " + personalize + L" /v AppsUseLightTheme /t REG_DWORD /d 1 /f", FALSE},
        {L"not a number", L"add " + personalize + L" /v AppsUseLightTheme /t REG_SZ /d 0 /f", -1},
        {L"missing", L"delete " + personalize + L" /v AppsUseLightTheme /f", -1},
    };
    for (const Row &row : rows) {
        CHECK(Reg(row.reg));
        // Cleared before the window is made, because the mode is read and applied during Open.
        attributeCalls.clear();
        TestEmbedding embedding;
        Win32Window window(embedding);
        CHECK(Open(window));
        if (row.dark < 0) {
            CHECK(attributeCalls.empty());
        } else {
            CHECK_EQ(attributeCalls.size(), size_t{1});
            if (attributeCalls.size() == 1) {
                CHECK_EQ(attributeCalls[0].window, window.GetHandle());
                CHECK_EQ(attributeCalls[0].attribute, DWORD{20});
                // The size of a BOOL, without which the recorder would not have kept the value.
                CHECK_EQ(attributeCalls[0].size, DWORD{4});
                CHECK_EQ(attributeCalls[0].value, row.dark);
            }
        }
    }
    // Read again when the colorization changes, and at no other message.
    CHECK(Reg(L"add " + personalize + L" /v AppsUseLightTheme /t REG_DWORD /d 1 /f"));
    TestEmbedding embedding;
    Win32Window window(embedding);
    CHECK(Open(window));
    CHECK(Reg(L"add " + personalize + L" /v AppsUseLightTheme /t REG_DWORD /d 0 /f"));
    attributeCalls.clear();
    // The setting has already changed here, yet this message must not make the host read it.
    SendMessageW(window.GetHandle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    CHECK(attributeCalls.empty());
    SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    CHECK_EQ(attributeCalls.size(), size_t{1});
    if (!attributeCalls.empty()) {
        CHECK_EQ(attributeCalls[0].value, TRUE);
    }
    // Takes the recorder out, so that the windows of later tests do not fill the list.
    SetWindowAttributeSetter(nullptr);
}

namespace {

// The main window over the stand-in, shown at its first frame, and its window manager's native
// half.
struct ShownWindow {
    // When the constructor ends the window has been opened and its first frame reported. Frames
    // are forced to manual whatever the options say, so that this happens here without pumping.
    // The control is null if there is no live engine, which is why tests check it before use.
    explicit ShownWindow(TestEmbedding::Options options = {})
        : embedding(WithManualFrames(options)), window(embedding, Project()) {
        opened = Open(window);
        embedding.ProduceFrame();
        control = embedding.windowControl();
    }
    HWND Handle() const { return window.GetHandle(); }
    static TestEmbedding::Options WithManualFrames(TestEmbedding::Options options) {
        options.manualFrames = true;
        return options;
    }

    // Must stay ahead of the window, which works through it: members are built in this order and
    // destroyed in reverse, so the toolkit outlives the window.
    TestEmbedding embedding;
    AppWindow window;
    bool opened = false;
    HostWindowControl *control = nullptr;
};

// Includes the frame and title bar, in physical pixels.
Size OuterSize(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)};
}

// A client rectangle starts at 0, 0, so its right and bottom are its width and height.
Size ClientSize(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return {static_cast<int>(rect.right), static_cast<int>(rect.bottom)};
}

bool operator==(Size a, Size b) {
    return a.width == b.width && a.height == b.height;
}

// The part of the window's monitor left over by the taskbar and similar bars, in screen
// coordinates.
RECT WorkArea(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

// Runs the thread's messages until the quit message, for at most 10 s; whether it came.
bool PumpUntilQuit(int *quitCode) {
    const DWORD start = GetTickCount();
    // The limit turns a close that never completes into a failed check instead of a test run that
    // hangs.
    while (GetTickCount() - start < 10000) {
        if (Pump(quitCode)) {
            return true;
        }
        Sleep(5);
    }
    return false;
}

using Calls = std::vector<std::string>;

} // namespace

TEST_CASE(HiddenTitleBarLeavesTheWholeWindowToTheApp) {
    ShownWindow shown;
    CHECK(shown.opened);
    CHECK(shown.control != nullptr);
    if (!shown.control) {
        return;
    }
    HWND window = shown.Handle();
    CHECK_EQ(shown.control->TopLevel(), window);
    // Makes sure there is a system frame to begin with; otherwise the equal sizes expected below
    // would hold without any work by the host.
    CHECK(!(ClientSize(window) == OuterSize(window)));

    shown.control->HideTitleBar();
    // The frame's styles stay, for the system's snapping, animations and shadow.
    const LONG_PTR frame = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    // All five style bits must remain: hiding the title bar changes what counts as client area,
    // not the kind of window.
    CHECK_EQ(GetWindowLongPtrW(window, GWL_STYLE) & frame, frame);
    CHECK(ClientSize(window) == OuterSize(window));
    RECT outer{}, view{};
    GetWindowRect(window, &outer);
    GetWindowRect(shown.embedding.viewWindow(), &view);
    // The view must already fill the whole window, so hiding the title bar has to lay it out again
    // at once.
    CHECK(EqualRect(&outer, &view));

    // Maximised, the window reaches past the monitor by its frame; what shows is the work area.
    shown.control->Maximize();
    RECT client{};
    GetClientRect(window, &client);
    // Maps both corners of the client area to the screen, where the work area is given.
    MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT *>(&client), 2);
    const RECT work = WorkArea(window);
    CHECK(EqualRect(&client, &work));
    GetWindowRect(shown.embedding.viewWindow(), &view);
    CHECK(EqualRect(&view, &work));
}

TEST_CASE(StateRequestsActOnTheHostWindow) {
    ShownWindow shown;
    if (!shown.control) {
        check::Fail(__FILE__, __LINE__, "no window control");
        return;
    }
    HWND window = shown.Handle();
    shown.control->HideTitleBar();
    int told = 0;
    // Counts each call of the listener, so the steps below can also tell when there should have
    // been none.
    shown.control->SetStateListener([&told] { ++told; });
    RECT normal{};
    GetWindowRect(window, &normal);

    // One request and the state it must lead to. The last number is the running total of
    // notifications, not the count for this step.
    struct Step {
        const char *what;
        void (HostWindowControl::*request)();
        UINT showCommand;
        bool maximized;
        bool minimized;
        int told;
    };
    // Each step starts from the state the one before it left, so the order is part of the test.
    // After minimising from maximised, the first restore leads back to maximised and only the
    // second to the normal size, which makes notifications 7 and 8.
    const Step steps[] = {
        {"maximise", &HostWindowControl::Maximize, SW_SHOWMAXIMIZED, true, false, 1},
        {"maximise again: no change to tell", &HostWindowControl::Maximize, SW_SHOWMAXIMIZED, true, false, 1},
        {"restore", &HostWindowControl::Restore, SW_SHOWNORMAL, false, false, 2},
        {"minimise", &HostWindowControl::Minimize, SW_SHOWMINIMIZED, false, true, 3},
        {"show restores", &HostWindowControl::Show, SW_SHOWNORMAL, false, false, 4},
        {"maximise", &HostWindowControl::Maximize, SW_SHOWMAXIMIZED, true, false, 5},
        {"minimise from maximised", &HostWindowControl::Minimize, SW_SHOWMINIMIZED, false, true, 6},
        {"restore from there: maximised again", &HostWindowControl::Restore, SW_SHOWMAXIMIZED, true, false,
         7},
        {"restore", &HostWindowControl::Restore, SW_SHOWNORMAL, false, false, 8},
    };
    for (const Step &step : steps) {
        std::printf("  %s\n", step.what);
        (shown.control->*step.request)();
        // Lets anything the request posted take effect before the state is read.
        Pump();
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        GetWindowPlacement(window, &placement);
        CHECK_EQ(placement.showCmd, step.showCommand);
        CHECK_EQ(IsZoomed(window) != 0, step.maximized);
        CHECK_EQ(IsIconic(window) != 0, step.minimized);
        CHECK_EQ(shown.control->IsMaximized(), step.maximized);
        CHECK_EQ(shown.control->IsMinimized(), step.minimized);
        // A minimised window still counts as visible, so this holds after every step and would
        // catch a request that hides the window.
        CHECK(IsWindowVisible(window));
        CHECK_EQ(told, step.told);
    }
    RECT restored{};
    GetWindowRect(window, &restored);
    // After all the changes of state, the window must be back at exactly its old place and size.
    CHECK(EqualRect(&restored, &normal));
}

TEST_CASE(MinimumSizeFollowsTheDpi) {
    struct Row {
        UINT dpi;
        bool hideTitleBar;
        Size minimum;
    };
    // The minimum is given in logical units: at 144 DPI the scale is 1.5, so 960 x 620 becomes
    // 1440 x 930.
    const Row rows[] = {
        {96, true, {960, 620}},
        {144, true, {1440, 930}},
        // With the system's title bar the minimum is the client area's.
        {96, false, {960, 620}},
    };
    for (const Row &row : rows) {
        ShownWindow shown({.dpi = row.dpi});
        if (!shown.control) {
            check::Fail(__FILE__, __LINE__, "no window control");
            continue;
        }
        HWND window = shown.Handle();
        if (row.hideTitleBar) {
            shown.control->HideTitleBar();
        }
        // Deliberately below the minimum, so that setting the minimum has something to enlarge.
        shown.control->Resize({800, 500});
        // A smaller window grows to the minimum.
        shown.control->SetMinimumSize({960, 620});
        CHECK_EQ(ClientSize(window).width, row.minimum.width);
        CHECK_EQ(ClientSize(window).height, row.minimum.height);
        // The system asks for it, and keeps to it, whenever the window is sized.
        const Size frame{OuterSize(window).width - ClientSize(window).width,
                         OuterSize(window).height - ClientSize(window).height};
        MINMAXINFO info{};
        // The system's limit applies to the outer size, so the frame is added to the minimum. With
        // the title bar hidden the frame is 0 x 0 and both are the same.
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        CHECK_EQ(info.ptMinTrackSize.x, static_cast<LONG>(row.minimum.width + frame.width));
        CHECK_EQ(info.ptMinTrackSize.y, static_cast<LONG>(row.minimum.height + frame.height));
        // A size set directly, not through the control, must be held to the minimum as well.
        SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        CHECK_EQ(ClientSize(window).width, row.minimum.width);
        CHECK_EQ(ClientSize(window).height, row.minimum.height);
    }
}

TEST_CASE(SizePlaceAndTheDisplaysForCentring) {
    for (const UINT dpi : {96u, 144u}) {
        ShownWindow shown({.dpi = dpi});
        if (!shown.control) {
            check::Fail(__FILE__, __LINE__, "no window control");
            continue;
        }
        HWND window = shown.Handle();
        shown.control->HideTitleBar();
        shown.control->Resize({1000, 700});
        // At 144 DPI, 1000 x 700 becomes 1500 x 1050; this is the outer size, and the size the
        // control reports must be in the same pixels.
        const Size expected{ScaleToDpi(1000, dpi / 96.0), ScaleToDpi(700, dpi / 96.0)};
        CHECK(OuterSize(window) == expected);
        CHECK(shown.control->FrameSize() == expected);

        const std::vector<DisplayRects> displays = shown.control->Displays();
        // Expects a machine with a single display; the primary monitor, which contains the point
        // 0, 0, must then be the one listed.
        CHECK_EQ(displays.size(), size_t{1});
        MONITORINFO primary{};
        primary.cbSize = sizeof(primary);
        GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
        if (!displays.empty()) {
            CHECK(EqualRect(&displays[0].monitor, &primary.rcMonitor));
            CHECK(EqualRect(&displays[0].work, &primary.rcWork));
        }
        // Moves the real pointer. The control must report it in screen pixels, the same 321, 234
        // at both scales.
        SetCursorPos(321, 234);
        CHECK_EQ(shown.control->Pointer().x, 321L);
        CHECK_EQ(shown.control->Pointer().y, 234L);

        // Unlike the size, the place is not scaled: 30, 40 stays 30, 40 at 144 DPI too. Moving
        // must also leave the size as it was.
        shown.control->Move({30, 40});
        RECT placed{};
        GetWindowRect(window, &placed);
        CHECK_EQ(placed.left, 30L);
        CHECK_EQ(placed.top, 40L);
        CHECK(OuterSize(window) == expected);
    }
}

TEST_CASE(MovingAndResizingPressTheFrame) {
    // The toolkit claims the press, so the system's own move or size loop does not start: under
    // Wine on a virtual display, stray pointer events from X reach that loop and make its outcome
    // a matter of chance. That the system keeps to the minimum size is checked above.
    ShownWindow shown({.claimedMessage = WM_NCLBUTTONDOWN});
    if (!shown.control) {
        check::Fail(__FILE__, __LINE__, "no window control");
        return;
    }
    HWND window = shown.Handle();
    HostWindowControl &control = *shown.control;
    control.HideTitleBar();
    // A set of edges, combined as bits, and the frame part the press must land on.
    struct Row {
        unsigned edges;
        WPARAM hitTest; // 0: refused
    };
    // A single edge or two that meet in a corner can be dragged. No edge at all, two opposite
    // edges, or three edges name no part of the frame, so the request is refused.
    const Row rows[] = {
        {windowEdgeTop, HTTOP},
        {windowEdgeLeft, HTLEFT},
        {windowEdgeRight, HTRIGHT},
        {windowEdgeBottom, HTBOTTOM},
        {windowEdgeTop | windowEdgeLeft, HTTOPLEFT},
        {windowEdgeTop | windowEdgeRight, HTTOPRIGHT},
        {windowEdgeBottom | windowEdgeLeft, HTBOTTOMLEFT},
        {windowEdgeBottom | windowEdgeRight, HTBOTTOMRIGHT},
        {0, 0},
        {windowEdgeLeft | windowEdgeRight, 0},
        {windowEdgeTop | windowEdgeBottom | windowEdgeLeft, 0},
    };
    // A reference to the growing list, so each check below sees the presses added since the one
    // before.
    const std::vector<MSG> &claimed = shown.embedding.claimedMessages();
    // The press goes to the host window, on the frame part the request names, at the pointer.
    auto checkPress = [&](auto start, WPARAM hitTest) {
        const size_t before = claimed.size();
        const POINT pointer = control.Pointer();
        CHECK_EQ(start(), hitTest != 0);
        // Handles a press that was posted, so that it is in the list before the count is checked.
        Pump();
        CHECK_EQ(claimed.size(), before + (hitTest != 0 ? 1 : 0));
        if (hitTest != 0 && claimed.size() == before + 1) {
            CHECK_EQ(claimed.back().hwnd, window);
            CHECK_EQ(claimed.back().wParam, hitTest);
            // The position is packed as two signed 16-bit numbers. Without the cast, a pointer on
            // a monitor left of the primary one would be misread: -10 is stored as 0xFFF6, which
            // is 65526 when unsigned.
            CHECK_EQ(static_cast<short>(LOWORD(claimed.back().lParam)), pointer.x);
            CHECK_EQ(static_cast<short>(HIWORD(claimed.back().lParam)), pointer.y);
        }
    };
    for (const Row &row : rows) {
        checkPress([&] { return control.StartResize(row.edges); }, row.hitTest);
    }
    checkPress([&] { return control.StartMove(); }, HTCAPTION);
    // A maximised window has nothing to resize; dragging its title bar moves (and restores) it.
    control.Maximize();
    // The claimed presses start no move or resize, so the window is still maximised for this check
    // and for the one after it.
    checkPress([&] { return control.StartResize(windowEdgeRight); }, 0);
    checkPress([&] { return control.StartMove(); }, HTCAPTION);
}

TEST_CASE(BackgroundFillsTheWindow) {
    ShownWindow shown;
    if (!shown.control) {
        check::Fail(__FILE__, __LINE__, "no window control");
        return;
    }
    HDC screen = GetDC(nullptr);
    // Painting goes to a bitmap in memory, where the result can be read back whatever covers the
    // window on the screen.
    HDC memory = CreateCompatibleDC(screen);
    // Made to match the screen and not the memory context, which starts out with a monochrome
    // bitmap and would lose the colour.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // Without a colour the host leaves the background to the system (its class has no brush).
    CHECK_EQ(SendMessageW(shown.Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0), 0LL);
    shown.control->SetBackground(RGB(8, 8, 13));
    // A result of 1 tells the system that the background is done, so it does not erase it again.
    CHECK_EQ(SendMessageW(shown.Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0), 1LL);
    CHECK_EQ(GetPixel(memory, 2, 2), RGB(8, 8, 13));
    // The bitmap has to be out of the context before it is deleted; Windows does not delete one
    // that is still selected.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// Closing happens in stages over several turns of the message loop. The window is hidden, the app
// is asked to end and reports that it has, and then the window is destroyed with its view, which
// posts the quit message.
TEST_CASE(ClosingEndsTheAppBeforeTheWindowGoes) {
    struct Row {
        const char *what;
        void (*close)(ShownWindow &);
    };
    const Row rows[] = {
        // The app's close button.
        {"window control",
         [](ShownWindow &shown) {
             shown.control->Close();
         }},
        // The system's close (Alt+F4, the taskbar), twice while the app ends.
        {"two closes",
         [](ShownWindow &shown) {
             // The first close must leave the window in place, so that the second still reaches it
             // and is found to change nothing.
             SendMessageW(shown.Handle(), WM_CLOSE, 0, 0);
             SendMessageW(shown.Handle(), WM_CLOSE, 0, 0);
         }},
    };
    for (const Row &row : rows) {
        std::printf("  %s\n", row.what);
        Pump();
        ShownWindow shown;
        if (!shown.control) {
            check::Fail(__FILE__, __LINE__, "no window control");
            continue;
        }
        // Without this, no quit message would follow the window's end and the wait below would run
        // out.
        shown.window.SetCloseQuits(true);
        CHECK(IsWindowVisible(shown.Handle()));
        row.close(shown);
        int code = -1;
        CHECK(PumpUntilQuit(&code));
        CHECK_EQ(code, 0);
        // Off the screen first, then the app ends, and only then does its view go.
        CHECK(!shown.embedding.visibleAtShutdownRequest());
        // Each call appears once even after two closes, so a second request to shut down would
        // fail here.
        CHECK_EQ(shown.embedding.calls(),
                 (Calls{"request-app-shutdown", "app-shut-down", "destroy-view-controller"}));
        CHECK_EQ(shown.Handle(), static_cast<HWND>(nullptr));
        CHECK_EQ(shown.embedding.liveEngines(), 0);
    }
}

TEST_CASE(AnAppThatDoesNotEndIsTakenDownAfterTheTimeout) {
    Pump();
    ShownWindow shown({.appShutdownNeverEnds = true});
    shown.window.SetCloseQuits(true);
    // Set before the close, so that the wait ends after 200 ms, well within the 10 s PumpUntilQuit
    // allows.
    shown.window.SetAppShutdownTimeout(200);
    SendMessageW(shown.Handle(), WM_CLOSE, 0, 0);
    int code = -1;
    CHECK(PumpUntilQuit(&code));
    CHECK_EQ(code, 0);
    // The app's own report is absent from the list, yet the view is destroyed and the program
    // still ends with code 0.
    CHECK_EQ(shown.embedding.calls(), (Calls{"request-app-shutdown", "destroy-view-controller"}));
    CHECK_EQ(shown.embedding.liveEngines(), 0);
}

TEST_CASE(TheEndOfTheSessionEndsTheApp) {
    struct Row {
        WPARAM ending;
        Calls calls;
    };
    const Row rows[] = {
        {TRUE, {"request-app-shutdown", "app-shut-down"}},
        // Another program cancelled the end of the session.
        {FALSE, {}},
    };
    for (const Row &row : rows) {
        ShownWindow shown;
        // Nothing is pumped between this call and the checks: the app must have ended by the time
        // the message returns, because the system may end the process right after that.
        CHECK_EQ(SendMessageW(shown.Handle(), WM_ENDSESSION, row.ending, 0), 0LL);
        CHECK_EQ(shown.embedding.calls(), row.calls);
        // The window stays until the system ends the process.
        CHECK(IsWindow(shown.Handle()));
    }
}

TEST_CASE(DestroyedWithoutACloseTheAppStillEndsFirst) {
    Pump();
    ShownWindow shown;
    // Skips the close message, so the shutdown has to be completed inside this call: the full
    // sequence is checked straight afterwards, without pumping.
    DestroyWindow(shown.Handle());
    CHECK_EQ(shown.embedding.calls(),
             (Calls{"request-app-shutdown", "app-shut-down", "destroy-view-controller"}));
}

TEST_CASE(AClosingWindowIsNotShownAgain) {
    Pump();
    // Built by hand because ShownWindow reports the first frame in its constructor, and here the
    // close has to come before it.
    TestEmbedding embedding({.manualFrames = true});
    AppWindow window(embedding, Project());
    CHECK(Open(window));
    window.SetCloseQuits(true);
    // Kept apart because the window object's own handle becomes null once the window is destroyed.
    HWND handle = window.GetHandle();
    SendMessageW(handle, WM_CLOSE, 0, 0);
    // Closed before its first frame; then the frame comes, and the app's set-up shows it.
    embedding.ProduceFrame();
    CHECK(!IsWindowVisible(handle));
    // The engine is still alive here, since the closing has not gone on without the message loop;
    // otherwise there would be no control to call.
    embedding.windowControl()->Show();
    CHECK(!IsWindowVisible(handle));
    int code = -1;
    // The late frame and the request to show must not stop the closing, which still runs to its
    // end in the usual order.
    CHECK(PumpUntilQuit(&code));
    CHECK_EQ(embedding.calls(), (Calls{"request-app-shutdown", "app-shut-down", "destroy-view-controller"}));
}

TEST_MAIN()
