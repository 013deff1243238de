// floor_agree: the least an installer of our kind can do under Wine. It shows
// one dialog with "I agree" and "I do not agree"; on "I agree" it copies the
// files named on its command line, as they are, into %TEMP%\<folder>\, then
// exits 0 ("I do not agree" exits 1 and copies nothing).
//
//   floor_agree.exe FOLDER FILE...
//
// Timed beside our setup, it is the floor a setup's run is read against: a
// process, a first window, a press and a plain copy of the payload's bytes.
#include <windows.h>

#include <cstdlib>

#include "floor_agree_res.h"

namespace {

constexpr DWORD kChunk = 65536;

// A ReadFile/WriteFile loop in 64 KB blocks, the block size the setup
// writes its decoded output in.
bool CopyPlain(const char* from, const char* to) {
    static char chunk[kChunk];
    HANDLE in = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = CreateFileA(to, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = out != INVALID_HANDLE_VALUE;
    while (ok) {
        DWORD got = 0, put = 0;
        if (!ReadFile(in, chunk, kChunk, &got, nullptr)) ok = false;
        if (!ok || got == 0) break;
        if (!WriteFile(out, chunk, got, &put, nullptr) || put != got) ok = false;
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(in);
    return ok;
}

const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    return base;
}

bool CopyAll() {
    if (__argc < 3) return false;
    char folder[MAX_PATH * 2];
    DWORD length = GetTempPathA(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) return false;
    lstrcatA(folder, __argv[1]);
    CreateDirectoryA(folder, nullptr);
    for (int i = 2; i < __argc; ++i) {
        char target[MAX_PATH * 3];
        wsprintfA(target, "%s\\%s", folder, BaseName(__argv[i]));
        if (!CopyPlain(__argv[i], target)) return false;
    }
    return true;
}

INT_PTR CALLBACK AgreeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                EndDialog(dialog, CopyAll() ? 0 : 2);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 1);
                return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return static_cast<int>(
        DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_FLOOR_AGREE), nullptr, AgreeProc, 0));
}
