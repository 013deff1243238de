// uidriver: drives one program's windows for the end-to-end tests.
//
// A console program that reads one command per line on stdin and answers
// with zero or more data lines, then one line "ok [value]" or "error text".
// It starts the program under test itself, so it can wait for its exit code.
//
//   env NAME [VALUE]            set (or, without VALUE, remove) a variable for
//                               the program to be started
//   envw NAME [VALUE]           the same with UTF-8 text, set through the
//                               wide call (values the ANSI code page cannot
//                               spell)
//   cwd DIR                     its working directory
//   start COMMAND LINE          start it; ok pid=N
//   startw COMMAND LINE         the same with a UTF-8 command line, started
//                               through CreateProcessW (paths the ANSI code
//                               page cannot spell)
//   screen                      ok W H (primary screen size)
//   tempdir | sysdir            ok PATH, as the program would see them
//   windows                     its top-level windows, one "window" line each
//   wait-window MS CLASS [TITLE]  wait for a visible top-level window of the
//                               program (CLASS or TITLE "*" = any); its line
//   wait-gone HWND MS           wait until the window no longer exists
//   children HWND               one "child" line per child window
//   icon HWND                   ok error|warning|information|question|none|other:
//                               the icon a message box shows, told from the
//                               pixels of its icon control on the screen
//   click HWND                  post BM_CLICK to a button
//   command HWND ID             post WM_COMMAND(ID, BN_CLICKED) to a dialog
//   close HWND                  post WM_SYSCOMMAND SC_CLOSE (the close box)
//   post HWND MSG WPARAM LPARAM post any message (numbers decimal or 0x hex)
//   key HWND VK                 post WM_KEYDOWN and WM_KEYUP of VK
//   keypress VK                 a real key press and release (SendInput)
//   pixel X Y                   ok R G B of the screen pixel
//   screenshot FILE [HWND]      24-bit BMP of the screen or of the window's
//                               rectangle on screen
//   wait-exit MS                ok CODE (signed) once the program has ended
//   ping HWND                   send WM_NULL and wait for the reply; ok US, the
//                               microseconds the window's thread took to
//                               answer (how responsive its message loop is)
//   agree-wait HWND ID FILE MS  post WM_COMMAND(ID, BN_CLICKED), then wait for
//                               FILE to exist; ok US, the microseconds from
//                               the post to the file (a program's start,
//                               told by the log it writes first)
//   kill                        terminate the program
//   quit
//
// Window line:  window HWND pid=N class=C visible=0|1 owner=HWND rect=L,T,R,B
//               client=L,T,R,B title=TEXT       (rectangles in screen pixels;
//               owner 0x0 for a window without one)
// Child line:   child HWND id=N class=C style=0xS visible=0|1 rect=L,T,R,B text=TEXT
// Texts escape backslash, CR and LF as \\, \r and \n.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
struct Driver {
    PROCESS_INFORMATION child;
    bool started;
    char cwd[MAX_PATH];
};

Driver g_driver;
}  // namespace

static void Reply(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

static unsigned long ParseNumber(const char* text) { return std::strtoul(text, nullptr, 0); }

static HWND ParseWindow(const char* text) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(text, nullptr, 0)));
}

static void Escape(const char* in, char* out, size_t capacity) {
    size_t at = 0;
    for (; *in && at + 3 < capacity; ++in) {
        char c = *in;
        if (c == '\\' || c == '\r' || c == '\n') {
            out[at++] = '\\';
            out[at++] = c == '\\' ? '\\' : (c == '\r' ? 'r' : 'n');
        } else {
            out[at++] = c;
        }
    }
    out[at] = '\0';
}

