// The welcome and licence dialog: logo, greeting, licence in green on black,
// "I agree" (hand-off, then close) and "I do not agree" (close). The texts
// are assembled by welcome_text.cpp from the publisher's texts, which the
// program carries as resources (cepack replaces them when it brands a setup);
// this file only loads them and hands the results to the controls.
#include "ui/welcome_dialog_win32.h"

#include "common/bounded_text.h"
#include "common/setup_texts.h"
#include "device/app_manager_win32.h"
#include "ui/progress_window_win32.h"
#include "ui/resource.h"
#include "ui/setup_bitmap_win32.h"
#include "ui/welcome_text.h"

// The licence box's font, the one font the dialog makes. Lives from
// WM_INITDIALOG until the command that closes the dialog.
HFONT LicenceFont = nullptr;

namespace {

// Set while the hand-off runs. Its message boxes have no owner, so the
// dialog stays enabled under them; a second "I agree" or an "I do not agree"
// clicked meanwhile is ignored rather than starting a second hand-off or
// closing the dialog under the first.
bool g_handingOff = false;

// One of the publisher's texts, straight from the program's resources. A
// missing resource reads as an empty text.
TextSpan LoadText(HINSTANCE instance, int id) {
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
    const char* text = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (text == nullptr) return TextSpan{nullptr, 0};
    return TextSpan{text, SizeofResource(instance, found)};
}

PublisherTexts LoadPublisherTexts(HINSTANCE instance) {
    return PublisherTexts{LoadText(instance, IDR_PUBLISHER_NOTICE), LoadText(instance, IDR_LICENCE_LEAD_IN),
                          LoadText(instance, IDR_LICENCE_BODY), LoadText(instance, IDR_SUPPORT_TEXT)};
}

// The support box has no id of its own (-1, as the warning line above it); it
// is the control that follows the welcome text in the template.
void SetSupportText(HWND window, char* scratch, int capacity, TextSpan support) {
    HWND box = GetWindow(GetDlgItem(window, IDC_WELCOME_TEXT), GW_HWNDNEXT);
    if (box == nullptr || support.text == nullptr) return;
    BoundedText b = BoundedTextStart(scratch, capacity);
    BoundedTextAppendBytes(&b, support.text, support.length);
    if (BoundedTextFinish(&b)) SetWindowTextA(box, scratch);
}

// The input of the open dialog. A dialog opened without one shows its
// template's texts and no logo, and "I agree" stages nothing.
const WelcomeDialogInput& InputOf(HWND window) {
    static const WelcomeDialogInput kNone = {};
    const auto* input = reinterpret_cast<const WelcomeDialogInput*>(GetWindowLongPtrA(window, DWLP_USER));
    return input != nullptr ? *input : kNone;
}

void InitDialog(HWND window, LPARAM parameter) {
    SetWindowLongPtrA(window, DWLP_USER, parameter);
    const WelcomeDialogInput& input = InputOf(window);
    if (input.owner != nullptr) *input.owner = window;

    LicenceFont = CreateFontA(16, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial");
    SendDlgItemMessageA(window, IDC_LICENCE_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(LicenceFont), FALSE);

    char* scratch = input.scratch;
    const int capacity = input.scratchCapacity;
    if (scratch != nullptr && input.appName != nullptr) {
        const PublisherTexts texts = LoadPublisherTexts(input.instance);
        if (BuildCaptionText(scratch, capacity, input.appName) == TextOk) {
            SetWindowTextA(window, scratch);
        }
        if (BuildWelcomeText(scratch, capacity, input.appName, input.appVersion, input.deviceName, texts) ==
            TextOk) {
            SetDlgItemTextA(window, IDC_WELCOME_TEXT, scratch);
        }
        if (BuildLicenceText(scratch, capacity, input.appName, texts) == TextOk) {
            SetDlgItemTextA(window, IDC_LICENCE_TEXT, scratch);
        }
        SetSupportText(window, scratch, capacity, texts.supportText);
    }
    // The template's button texts are the built-in English; a package's set
    // may word them otherwise.
    SetDlgItemTextA(window, IDOK, SetupText(TextAgreeButton));
    SetDlgItemTextA(window, IDCANCEL, SetupText(TextDeclineButton));
    CenterOnScreen(window);
}

void CloseDialog(HWND window, INT_PTR result) {
    EndDialog(window, result);
    // Null afterwards, so that no path can delete it a second time.
    if (LicenceFont != nullptr) DeleteObject(LicenceFont);
    LicenceFont = nullptr;
}

void DrawLogo(HWND window) {
    HDC dc = GetDC(window);
    DrawBitmapAt(dc, 7, 5, InputOf(window).logo);
    if (dc != nullptr) ReleaseDC(window, dc);
}

INT_PTR LicenceColours(HWND window, HDC dc, HWND control) {
    if (control != GetDlgItem(window, IDC_LICENCE_TEXT)) return FALSE;
    SetTextColor(dc, RGB(0, 255, 0));
    SetBkColor(dc, RGB(0, 0, 0));
    return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
}

void Command(HWND window, WORD id) {
    if (g_handingOff) return;
    if (id == IDOK) {
        g_handingOff = true;
        const WelcomeDialogInput& input = InputOf(window);
        if (input.handOff.cabBase != nullptr) LaunchAppManager(input.handOff, input.hooks);
        g_handingOff = false;
        CloseDialog(window, IDOK);
    } else if (id == IDCANCEL) {
        CloseDialog(window, IDCANCEL);
    }
}

}  // namespace

INT_PTR CALLBACK WelcomeDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitDialog(window, lParam);
            return FALSE;
        case WM_PAINT:
            // Posted, not drawn now: the default painting runs after we return,
            // and the logo must land on top of it.
            if (InputOf(window).logo != nullptr) PostMessageA(window, WM_SETUP_DRAWLOGO, 0, 0);
            return FALSE;
        case WM_SETUP_DRAWLOGO:
            DrawLogo(window);
            return FALSE;
        case WM_CTLCOLORSTATIC:
            return LicenceColours(window, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_COMMAND:
            Command(window, LOWORD(wParam));
            return FALSE;
        default:
            return FALSE;
    }
}
