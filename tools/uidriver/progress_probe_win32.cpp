// progress_probe: the progress window in a real window system. Creates it
// from IDD_PROGRESS as the setup does, sends it progress messages and reads
// the well's pixels back. Prints one line per failed check; the exit code is
// the number of failures.
#include <windows.h>

#include <cstdio>

#include "ui/progress_layout.h"
#include "ui/progress_window_win32.h"
#include "ui/resource.h"

static int g_failures = 0;

static void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAIL: %s\n", what);
        ++g_failures;
    }
}

static bool IsBlack(HWND well, int x, int y) {
    HDC dc = GetDC(well);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(well, dc);
    return c == RGB(0, 0, 0);
}

struct Bar {
    int left, top, right, bottom;
};

static Bar BarOf(HWND well) {
    RECT r;
    GetClientRect(well, &r);
    return {r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
}

// Longer than the window's redraw interval, by the clock it reads.
static void WaitRedrawInterval() { Sleep(progress::kRedrawIntervalMs + 20); }

static HWND Open(HINSTANCE instance) { return OpenProgressWindow(instance, nullptr); }

// The length of the black run along the bar's top row, which the centred
// text never reaches.
static int BlackRun(HWND well, const Bar& bar) {
    int n = 0;
    while (bar.left + n < bar.right && IsBlack(well, bar.left + n, bar.top)) ++n;
    return n;
}

int main() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND window = Open(instance);
    Check(window != nullptr, "the window is created from IDD_PROGRESS");
    if (!window) return g_failures;
    HWND well = GetDlgItem(window, IDC_PROGRESS_WELL);
    Check(well != nullptr, "the well control exists");

    LONG style = GetWindowLongA(window, GWL_STYLE);
    Check((style & WS_POPUP) && (style & WS_VISIBLE), "a visible popup");
    Check((style & WS_CAPTION) != WS_CAPTION && !(style & WS_SYSMENU), "no caption, no system menu");
    Check((GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0, "client edge");
    char title[16] = "x";
    GetWindowTextA(window, title, sizeof(title));
    Check(title[0] == '\0', "empty title");
    Check((GetWindowLongA(well, GWL_STYLE) & SS_TYPEMASK) == 0 &&
              (GetWindowLongA(well, GWL_STYLE) & SS_SUNKEN) != 0,
          "the well is a sunken static");

    RECT r;
    GetWindowRect(window, &r);
    LayoutPoint want = CenterOnScreenPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                              r.right - r.left, r.bottom - r.top);
    Check(r.left == want.x && r.top == want.y, "placed by CenterOnScreen");

    Bar bar = BarOf(well);
    int width = bar.right - bar.left;
    Check(width > 0, "the bar has a width");

    Check(ProgressDialogProc(window, WM_SETUP_PROGRESS, 0, 0) == TRUE, "a progress message returns TRUE");
    Check(BlackRun(well, bar) == 0, "0 percent paints no block");

    // The window draws a wider block only once the redraw interval has
    // passed since its last draw; each wait below makes sure it has.
    WaitRedrawInterval();
    SendMessageA(window, WM_SETUP_PROGRESS, 50, 0);
    Check(BlackRun(well, bar) == width * 50 / 100, "50 percent blackens half the bar");
    Check(IsBlack(well, bar.left, bar.bottom - 1) && !IsBlack(well, bar.left, bar.bottom) &&
              !IsBlack(well, bar.left, bar.top - 1),
          "the block has the bar's full height and no more");

    WaitRedrawInterval();
    SendMessageA(window, WM_SETUP_PROGRESS, 20, 0);
    Check(BlackRun(well, bar) == width * 50 / 100, "a lower percentage leaves the longer block");

    WaitRedrawInterval();
    SendMessageA(window, WM_SETUP_PROGRESS, 250, 0);
    Check(BlackRun(well, bar) == width, "above 100 fills the bar");
    Check(!IsBlack(well, bar.right, bar.top), "above 100 paints nothing right of the bar");

    const UINT others[] = {WM_COMMAND, WM_CLOSE, WM_PAINT, WM_USER, WM_USER + 2};
    for (UINT message : others)
        Check(ProgressDialogProc(window, message, 0, 0) == FALSE, "other messages: FALSE");
    Check(IsWindow(window) && BlackRun(well, bar) == width, "other messages change nothing");

    // The well paints its own background over the bar; the next message
    // draws again at once, up to its own percentage.
    RedrawWindow(well, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    Check(BlackRun(well, bar) == 0, "the well's own painting wipes the bar");
    SendMessageA(window, WM_SETUP_PROGRESS, 40, 0);
    Check(BlackRun(well, bar) == width * 40 / 100, "after the well painted, the next message draws at once");

    CloseProgressWindow(window);
    window = Open(instance);
    well = GetDlgItem(window, IDC_PROGRESS_WELL);
    SendMessageA(window, WM_SETUP_PROGRESS, 0, 0);
    Check(BlackRun(well, BarOf(well)) == 0, "a new window starts with an empty well");

    // Whether or not 60 percent was drawn when it came, it is on the screen
    // once the window is told that it is being hidden, as DestroyWindow
    // tells it before the window goes.
    SendMessageA(window, WM_SETUP_PROGRESS, 60, 0);
    WINDOWPOS hiding = {window,
                        nullptr,
                        0,
                        0,
                        0,
                        0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW};
    Check(ProgressDialogProc(window, WM_WINDOWPOSCHANGING, 0, LPARAM(&hiding)) == FALSE,
          "being hidden: FALSE, the dialog manager goes on");
    Check(BlackRun(well, BarOf(well)) == (BarOf(well).right - BarOf(well).left) * 60 / 100,
          "the last percentage is drawn before the window is hidden");

    // Two windows at once each keep their own bar.
    HWND other = Open(instance);
    HWND otherWell = GetDlgItem(other, IDC_PROGRESS_WELL);
    GetWindowRect(other, &r);
    MoveWindow(other, r.left, r.top + 2 * (r.bottom - r.top), r.right - r.left, r.bottom - r.top, TRUE);
    SendMessageA(other, WM_SETUP_PROGRESS, 80, 0);
    Bar otherBar = BarOf(otherWell);
    int otherWidth = otherBar.right - otherBar.left;
    Check(BlackRun(otherWell, otherBar) == otherWidth * 80 / 100,
          "a second window draws its own first message");
    WaitRedrawInterval();
    SendMessageA(window, WM_SETUP_PROGRESS, 90, 0);
    Check(BlackRun(well, BarOf(well)) == (BarOf(well).right - BarOf(well).left) * 90 / 100,
          "the first window goes on with its own bar");
    Check(BlackRun(otherWell, otherBar) == otherWidth * 80 / 100, "and leaves the second one's alone");
    CloseProgressWindow(other);
    CloseProgressWindow(window);

    std::printf("%d failure(s)\n", g_failures);
    return g_failures;
}