// The text the window manager keeps for a window, read without sending it a
// message: the program under test runs no message loop while it works, and a
// sent WM_GETTEXT would wait for it. Edit controls keep their text to
// themselves, so they are asked, briefly.
static void WindowText(HWND window, char* out, size_t capacity) {
    static WCHAR wide[65536];
    static char raw[65536 * 2];
    wide[0] = 0;
    raw[0] = '\0';
    char cls[32];
    GetClassNameA(window, cls, sizeof(cls));
    if (lstrcmpiA(cls, "Edit") == 0) {
        DWORD_PTR length = 0;
        SendMessageTimeoutW(window, WM_GETTEXT, 65536, reinterpret_cast<LPARAM>(wide), SMTO_ABORTIFHUNG, 500,
                            &length);
        wide[65535] = 0;
    } else {
        InternalGetWindowText(window, wide, 65536);
    }
    WideCharToMultiByte(CP_ACP, 0, wide, -1, raw, sizeof(raw), nullptr, nullptr);
    raw[sizeof(raw) - 1] = '\0';
    Escape(raw, out, capacity);
}

static void PrintWindowLine(HWND window) {
    static char title[131072];
    char cls[256];
    RECT r, c;
    GetClassNameA(window, cls, sizeof(cls));
    GetWindowRect(window, &r);
    GetClientRect(window, &c);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    WindowText(window, title, sizeof(title));
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HWND owner = GetWindow(window, GW_OWNER);
    Reply(
        "window 0x%lx pid=%lu class=%s visible=%d owner=0x%lx rect=%ld,%ld,%ld,%ld client=%ld,%ld,%ld,%ld "
        "title=%s",
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)), pid, cls,
        IsWindowVisible(window) ? 1 : 0, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(owner)),
        r.left, r.top, r.right, r.bottom, origin.x, origin.y, origin.x + c.right, origin.y + c.bottom, title);
}

struct WindowQuery {
    const char* cls;    // null: any
    const char* title;  // null: any
    bool visibleOnly;
    bool print;
    HWND found;
};

static BOOL CALLBACK VisitTopLevel(HWND window, LPARAM param) {
    WindowQuery* query = reinterpret_cast<WindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (!g_driver.started || pid != g_driver.child.dwProcessId) return TRUE;
    if (query->visibleOnly && !IsWindowVisible(window)) return TRUE;
    char text[512];
    if (query->cls) {
        GetClassNameA(window, text, sizeof(text));
        if (lstrcmpiA(text, query->cls) != 0) return TRUE;
    }
    if (query->title) {
        text[0] = '\0';
        GetWindowTextA(window, text, sizeof(text));
        if (lstrcmpA(text, query->title) != 0) return TRUE;
    }
    if (query->print) {
        PrintWindowLine(window);
        return TRUE;
    }
    query->found = window;
    return FALSE;
}

static BOOL CALLBACK VisitChild(HWND window, LPARAM) {
    static char text[131072];
    char cls[256];
    RECT r;
    GetClassNameA(window, cls, sizeof(cls));
    GetWindowRect(window, &r);
    WindowText(window, text, sizeof(text));
    Reply("child 0x%lx id=%d class=%s style=0x%lx visible=%d rect=%ld,%ld,%ld,%ld text=%s",
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)), GetDlgCtrlID(window), cls,
          static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)), IsWindowVisible(window) ? 1 : 0,
          r.left, r.top, r.right, r.bottom, text);
    return TRUE;
}

static void WaitWindow(char* args) {
    char* rest = nullptr;
    DWORD timeout = std::strtoul(args, &rest, 0);
    while (*rest == ' ') ++rest;
    char* cls = rest;
    char* title = std::strchr(rest, ' ');
    if (title) *title++ = '\0';
    WindowQuery query = {nullptr, nullptr, true, false, nullptr};
    if (*cls && std::strcmp(cls, "*") != 0) query.cls = cls;
    if (title && std::strcmp(title, "*") != 0) query.title = title;
    DWORD start = GetTickCount();
    for (;;) {
        query.found = nullptr;
        EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&query));
        if (query.found) {
            PrintWindowLine(query.found);
            Reply("ok");
            return;
        }
        if (GetTickCount() - start >= timeout) break;
        Sleep(5);
    }
    Reply("error timeout");
}

