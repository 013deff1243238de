// The progress window's dialog procedure and CenterOnScreen. The window has
// no WM_PAINT handler: it draws only inside a WM_SETUP_PROGRESS, which its
// user sends on the same thread while no message loop runs, and at most
// about 30 times a second (ProgressPace decides); the block asked for last
// is drawn before the window disappears.
//
// Each window keeps its own state, on the window (DWLP_USER): a block of
// local memory taken at WM_INITDIALOG and given back at WM_DESTROY.
#include "ui/progress_window_win32.h"

#include "common/setup_texts.h"
#include "ui/progress_layout.h"
#include "ui/resource.h"

namespace {

struct ProgressWindowState {
    HWND well;
    ProgressBarGeometry bar;
    ProgressPace pace;
};

ProgressWindowState* StateOf(HWND window) {
    return reinterpret_cast<ProgressWindowState*>(GetWindowLongPtrA(window, DWLP_USER));
}

ProgressBarGeometry BarOfWell(HWND well) {
    RECT client = {0, 0, 0, 0};
    GetClientRect(well, &client);
    return ProgressBarGeometryForWell({client.left, client.top, client.right, client.bottom});
}

void OpenProgress(HWND window) {
    CenterOnScreen(window);
    HWND well = GetDlgItem(window, IDC_PROGRESS_WELL);
    auto* state = static_cast<ProgressWindowState*>(LocalAlloc(LMEM_FIXED, sizeof(ProgressWindowState)));
    // Without the memory the window still draws, at every message.
    if (!state) return;
    state->well = well;
    state->bar = BarOfWell(well);
    state->pace = ProgressPaceStart();
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
}

void DrawBar(HWND well, const ProgressBarGeometry& geometry, int32_t fill) {
    HDC dc = GetDC(well);
    if (!dc) return;
    const LayoutRect& bar = geometry.barRect;
    PatBlt(dc, bar.left, bar.top, fill, bar.bottom - bar.top, BLACKNESS);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 0, 0));
    RECT text = {bar.left, bar.top, bar.right, bar.bottom};
    DrawTextA(dc, SetupText(TextPleaseWait), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ReleaseDC(well, dc);
}

void OnProgress(HWND window, uint32_t percent) {
    ProgressWindowState* state = StateOf(window);
    if (!state) {
        HWND well = GetDlgItem(window, IDC_PROGRESS_WELL);
        ProgressBarGeometry geometry = BarOfWell(well);
        DrawBar(well, geometry, ProgressFillWidth(geometry.barWidth, percent));
        return;
    }
    int32_t fill = ProgressFillWidth(state->bar.barWidth, percent);
    if (ProgressPaceOnMessage(&state->pace, fill, GetTickCount()))
        DrawBar(state->well, state->bar, state->pace.wantedFill);
}

// Called while the window is still on the screen, just before it is hidden
// (DestroyWindow hides a window before it tells it WM_DESTROY).
void OnHiding(HWND window) {
    ProgressWindowState* state = StateOf(window);
    if (state && ProgressPaceOnClose(&state->pace, GetTickCount()))
        DrawBar(state->well, state->bar, state->pace.wantedFill);
}

void CloseProgress(HWND window) {
    ProgressWindowState* state = StateOf(window);
    if (!state) return;
    SetWindowLongPtrA(window, DWLP_USER, 0);
    LocalFree(state);
}

}  // namespace

HWND OpenProgressWindow(HINSTANCE instance, HWND owner) {
    return CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PROGRESS), owner, ProgressDialogProc, 0);
}

// Sent, never posted: the window is this thread's, so it has drawn the bar
// when the call returns.
static void SendProgress(void* context, uint32_t percent) {
    SendMessageA(static_cast<HWND>(context), WM_SETUP_PROGRESS, WPARAM(percent), 0);
}

ProgressCallback ProgressToWindow(HWND window) {
    return ProgressCallback{window ? SendProgress : nullptr, window};
}

void CloseProgressWindow(HWND window) {
    if (window) DestroyWindow(window);
}

void CenterOnScreen(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    LayoutPoint at =
        CenterOnScreenPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), w, h);
    MoveWindow(window, at.x, at.y, w, h, TRUE);
}

// The messages beyond WM_INITDIALOG and WM_SETUP_PROGRESS are only watched:
// the procedure returns FALSE for them, so the dialog manager handles them as
// it would without this procedure.
INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            OpenProgress(window);
            return TRUE;
        case WM_SETUP_PROGRESS:
            OnProgress(window, static_cast<uint32_t>(wParam));
            return TRUE;
        case WM_CTLCOLORSTATIC: {
            // The well asks for its brush when it paints its background, which
            // wipes the bar: the next progress message draws it again.
            ProgressWindowState* state = StateOf(window);
            if (state && reinterpret_cast<HWND>(lParam) == state->well)
                ProgressPaceOnWellPainted(&state->pace);
            return FALSE;
        }
        case WM_WINDOWPOSCHANGING: {
            const auto* change = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (change && (change->flags & SWP_HIDEWINDOW)) OnHiding(window);
            return FALSE;
        }
        case WM_DESTROY:
            CloseProgress(window);
            return FALSE;
        default:
            return FALSE;
    }
}
