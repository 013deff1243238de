// The welcome and licence dialog, run modally from IDD_WELCOME.
#pragma once
#include <windows.h>

#define WM_SETUP_DRAWLOGO (WM_USER + 100)

INT_PTR CALLBACK WelcomeDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
