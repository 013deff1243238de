// The progress window: created from IDD_PROGRESS with ProgressDialogProc and
// fed WM_SETUP_PROGRESS (always sent, never posted).
#pragma once
#include <windows.h>

#include "common/progress.h"

#define WM_SETUP_PROGRESS (WM_USER + 1)

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Moves `window` to the middle of the primary screen, raised by 27 pixels.
void CenterOnScreen(HWND window);

// How every user drives the window: open it at the start of one piece of
// work, report to it, close it before the work returns.

// Creates the window from IDD_PROGRESS, visible and in front, owned by
// `owner` (none before the welcome dialog). Null when it cannot be made: the
// work goes on without it.
HWND OpenProgressWindow(HINSTANCE instance, HWND owner);
// The percentages of the work, sent to `window`; with no window they go
// nowhere.
ProgressCallback ProgressToWindow(HWND window);
// Destroys the window, if there is one.
void CloseProgressWindow(HWND window);
