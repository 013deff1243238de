// A stand-in for RAPI.dll that maps the device's file system onto a host
// folder, for running the setup under Wine without a handheld.
//
// Settings, read from the environment at each connection attempt:
//   CESETUP_DEVICE_DIR             the device's root folder (a Windows path, or a
//                                  Unix path, read through drive Z:). Unset or
//                                  empty: no device is connected.
//   CESETUP_RAPI_REFUSE=1          a device is there but the connection fails:
//                                  the event is signalled with a failed result.
//   CESETUP_RAPI_CREATE_FAIL=1     CeCreateFile fails.
//   CESETUP_RAPI_WRITE_FAIL_AFTER=N  the device takes N bytes in all; the write
//                                  that would pass them stores what still fits
//                                  and fails, and so does every later write.
//   CESETUP_RAPI_SHORT_WRITE_AFTER=N  as WRITE_FAIL_AFTER, but the write that
//                                  would pass N bytes reports success with the
//                                  smaller count it took (a short write).
//   CESETUP_RAPI_CLOSE_FAIL=1      CeCloseHandle of a file fails (the file is
//                                  closed all the same).
//   CESETUP_RAPI_MOVE_FAIL=1       every CeMoveFile fails.
//   CESETUP_RAPI_MOVE_FAIL_AT=N    only the Nth CeMoveFile of the connection
//                                  (from 1) fails.
//   CESETUP_RAPI_DELETE_FAIL=1     every CeDeleteFile fails.
//   CESETUP_RAPI_ATTRIBUTES_FAIL=1 CeGetFileAttributes fails with an error
//                                  other than "not found" (the device cannot tell).
//   CESETUP_RAPI_WRITE_DELAY_MS=M  every CeWriteFile first sleeps M ms.
//   CESETUP_RAPI_PAUSE_AFTER=N     once N bytes have been written, the next write
//   CESETUP_RAPI_PAUSE_MS=M        waits M ms first (once, default 3000), so a
//                                  test can look at the progress window mid-copy.
//   CESETUP_RAPI_LOG               a file to which every call appends one line.
//
// A failed call sets the error CeGetLastError returns, as the real library
// keeps the device's last error. Like the real library: with no device, CeRapiInit never returns and the
// event of CeRapiInitEx is never signalled; with a device it is signalled at
// once. Device paths ("\windows\name") are taken below the root folder; a
// path that would leave it ("..", a drive, a device name) fails to open.
#include <windows.h>

#include <cstdarg>
#include <cstdlib>

#include "device/rapi_api_win32.h"
#include "payload/archive.h"

namespace {
struct Emulator {
    WCHAR root[MAX_PATH];
    bool connected;
    HANDLE initEvent;
    bool createFails;
    bool writeLimited;
    bool writeShort;  // the limit gives a short write, not a failed one
    unsigned long long writeLimit;
    bool closeFails;
    bool moveFails;
    unsigned long long moveFailAt;
    unsigned long long moves;
    bool deleteFails;
    bool attributesFail;
    DWORD lastError;
    unsigned long long written;
    DWORD writeDelayMs;
    bool pauseArmed;
    unsigned long long pauseAfter;
    DWORD pauseMs;
};

Emulator g_emu;
}  // namespace

static bool ReadSetting(const char* name, char* out, DWORD capacity) {
    DWORD n = GetEnvironmentVariableA(name, out, capacity);
    return n > 0 && n < capacity;
}

static unsigned long long ReadNumber(const char* name, bool* present) {
    char text[32];
    *present = ReadSetting(name, text, sizeof(text));
    return *present ? std::strtoull(text, nullptr, 10) : 0;
}

// A Unix path ("/tmp/dev") becomes "Z:\tmp\dev"; a Windows path stays.
static bool ToWindowsPath(const char* in, WCHAR* out, int capacity) {
    char path[MAX_PATH + 3];
    int at = 0;
    if (in[0] == '/') {
        path[at++] = 'Z';
        path[at++] = ':';
    }
    for (const char* p = in; *p; ++p) {
        if (at >= MAX_PATH) return false;
        path[at++] = *p == '/' ? '\\' : *p;
    }
    while (at > 0 && path[at - 1] == '\\') --at;
    path[at] = '\0';
    return MultiByteToWideChar(CP_ACP, 0, path, -1, out, capacity) > 0;
}

