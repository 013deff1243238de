// The device emulator's path join, against the real DLL under Wine: a device
// path opens a file below the device folder, or nothing at all. Exit code:
// the number of failed checks.
#include <windows.h>

#include <cstdio>
#include <initializer_list>

#include "../ui/win32_check.h"
#include "device/rapi_api_win32.h"

// Returned by main as the exit code, so 0 means that all checks passed. The loop over the refused
// paths raises it directly.
int g_failures = 0;

// True for a folder as well as a file. Any failure to read the attributes counts as absent.
static bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

int main() {
    // wsprintfA takes no buffer size. The 32 spare bytes hold the 20 characters of
    // "emulator_join\device" that follow the temp path.
    char temp[MAX_PATH], root[MAX_PATH + 32], outside[MAX_PATH + 32];
    DWORD n = GetTempPathA(MAX_PATH, temp);
    CHECK(n > 0 && n < MAX_PATH);
    wsprintfA(outside, "%semulator_join", temp);
    wsprintfA(root, "%s\\device", outside);
    CreateDirectoryA(outside, nullptr);
    // Set before the DLL is loaded, so the value is there whether the DLL reads it while loading
    // or later.
    SetEnvironmentVariableA("CESETUP_DEVICE_DIR", root);

    HMODULE rapi = LoadLibraryA("rapi.dll");
    CHECK(rapi != nullptr);
    if (!rapi) return g_failures;
    auto initEx =
        reinterpret_cast<CeRapiInitExFn>(reinterpret_cast<void*>(GetProcAddress(rapi, "CeRapiInitEx")));
    auto create =
        reinterpret_cast<CeCreateFileFn>(reinterpret_cast<void*>(GetProcAddress(rapi, "CeCreateFile")));
    auto close =
        reinterpret_cast<CeCloseHandleFn>(reinterpret_cast<void*>(GetProcAddress(rapi, "CeCloseHandle")));
    auto uninit =
        reinterpret_cast<CeRapiUninitFn>(reinterpret_cast<void*>(GetProcAddress(rapi, "CeRapiUninit")));
    CHECK(initEx && create && close && uninit);
    if (!initEx || !create || !close || !uninit) return g_failures;
    // The last field starts as E_FAIL, so the second half of the check passes only if the call
    // itself stores a success code there.
    RAPIINIT init = {sizeof(init), nullptr, E_FAIL};
    CHECK(SUCCEEDED(initEx(&init)) && SUCCEEDED(init.hrRapiInit));

    // The control case: without one path that opens, a DLL that refused everything would pass the
    // loop below.
    HANDLE good = create(L"\\windows\\inside.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(good != INVALID_HANDLE_VALUE);
    if (good != INVALID_HANDLE_VALUE) close(good);
    char inside[MAX_PATH * 2];
    wsprintfA(inside, "%s\\windows\\inside.txt", root);
    CHECK(Exists(inside));

    // Each would land outside the device folder, or open a device.
    const WCHAR* refused[] = {L"\\..\\escape.txt",
                              L"\\windows\\..\\..\\escape.txt",
                              L"\\windows\\..\\..\\..\\escape.txt",
                              L"\\windows/../../escape.txt",
                              L"\\windows\\C:escape.txt",
                              L"\\windows\\\\escape.txt",
                              L"windows\\escape.txt",
                              L"\\windows\\COM1",
                              L"\\windows\\NUL.txt",
                              L"\\windows\\a*b?",
                              L"\\windows\\.\\escape.txt",
                              L"\\windows\\escape.",
                              L""};
    for (const WCHAR* path : refused) {
        HANDLE h = create(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            std::printf("FAIL: opened %ls\n", path);
            ++g_failures;
            close(h);
        }
    }
    char escaped[MAX_PATH * 2];
    // These look at the disk, in case a file was made although the call reported failure. From the
    // device folder, one ".." leads to `outside` and two lead to `temp`.
    for (const char* where : {outside, temp}) {
        wsprintfA(escaped, "%s\\escape.txt", where);
        CHECK(!Exists(escaped));
    }
    // A join that stopped ".." at the device folder, where it should refuse the path, would leave
    // the file here.
    wsprintfA(escaped, "%s\\escape.txt", root);
    CHECK(!Exists(escaped));
    uninit();

    DeleteFileA(inside);
    std::printf("%d failed\n", g_failures);
    return g_failures;
}