// Writes a bottom-up 24-bit BMP of the screen rectangle r.
static bool SaveScreenRect(const char* path, RECT r) {
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (dib) {
        HGDIOBJ old = SelectObject(memory, dib);
        BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        GdiFlush();
        DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
        DWORD imageSize = stride * h;
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
        file.bfSize = file.bfOffBits + imageSize;
        info.bmiHeader.biSizeImage = imageSize;
        FILE* out = std::fopen(path, "wb");
        if (out) {
            ok = std::fwrite(&file, sizeof(file), 1, out) == 1 &&
                 std::fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out) == 1 &&
                 std::fwrite(bits, imageSize, 1, out) == 1;
            ok = std::fclose(out) == 0 && ok;
        }
        SelectObject(memory, old);
        DeleteObject(dib);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

// The icon control of a message box: a static of style SS_ICON.
static BOOL CALLBACK FindIconControl(HWND window, LPARAM param) {
    char cls[32];
    GetClassNameA(window, cls, sizeof(cls));
    if (lstrcmpiA(cls, "Static") == 0 && (GetWindowLongA(window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

// Which system icon the message box shows. Icon handles of another process
// cannot be read here, so its pixels on the screen are compared with each
// system icon as this process draws it, over the icon's opaque pixels only.
static const char* MessageBoxIcon(HWND box) {
    HWND control = nullptr;
    EnumChildWindows(box, FindIconControl, reinterpret_cast<LPARAM>(&control));
    if (!control) return "none";
    // A box without an icon style may keep the control, with no icon set.
    DWORD_PTR icon = 0;
    if (!SendMessageTimeoutA(control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 1000, &icon)) return "other";
    if (icon == 0) return "none";
    POINT at = {0, 0};
    ClientToScreen(control, &at);
    RECT client;
    GetClientRect(control, &client);
    const int size = client.right < client.bottom ? client.right : client.bottom;
    struct Candidate {
        const char* name;
        LPCSTR id;
    } candidates[] = {{"error", IDI_HAND},
                      {"warning", IDI_EXCLAMATION},
                      {"information", IDI_ASTERISK},
                      {"question", IDI_QUESTION}};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(memory, canvas);
    const char* best = "other";
    for (const Candidate& c : candidates) {
        HICON system = LoadIconA(nullptr, c.id);
        // Drawn once on white and once on black: the pixels that differ are
        // the transparent ones.
        COLORREF onWhite[64 * 64], onBlack[64 * 64];
        if (!system || size <= 0 || size > 64) continue;
        for (int pass = 0; pass < 2; ++pass) {
            RECT all = {0, 0, size, size};
            FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(pass ? BLACK_BRUSH : WHITE_BRUSH)));
            DrawIconEx(memory, 0, 0, system, size, size, 0, nullptr, DI_NORMAL);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    (pass ? onBlack : onWhite)[y * size + x] = GetPixel(memory, x, y);
        }
        int opaque = 0, same = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                COLORREF drawn = onWhite[y * size + x];
                if (drawn != onBlack[y * size + x]) continue;
                ++opaque;
                if (GetPixel(screen, at.x + x, at.y + y) == drawn) ++same;
            }
        }
        if (opaque > 0 && same * 10 >= opaque * 9) {
            best = c.name;
            break;
        }
    }
    SelectObject(memory, old);
    DeleteObject(canvas);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return best;
}

// The icon is told from the screen, and a box that has just appeared on a
// busy machine may not have painted it yet: an unknown picture is looked at
// again for a while before it is taken as the answer.
static const char* SettledMessageBoxIcon(HWND box) {
    const char* icon = MessageBoxIcon(box);
    for (int attempt = 0; attempt < 50 && !std::strcmp(icon, "other") && IsWindow(box); ++attempt) {
        Sleep(100);
        icon = MessageBoxIcon(box);
    }
    return icon;
}

static void StartWide(const char* utf8) {
    if (g_driver.started) {
        Reply("error already started");
        return;
    }
    static WCHAR line[32768];
    static WCHAR cwd[MAX_PATH];
    if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, line, 32768) == 0 ||
        MultiByteToWideChar(CP_UTF8, 0, g_driver.cwd, -1, cwd, MAX_PATH) == 0) {
        Reply("error not UTF-8");
        return;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, cwd[0] ? cwd : nullptr, &startup,
                        &g_driver.child)) {
        Reply("error CreateProcess %lu", GetLastError());
        return;
    }
    g_driver.started = true;
    Reply("ok pid=%lu", g_driver.child.dwProcessId);
}

