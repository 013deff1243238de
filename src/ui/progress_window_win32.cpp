// The progress window's dialog procedure and CenterOnScreen. The window has
// no WM_PAINT handler: it draws only inside each WM_SETUP_PROGRESS, which its
// user sends on the same thread while no message loop runs.
#include "ui/progress_window_win32.h"

#include "ui/progress_layout.h"
#include "ui/resource.h"

static ProgressBarGeometry g_progressBar;

static const char kPleaseWait[] = "Please wait...";

void CenterOnScreen(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    LayoutPoint at = CenterOnScreenPosition(GetSystemMetrics(SM_CXSCREEN),
                                            GetSystemMetrics(SM_CYSCREEN), w, h);
    MoveWindow(window, at.x, at.y, w, h, TRUE);
}

static void OpenProgress(HWND window) {
    CenterOnScreen(window);
    RECT client = {0, 0, 0, 0};
    GetClientRect(GetDlgItem(window, IDC_PROGRESS_WELL), &client);
    g_progressBar = ProgressBarGeometryForWell({client.left, client.top, client.right, client.bottom});
}

static void DrawProgress(HWND window, uint32_t percent) {
    HWND well = GetDlgItem(window, IDC_PROGRESS_WELL);
    HDC dc = GetDC(well);
    if (!dc) return;
    const LayoutRect& bar = g_progressBar.barRect;
    PatBlt(dc, bar.left, bar.top, ProgressFillWidth(g_progressBar.barWidth, percent),
           bar.bottom - bar.top, BLACKNESS);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 0, 0));
    RECT text = {bar.left, bar.top, bar.right, bar.bottom};
    DrawTextA(dc, kPleaseWait, sizeof(kPleaseWait) - 1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ReleaseDC(well, dc);
}

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        OpenProgress(window);
        return TRUE;
    case WM_SETUP_PROGRESS:
        DrawProgress(window, static_cast<uint32_t>(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}
