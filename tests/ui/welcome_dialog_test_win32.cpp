// The welcome dialog's procedure against real windows (run under Wine):
// fonts, colours, the logo messages and how each way of closing ends it;
// main() also runs the logo loader's cases.
//
// The hand-off and the placement are stand-ins here: LaunchAppManager only
// records its calls (and clicks the buttons again while it "runs"), and
// CenterOnScreen queues the next user action for the modal loop, so every
// case runs without timers or hooks. Exit code: the number of failed checks.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "device/app_manager_win32.h"
#include "ui/progress_window_win32.h"
#include "ui/resource.h"
#include "ui/welcome_dialog_win32.h"
#include "win32_check.h"

// What the driver would hand the dialog: its texts, the logo, the scratch
// buffer and where it keeps the owner of the hand-off's windows.
constexpr int kScratchCapacity = 10000;
HINSTANCE g_instance;
char* g_scratch;
HWND g_owner;
WelcomeDialogInput g_input;
const char* const kSuffixes[] = {"arm"};

int g_failures = 0;

namespace {

// What the stand-ins saw and what they are to do next.
struct Script {
    UINT message;  // queued when the dialog is placed; 0: nothing
    WPARAM wParam;
    bool clickDuringHandOff;
    int handOffs;
    bool dialogAliveDuringHandOff;  // mainWindow names the still open dialog
};
Script g_script;

}  // namespace

void CenterOnScreen(HWND window) {
    if (g_script.message != 0) PostMessageA(window, g_script.message, g_script.wParam, 0);
}

HandOffOutcome LaunchAppManager(const HandOffPackage&, const HandOffHooks*) {
    ++g_script.handOffs;
    HWND dialog = g_owner;
    g_script.dialogAliveDuringHandOff = dialog != nullptr && IsWindow(dialog) != FALSE;
    if (g_script.clickDuringHandOff) {
        // As if the user clicked again under one of the hand-off's message boxes.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    return HandOffStarted;
}

namespace {

void ResetState(HBITMAP logo) {
    g_owner = nullptr;
    g_input = WelcomeDialogInput{g_instance,       "(title)", "(ver)",
                                 "Pocket PC",      logo,      g_scratch,
                                 kScratchCapacity, &g_owner,  HandOffPackage{"(title)", kSuffixes, 1},
                                 nullptr};
    g_script = Script{};
}

int CountQueued(HWND window, UINT message) {
    int count = 0;
    MSG msg;
    while (PeekMessageA(&msg, window, message, message, PM_REMOVE)) ++count;
    return count;
}

INT_PTR RunModal(UINT message, WPARAM wParam, bool clickDuringHandOff = false) {
    ResetState(nullptr);
    g_script.message = message;
    g_script.wParam = wParam;
    g_script.clickDuringHandOff = clickDuringHandOff;
    return DialogBoxParamA(g_instance, MAKEINTRESOURCEA(IDD_WELCOME), nullptr, WelcomeDialogProc,
                           reinterpret_cast<LPARAM>(&g_input));
}

void TestWaysOfClosing() {
    struct Row {
        const char* label;
        UINT message;
        WPARAM wParam;
        INT_PTR result;
        int handOffs;
    } rows[] = {
        {"I agree", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), IDOK, 1},
        {"I do not agree", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), IDCANCEL, 0},
        {"Enter", WM_KEYDOWN, VK_RETURN, IDOK, 1},
        {"Escape", WM_KEYDOWN, VK_ESCAPE, IDCANCEL, 0},
        {"close box", WM_SYSCOMMAND, SC_CLOSE, IDCANCEL, 0},
    };
    for (const Row& row : rows) {
        std::printf("case %s\n", row.label);
        INT_PTR result = RunModal(row.message, row.wParam);
        CHECK(result == row.result);
        CHECK(g_script.handOffs == row.handOffs);
        CHECK(LicenceFont == nullptr);
        if (row.handOffs > 0) CHECK(g_script.dialogAliveDuringHandOff);
    }

    std::printf("case clicks during the hand-off\n");
    INT_PTR result = RunModal(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), true);
    CHECK(result == IDOK);
    CHECK(g_script.handOffs == 1);
}

