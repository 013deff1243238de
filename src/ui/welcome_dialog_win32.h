// The welcome and licence dialog, run modally from IDD_WELCOME.
#pragma once
#include <windows.h>

#define WM_SETUP_DRAWLOGO (WM_USER + 100)

// Bold italic Arial 16 of the licence box; made on WM_INITDIALOG, deleted by
// the command that closes the dialog.
extern HFONT LicenceFont;

INT_PTR CALLBACK WelcomeDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
