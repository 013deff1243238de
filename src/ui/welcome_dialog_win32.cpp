// Placeholder until the welcome dialog is written: either button ends it.
#include "ui/welcome_dialog_win32.h"

INT_PTR CALLBACK WelcomeDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, LOWORD(wParam));
    }
    return FALSE;
}