static void Log(const char* format, ...) {
    char name[MAX_PATH];
    WCHAR path[MAX_PATH];
    if (!ReadSetting("CESETUP_RAPI_LOG", name, sizeof(name)) || !ToWindowsPath(name, path, MAX_PATH)) return;
    char line[600];
    va_list args;
    va_start(args, format);
    int n = wvsprintfA(line, format, args);
    va_end(args);
    line[n++] = '\n';
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD done;
    WriteFile(file, line, n, &done, nullptr);
    CloseHandle(file);
}

// Reads the settings; true when a device is connected.
static bool LoadSettings() {
    g_emu = Emulator{};
    char dir[MAX_PATH];
    if (!ReadSetting("CESETUP_DEVICE_DIR", dir, sizeof(dir))) return false;
    if (!ToWindowsPath(dir, g_emu.root, MAX_PATH)) return false;
    bool present;
    g_emu.createFails = ReadNumber("CESETUP_RAPI_CREATE_FAIL", &present) != 0;
    g_emu.writeLimit = ReadNumber("CESETUP_RAPI_WRITE_FAIL_AFTER", &g_emu.writeLimited);
    if (!g_emu.writeLimited) {
        g_emu.writeLimit = ReadNumber("CESETUP_RAPI_SHORT_WRITE_AFTER", &g_emu.writeShort);
        g_emu.writeLimited = g_emu.writeShort;
    }
    g_emu.closeFails = ReadNumber("CESETUP_RAPI_CLOSE_FAIL", &present) != 0;
    g_emu.moveFails = ReadNumber("CESETUP_RAPI_MOVE_FAIL", &present) != 0;
    g_emu.moveFailAt = ReadNumber("CESETUP_RAPI_MOVE_FAIL_AT", &present);
    g_emu.deleteFails = ReadNumber("CESETUP_RAPI_DELETE_FAIL", &present) != 0;
    g_emu.attributesFail = ReadNumber("CESETUP_RAPI_ATTRIBUTES_FAIL", &present) != 0;
    g_emu.writeDelayMs = static_cast<DWORD>(ReadNumber("CESETUP_RAPI_WRITE_DELAY_MS", &present));
    g_emu.pauseAfter = ReadNumber("CESETUP_RAPI_PAUSE_AFTER", &g_emu.pauseArmed);
    g_emu.pauseMs = static_cast<DWORD>(ReadNumber("CESETUP_RAPI_PAUSE_MS", &present));
    if (!present) g_emu.pauseMs = 3000;
    // Every device has a \windows folder.
    WCHAR windowsDir[MAX_PATH + 16];
    lstrcpyW(windowsDir, g_emu.root);
    lstrcatW(windowsDir, L"\\windows");
    CreateDirectoryW(g_emu.root, nullptr);
    CreateDirectoryW(windowsDir, nullptr);
    return true;
}

// A device path is joined below the root only when it stays there: it
// begins with a backslash, and every part between backslashes is a plain
// file name (no "." or "..", no drive, no second separator, no device
// name), so no test can make the emulator write outside its device folder.
static bool DevicePathStaysInside(const WCHAR* path) {
    if (path == nullptr || path[0] != L'\\') return false;
    const WCHAR* part = path + 1;
    for (;;) {
        const WCHAR* end = part;
        while (*end != L'\0' && *end != L'\\') ++end;
        char name[MAX_PATH];
        int length = static_cast<int>(end - part);
        if (length == 0 || length >= MAX_PATH) return false;
        // Characters the ANSI code page lacks become '?', which is refused.
        int n = WideCharToMultiByte(CP_ACP, 0, part, length, name, sizeof(name) - 1, nullptr, nullptr);
        if (n <= 0) return false;
        name[n] = '\0';
        if (!IsPlainFileName(name)) return false;
        if (*end == L'\0') return true;
        part = end + 1;
    }
}

