// The welcome and licence dialog, run modally from IDD_WELCOME.
#pragma once
#include <windows.h>

#define WM_SETUP_DRAWLOGO (WM_USER + 100)

// Bold italic Arial 16 of the licence box; made on WM_INITDIALOG, deleted by
// the command that closes the dialog.
extern HFONT LicenceFont;

// The dialog's initial parameter is the HandOffHooks* that "I agree" runs
// the hand-off with (0: the hand-off's own message boxes).
INT_PTR CALLBACK WelcomeDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