void TestOpenDialog(HBITMAP logo) {
    std::printf("case open dialog, logo %s\n", logo ? "present" : "none");
    ResetState(logo);
    HWND dialog = CreateDialogParamA(g_instance, MAKEINTRESOURCEA(IDD_WELCOME), nullptr, WelcomeDialogProc,
                                     reinterpret_cast<LPARAM>(&g_input));
    CHECK(dialog != nullptr);
    if (dialog == nullptr) return;
    CHECK(g_owner == dialog);

    char text[128] = "";
    GetWindowTextA(dialog, text, sizeof(text));
    CHECK(std::strcmp(text, "(title) for Windows CE Setup") == 0);

    // The licence box alone has the bold italic Arial 16.
    HWND licence = GetDlgItem(dialog, IDC_LICENCE_TEXT);
    HWND welcome = GetDlgItem(dialog, IDC_WELCOME_TEXT);
    HFONT font = LicenceFont;
    CHECK(font != nullptr);
    CHECK(reinterpret_cast<HFONT>(SendMessageA(licence, WM_GETFONT, 0, 0)) == font);
    CHECK(reinterpret_cast<HFONT>(SendMessageA(welcome, WM_GETFONT, 0, 0)) != font);
    CHECK(reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, IDOK, WM_GETFONT, 0, 0)) != font);
    LOGFONTA lf = {};
    CHECK(GetObjectA(font, sizeof(lf), &lf) == sizeof(lf));
    CHECK(lf.lfHeight == 16);
    CHECK(lf.lfWeight == FW_BOLD);
    CHECK(lf.lfItalic != 0);
    CHECK(lf.lfUnderline == 0 && lf.lfStrikeOut == 0);
    CHECK(lf.lfCharSet == DEFAULT_CHARSET);
    CHECK(lstrcmpiA(lf.lfFaceName, "Arial") == 0);

    // Green on black for the licence box, default colours for the others.
    HDC dc = GetDC(licence);
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkColor(dc, RGB(4, 5, 6));
    INT_PTR brush = WelcomeDialogProc(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                      reinterpret_cast<LPARAM>(licence));
    CHECK(brush == reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH)));
    CHECK(GetTextColor(dc) == RGB(0, 255, 0));
    CHECK(GetBkColor(dc) == RGB(0, 0, 0));
    HWND child = nullptr;
    while ((child = FindWindowExA(dialog, child, "Static", nullptr)) != nullptr) {
        CHECK(WelcomeDialogProc(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                reinterpret_cast<LPARAM>(child)) == FALSE);
    }
    ReleaseDC(licence, dc);

    // Each repaint of the dialog posts one logo message, and only with a logo.
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    CountQueued(dialog, WM_SETUP_DRAWLOGO);
    for (int i = 0; i < 3; ++i) {
        InvalidateRect(dialog, nullptr, TRUE);
        UpdateWindow(dialog);
        CHECK(CountQueued(dialog, WM_SETUP_DRAWLOGO) == (logo != nullptr ? 1 : 0));
    }
    CHECK(WelcomeDialogProc(dialog, WM_SETUP_DRAWLOGO, 0, 0) == FALSE);

    // Closing deletes the font once; a second close deletes nothing else,
    // even a font that got the old handle back.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    CHECK(LicenceFont == nullptr);
    CHECK(GetObjectType(font) == 0);
    HFONT other =
        CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    CHECK(GetObjectType(other) == OBJ_FONT);
    DeleteObject(other);
    CHECK(g_owner == dialog);  // not cleared on close
    DestroyWindow(dialog);
}

}  // namespace

int main() {
    g_instance = GetModuleHandleA(nullptr);
    g_scratch = static_cast<char*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, kScratchCapacity));
    TestLoadSetupBitmap();
    TestWaysOfClosing();
    TestOpenDialog(nullptr);
    HBITMAP logo = CreateBitmap(8, 8, 1, 32, nullptr);
    TestOpenDialog(logo);
    DeleteObject(logo);
    LocalFree(g_scratch);
    std::printf("%d failure(s)\n", g_failures);
    return g_failures;
}