extern "C" {

HRESULT WINAPI CeRapiInitEx(RAPIINIT* init) {
    if (!init || init->cbSize != sizeof(RAPIINIT)) {
        Log("CeRapiInitEx bad-argument");
        return E_INVALIDARG;
    }
    bool device = LoadSettings();
    g_emu.initEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    init->heRapiInit = g_emu.initEvent;
    init->hrRapiInit = E_PENDING;
    char refuse[8];
    bool refused = ReadSetting("CESETUP_RAPI_REFUSE", refuse, sizeof(refuse)) && refuse[0] == '1';
    if (device && refused) {
        init->hrRapiInit = E_FAIL;
        SetEvent(g_emu.initEvent);
        Log("CeRapiInitEx refused");
    } else if (device) {
        init->hrRapiInit = S_OK;
        g_emu.connected = true;
        SetEvent(g_emu.initEvent);
        Log("CeRapiInitEx connected");
    } else {
        // No device: the attempt never finishes, as with the real library.
        Log("CeRapiInitEx no-device");
    }
    return S_OK;
}

HRESULT WINAPI CeRapiInit(void) {
    if (!LoadSettings()) {
        Log("CeRapiInit no-device (blocks)");
        Sleep(INFINITE);
    }
    g_emu.connected = true;
    Log("CeRapiInit connected");
    return S_OK;
}

HRESULT WINAPI CeRapiUninit(void) {
    Log("CeRapiUninit");
    if (g_emu.initEvent) CloseHandle(g_emu.initEvent);
    g_emu.initEvent = nullptr;
    bool was = g_emu.connected;
    g_emu.connected = false;
    return was ? S_OK : E_FAIL;
}

HANDLE WINAPI CeCreateFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                           LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                           DWORD flagsAndAttributes, HANDLE templateFile) {
    char name[MAX_PATH * 2];
    WideCharToMultiByte(CP_ACP, 0, fileName ? fileName : L"", -1, name, sizeof(name), nullptr, nullptr);
    if (!g_emu.connected || g_emu.createFails || !DevicePathStaysInside(fileName) ||
        lstrlenW(g_emu.root) + lstrlenW(fileName) >= MAX_PATH) {
        Log("CeCreateFile %s failed", name);
        g_emu.lastError = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    WCHAR path[MAX_PATH];
    lstrcpyW(path, g_emu.root);
    lstrcatW(path, fileName);
    HANDLE file = CreateFileW(path, desiredAccess, shareMode, security, creationDisposition,
                              flagsAndAttributes, templateFile);
    if (file == INVALID_HANDLE_VALUE) g_emu.lastError = GetLastError();
    Log("CeCreateFile %s %s", name, file == INVALID_HANDLE_VALUE ? "failed" : "ok");
    return file;
}

BOOL WINAPI CeWriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                        LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    if (g_emu.writeDelayMs) Sleep(g_emu.writeDelayMs);
    if (g_emu.pauseArmed && g_emu.written >= g_emu.pauseAfter) {
        g_emu.pauseArmed = false;
        Log("CeWriteFile pause %lu", static_cast<unsigned long>(g_emu.pauseMs));
        // A wait that takes no message (wake mask 0) but lets Wine put what
        // the caller has drawn so far on the screen, which a plain Sleep
        // would not. A message sent to the caller's windows ends the wait
        // early (another program's windows coming up do that), so it is
        // waited again for what is left.
        const DWORD start = GetTickCount();
        for (DWORD spent = 0; spent < g_emu.pauseMs; spent = GetTickCount() - start)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, g_emu.pauseMs - spent, 0);
    }
    DWORD take = bytesToWrite;
    bool fail = false;
    if (g_emu.writeLimited && bytesToWrite > g_emu.writeLimit - g_emu.written) {
        take = static_cast<DWORD>(g_emu.writeLimit - g_emu.written);
        fail = true;
    }
    DWORD done = 0;
    BOOL ok = g_emu.connected && WriteFile(file, buffer, take, &done, overlapped);
    g_emu.written += done;
    if (bytesWritten) *bytesWritten = done;
    if (fail && !g_emu.writeShort) ok = FALSE;
    if (!ok) g_emu.lastError = ERROR_DISK_FULL;
    Log("CeWriteFile %lu %s%s", static_cast<unsigned long>(bytesToWrite), ok ? "ok" : "failed",
        fail && ok ? " short" : "");
    return ok;
}

