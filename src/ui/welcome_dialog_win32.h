// The welcome and licence dialog, run modally from IDD_WELCOME.
#pragma once
#include <windows.h>

#include "device/app_manager_win32.h"

#define WM_SETUP_DRAWLOGO (WM_USER + 100)

// Bold italic Arial 16 of the licence box; made on WM_INITDIALOG, deleted by
// the command that closes the dialog.
extern HFONT LicenceFont;

// What the dialog shows and what "I agree" runs: the dialog's initial
// parameter, kept on the window while it is open (it must outlive it).
struct WelcomeDialogInput {
    HINSTANCE instance;  // the program, whose resources hold the publisher's texts
    const char* appName;
    const char* appVersion;
    const char* deviceName;  // the device kind's name as the texts give it
    HBITMAP logo;            // none: no logo
    char* scratch;           // for assembling the texts; none: the template's texts stay
    int scratchCapacity;
    HWND* owner;                // set to the dialog when it opens: the owner of the hand-off's windows
    HandOffPackage handOff;     // what "I agree" stages
    const HandOffHooks* hooks;  // null: the hand-off's own message boxes
};

// The dialog's initial parameter is a WelcomeDialogInput*.
INT_PTR CALLBACK WelcomeDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