static void Start(const char* commandLine) {
    if (g_driver.started) {
        Reply("error already started");
        return;
    }
    static char line[32768];
    lstrcpynA(line, commandLine, sizeof(line));
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr,
                        g_driver.cwd[0] ? g_driver.cwd : nullptr, &startup, &g_driver.child)) {
        Reply("error CreateProcess %lu", GetLastError());
        return;
    }
    g_driver.started = true;
    Reply("ok pid=%lu", g_driver.child.dwProcessId);
}

static void WaitExit(const char* args) {
    if (!g_driver.started) {
        Reply("error not started");
        return;
    }
    DWORD wait = WaitForSingleObject(g_driver.child.hProcess, ParseNumber(args));
    if (wait != WAIT_OBJECT_0) {
        Reply("error timeout");
        return;
    }
    DWORD code = 0;
    GetExitCodeProcess(g_driver.child.hProcess, &code);
    Reply("ok %ld", static_cast<long>(static_cast<LONG>(code)));
}

static void PressKey(WORD vk) {
    INPUT input[2] = {};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = vk;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

// Splits "word rest" in place: returns rest (possibly empty).
static char* SplitWord(char* text) {
    char* space = std::strchr(text, ' ');
    if (!space) return text + std::strlen(text);
    *space = '\0';
    return space + 1;
}

static long long MicrosecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
}

// A window's thread answers a sent message only between the messages it
// handles, so the time to the reply is how long its loop is held.
static void Ping(HWND window) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result)) {
        Reply("error no reply");
        return;
    }
    Reply("ok %lld", MicrosecondsSince(start));
}

static void AgreeAndWait(char* args) {
    char* idText = SplitWord(args);
    char* file = SplitWord(idText);
    char* timeoutText = SplitWord(file);
    HWND dialog = ParseWindow(args);
    int id = static_cast<int>(ParseNumber(idText));
    DWORD timeout = ParseNumber(timeoutText);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    DWORD begun = GetTickCount();
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    while (GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - begun >= timeout) {
            Reply("error timeout");
            return;
        }
        Sleep(1);
    }
    Reply("ok %lld", MicrosecondsSince(start));
}

