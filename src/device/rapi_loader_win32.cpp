// Run-time binding of RAPI.dll. The program has no import of it: a PC
// without ActiveSync must still start the setup and hear that no device is
// connected.
#include "device/rapi_loader_win32.h"

#include "common/system_library_win32.h"
#include "device/rapi_api_win32.h"

namespace {
struct RapiLibrary {
    HMODULE module;
    CeRapiInitExFn initEx;
    CeRapiUninitFn uninit;
    CeCreateFileFn createFile;
    CeWriteFileFn writeFile;
    CeCloseHandleFn closeHandle;
    CeMoveFileFn moveFile;
    CeDeleteFileFn deleteFile;
    CeGetFileAttributesFn getFileAttributes;
    CeGetLastErrorFn getLastError;
    bool connected;
};

RapiLibrary g_rapi;
}  // namespace

static void ReleaseRapi() {
    if (g_rapi.module) FreeLibrary(g_rapi.module);
    g_rapi = RapiLibrary{};
}

bool RapiConnect(DWORD timeoutMs) {
    ReleaseRapi();
    g_rapi.module = LoadSystemLibrary("RAPI.dll");
    if (!g_rapi.module) return false;
    if (!FindLibraryExport(g_rapi.module, "CeRapiInitEx", &g_rapi.initEx) ||
        !FindLibraryExport(g_rapi.module, "CeRapiUninit", &g_rapi.uninit) ||
        !FindLibraryExport(g_rapi.module, "CeCreateFile", &g_rapi.createFile) ||
        !FindLibraryExport(g_rapi.module, "CeWriteFile", &g_rapi.writeFile) ||
        !FindLibraryExport(g_rapi.module, "CeCloseHandle", &g_rapi.closeHandle) ||
        !FindLibraryExport(g_rapi.module, "CeMoveFile", &g_rapi.moveFile) ||
        !FindLibraryExport(g_rapi.module, "CeDeleteFile", &g_rapi.deleteFile) ||
        !FindLibraryExport(g_rapi.module, "CeGetFileAttributes", &g_rapi.getFileAttributes) ||
        !FindLibraryExport(g_rapi.module, "CeGetLastError", &g_rapi.getLastError)) {
        ReleaseRapi();
        return false;
    }

    RAPIINIT init;
    init.cbSize = sizeof(init);
    init.heRapiInit = nullptr;
    init.hrRapiInit = E_FAIL;
    HRESULT started = g_rapi.initEx(&init);
    bool up = SUCCEEDED(started) && init.heRapiInit &&
              // A wait that takes no message (wake mask 0), as a plain wait
              // would, but lets the progress window that was just drawn
              // reach the screen under every window system.
              MsgWaitForMultipleObjects(1, &init.heRapiInit, FALSE, timeoutMs, 0) == WAIT_OBJECT_0 &&
              SUCCEEDED(init.hrRapiInit);
    if (!up) {
        // A begun attempt that did not come up must still be ended.
        g_rapi.uninit();
        ReleaseRapi();
        return false;
    }
    g_rapi.connected = true;
    return true;
}

HANDLE RapiCreateFile(const WCHAR* path) {
    if (!g_rapi.connected) return INVALID_HANDLE_VALUE;
    return g_rapi.createFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool RapiWriteFile(HANDLE file, const void* data, DWORD length, DWORD* written) {
    *written = 0;
    if (!g_rapi.connected) return false;
    return g_rapi.writeFile(file, data, length, written, nullptr) != FALSE;
}

bool RapiCloseHandle(HANDLE file) { return g_rapi.connected && g_rapi.closeHandle(file) != FALSE; }

bool RapiMoveFile(const WCHAR* from, const WCHAR* to) {
    return g_rapi.connected && g_rapi.moveFile(from, to) != FALSE;
}

bool RapiDeleteFile(const WCHAR* path) { return g_rapi.connected && g_rapi.deleteFile(path) != FALSE; }

int RapiFileExists(const WCHAR* path) {
    if (!g_rapi.connected) return -1;
    if (g_rapi.getFileAttributes(path) != 0xFFFFFFFFu) return 1;
    const DWORD error = g_rapi.getLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? 0 : -1;
}

void RapiDisconnect() {
    if (!g_rapi.connected) return;
    g_rapi.uninit();
    ReleaseRapi();
}
