// The progress window: created from IDD_PROGRESS with ProgressDialogProc and
// fed WM_SETUP_PROGRESS (always sent, never posted).
#pragma once
#include <windows.h>

#define WM_SETUP_PROGRESS (WM_USER + 1)

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Moves `window` to the middle of the primary screen, raised by 27 pixels.
void CenterOnScreen(HWND window);