static bool Handle(char* line) {
    char* args = SplitWord(line);
    if (!std::strcmp(line, "quit")) {
        Reply("ok");
        return false;
    } else if (!std::strcmp(line, "env")) {
        char* value = SplitWord(args);
        SetEnvironmentVariableA(args, *value ? value : nullptr);
        Reply("ok");
    } else if (!std::strcmp(line, "envw")) {
        char* value = SplitWord(args);
        static WCHAR name[256], wide[32768];
        if (MultiByteToWideChar(CP_UTF8, 0, args, -1, name, 256) == 0 ||
            MultiByteToWideChar(CP_UTF8, 0, value, -1, wide, 32768) == 0) {
            Reply("error not UTF-8");
        } else {
            SetEnvironmentVariableW(name, wide[0] ? wide : nullptr);
            Reply("ok");
        }
    } else if (!std::strcmp(line, "cwd")) {
        lstrcpynA(g_driver.cwd, args, MAX_PATH);
        Reply("ok");
    } else if (!std::strcmp(line, "start")) {
        Start(args);
    } else if (!std::strcmp(line, "startw")) {
        StartWide(args);
    } else if (!std::strcmp(line, "icon")) {
        Reply("ok %s", SettledMessageBoxIcon(ParseWindow(args)));
    } else if (!std::strcmp(line, "screen")) {
        Reply("ok %d %d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    } else if (!std::strcmp(line, "tempdir") || !std::strcmp(line, "sysdir")) {
        char path[MAX_PATH + 1] = "";
        if (line[0] == 't')
            GetTempPathA(sizeof(path), path);
        else
            GetSystemDirectoryA(path, sizeof(path));
        Reply("ok %s", path);
    } else if (!std::strcmp(line, "windows")) {
        WindowQuery query = {nullptr, nullptr, false, true, nullptr};
        EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&query));
        Reply("ok");
    } else if (!std::strcmp(line, "wait-window")) {
        WaitWindow(args);
    } else if (!std::strcmp(line, "wait-gone")) {
        char* rest = SplitWord(args);
        HWND window = ParseWindow(args);
        DWORD start = GetTickCount(), timeout = ParseNumber(rest);
        while (IsWindow(window) && GetTickCount() - start < timeout) Sleep(5);
        Reply(IsWindow(window) ? "error timeout" : "ok");
    } else if (!std::strcmp(line, "children")) {
        EnumChildWindows(ParseWindow(args), VisitChild, 0);
        Reply("ok");
    } else if (!std::strcmp(line, "click")) {
        PostMessageA(ParseWindow(args), BM_CLICK, 0, 0);
        Reply("ok");
    } else if (!std::strcmp(line, "command")) {
        char* rest = SplitWord(args);
        HWND dialog = ParseWindow(args);
        int id = static_cast<int>(ParseNumber(rest));
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        Reply("ok");
    } else if (!std::strcmp(line, "close")) {
        PostMessageA(ParseWindow(args), WM_SYSCOMMAND, SC_CLOSE, 0);
        Reply("ok");
    } else if (!std::strcmp(line, "post")) {
        char* a = SplitWord(args);
        char* b = SplitWord(a);
        char* c = SplitWord(b);
        BOOL ok = PostMessageA(ParseWindow(args), ParseNumber(a), ParseNumber(b), ParseNumber(c));
        Reply(ok ? "ok" : "error PostMessage");
    } else if (!std::strcmp(line, "key")) {
        char* rest = SplitWord(args);
        HWND window = ParseWindow(args);
        WPARAM vk = ParseNumber(rest);
        PostMessageA(window, WM_KEYDOWN, vk, 1);
        PostMessageA(window, WM_KEYUP, vk, 0xC0000001u);
        Reply("ok");
    } else if (!std::strcmp(line, "keypress")) {
        PressKey(static_cast<WORD>(ParseNumber(args)));
        Reply("ok");
    } else if (!std::strcmp(line, "pixel")) {
        char* rest = SplitWord(args);
        HDC screen = GetDC(nullptr);
        COLORREF c = GetPixel(screen, static_cast<int>(std::strtol(args, nullptr, 0)),
                              static_cast<int>(std::strtol(rest, nullptr, 0)));
        ReleaseDC(nullptr, screen);
        Reply("ok %d %d %d", GetRValue(c), GetGValue(c), GetBValue(c));
    } else if (!std::strcmp(line, "screenshot")) {
        char* rest = SplitWord(args);
        RECT r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (*rest && !GetWindowRect(ParseWindow(rest), &r)) {
            Reply("error no such window");
            return true;
        }
        Reply(SaveScreenRect(args, r) ? "ok" : "error screenshot");
    } else if (!std::strcmp(line, "wait-exit")) {
        WaitExit(args);
    } else if (!std::strcmp(line, "ping")) {
        Ping(ParseWindow(args));
    } else if (!std::strcmp(line, "agree-wait")) {
        AgreeAndWait(args);
    } else if (!std::strcmp(line, "kill")) {
        if (g_driver.started) TerminateProcess(g_driver.child.hProcess, 1);
        Reply("ok");
    } else {
        Reply("error unknown command %s", line);
    }
    return true;
}

int main() {
    static char line[65536];
    while (std::fgets(line, sizeof(line), stdin)) {
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
        if (n == 0) continue;
        if (!Handle(line)) break;
    }
    return 0;
}