BOOL WINAPI CeCloseHandle(HANDLE object) {
    BOOL ok = CloseHandle(object);
    if (g_emu.closeFails) ok = FALSE;
    if (!ok) g_emu.lastError = ERROR_GEN_FAILURE;
    Log("CeCloseHandle %s", ok ? "ok" : "failed");
    return ok;
}

// The host path of a device path, or false when it would leave the device.
static bool HostPath(LPCWSTR devicePath, WCHAR* out) {
    if (!g_emu.connected || !DevicePathStaysInside(devicePath) ||
        lstrlenW(g_emu.root) + lstrlenW(devicePath) >= MAX_PATH)
        return false;
    lstrcpyW(out, g_emu.root);
    lstrcatW(out, devicePath);
    return true;
}

static void LogPath(const char* call, LPCWSTR path, const char* outcome) {
    char name[MAX_PATH * 2];
    WideCharToMultiByte(CP_ACP, 0, path ? path : L"", -1, name, sizeof(name), nullptr, nullptr);
    Log("%s %s %s", call, name, outcome);
}

BOOL WINAPI CeMoveFile(LPCWSTR existingName, LPCWSTR newName) {
    WCHAR from[MAX_PATH], to[MAX_PATH];
    ++g_emu.moves;
    BOOL ok = FALSE;
    if (g_emu.moveFails || g_emu.moveFailAt == g_emu.moves) {
        g_emu.lastError = ERROR_ACCESS_DENIED;
    } else if (!HostPath(existingName, from) || !HostPath(newName, to)) {
        g_emu.lastError = ERROR_INVALID_NAME;
    } else {
        // As on the device: the new name must not exist yet.
        ok = MoveFileW(from, to);
        if (!ok) g_emu.lastError = GetLastError();
    }
    LogPath("CeMoveFile", existingName, ok ? "ok" : "failed");
    return ok;
}

BOOL WINAPI CeDeleteFile(LPCWSTR fileName) {
    WCHAR path[MAX_PATH];
    BOOL ok = FALSE;
    if (g_emu.deleteFails) {
        g_emu.lastError = ERROR_ACCESS_DENIED;
    } else if (!HostPath(fileName, path)) {
        g_emu.lastError = ERROR_INVALID_NAME;
    } else {
        ok = DeleteFileW(path);
        if (!ok) g_emu.lastError = GetLastError();
    }
    LogPath("CeDeleteFile", fileName, ok ? "ok" : "failed");
    return ok;
}

DWORD WINAPI CeGetFileAttributes(LPCWSTR fileName) {
    WCHAR path[MAX_PATH];
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (g_emu.attributesFail) {
        g_emu.lastError = ERROR_GEN_FAILURE;
    } else if (!HostPath(fileName, path)) {
        g_emu.lastError = ERROR_INVALID_NAME;
    } else {
        attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) g_emu.lastError = GetLastError();
    }
    LogPath("CeGetFileAttributes", fileName, attributes == INVALID_FILE_ATTRIBUTES ? "failed" : "ok");
    return attributes;
}

DWORD WINAPI CeGetLastError(void) { return g_emu.lastError; }

}  // extern "C"

// The exports must keep the signatures the setup looks them up with.
[[maybe_unused]] static const CeRapiInitExFn kCheckInitEx = CeRapiInitEx;
[[maybe_unused]] static const CeRapiInitFn kCheckInit = CeRapiInit;
[[maybe_unused]] static const CeRapiUninitFn kCheckUninit = CeRapiUninit;
[[maybe_unused]] static const CeCreateFileFn kCheckCreate = CeCreateFile;
[[maybe_unused]] static const CeWriteFileFn kCheckWrite = CeWriteFile;
[[maybe_unused]] static const CeCloseHandleFn kCheckClose = CeCloseHandle;
[[maybe_unused]] static const CeMoveFileFn kCheckMove = CeMoveFile;
[[maybe_unused]] static const CeDeleteFileFn kCheckDelete = CeDeleteFile;
[[maybe_unused]] static const CeGetFileAttributesFn kCheckAttributes = CeGetFileAttributes;
[[maybe_unused]] static const CeGetLastErrorFn kCheckLastError = CeGetLastError;
