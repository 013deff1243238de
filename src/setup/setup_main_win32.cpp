// WinMain: the whole setup, start to exit, on the one thread. Unpack the
// package settings and the logo, read [AppInfo], unpack the data file, copy
// it to the device, then run the welcome dialog. Exit code 0, or -1 when no
// device connection could be opened.
#include <windows.h>

#include "device/data_push_win32.h"
#include "device/rapi_loader_win32.h"
#include "payload/extract_win32.h"
#include "setup/device_kinds.h"
#include "setup/package_info.h"
#include "setup/setup_state.h"
#include "ui/resource.h"
#include "ui/setup_bitmap_win32.h"
#include "ui/welcome_dialog_win32.h"

static_assert(sizeof(WCHAR) == sizeof(char16_t), "the device path is UTF-16");

SetupState g_setup;

static const char kNoConnection[] = "Can't Connect ActiveSync";

// Steps 8 to 12: the [AppInfo] keys in order, each with the default and the
// capacity of package_info.cpp. GetPrivateProfileStringA does the defaulting
// and the cut itself.
static void ReadPackageInfo(const char* iniPath) {
    PackageInfo* info = &g_setup.package;
    for (int k = 0; k < AppInfoKeyCount; ++k) {
        AppInfoKey key = static_cast<AppInfoKey>(k);
        GetPrivateProfileStringA(package::kSection, PackageKeyName(key),
                                 PackageDefaultText(info, key), PackageField(info, key),
                                 PackageFieldCapacity(key), iniPath);
    }
    UINT machine = GetPrivateProfileIntA(package::kSection, package::kMachineKey,
                                         package::kDefaultDeviceKindIndex, iniPath);
    // A Machine outside the table falls back to the default row, so nothing
    // that indexes the table with this value reads outside it.
    info->deviceKindIndex = DeviceKindIndexOrDefault(static_cast<int32_t>(machine));
}

// Steps 16 and 17. A path that does not fit stays empty, so the push finds
// no file to open rather than a cut name; with these capacities a full
// temporary directory and the longest data file name always fit.
static void BuildDataPaths() {
    BuildLocalDataPath(g_setup.localDataPath, sizeof(g_setup.localDataPath), g_setup.tempDir,
                       g_setup.package.dataFileName);
    WCHAR wideName[package::kDataFileNameCapacity];
    g_setup.deviceDataPath[0] = 0;
    if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, g_setup.package.dataFileName, -1, wideName,
                            package::kDataFileNameCapacity) == 0) {
        return;
    }
    BuildDeviceDataPath(reinterpret_cast<char16_t*>(g_setup.deviceDataPath),
                        sizeof(g_setup.deviceDataPath) / sizeof(g_setup.deviceDataPath[0]),
                        reinterpret_cast<const char16_t*>(wideName));
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    g_setup.instance = instance;
    g_setup.scratch = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, setup::kScratchSize));
    // Without the buffer or a temporary directory nothing can be unpacked
    // anywhere safe: stop before anything is written.
    if (!g_setup.scratch) return -1;
    DWORD tempLength = GetTempPathA(MAX_PATH, g_setup.tempDir);
    if (tempLength == 0 || tempLength >= MAX_PATH) {
        LocalFree(g_setup.scratch);
        return -1;
    }
    g_setup.mainWindow = nullptr;

    ExtractPayloadFile("setup.ini", g_setup.tempDir, false);
    ExtractPayloadFile("setup.bmp", g_setup.tempDir, true);

    BuildSetupIniPath(g_setup.scratch, setup::kScratchSize, g_setup.tempDir);
    ReadPackageInfo(g_setup.scratch);
    DeleteFileA(g_setup.scratch);

    g_setup.logoBitmap = LoadSetupBitmap();

    ExtractPayloadFile(g_setup.package.dataFileName, g_setup.tempDir, true);
    BuildDataPaths();

    if (!RapiConnect()) {
        MessageBoxA(nullptr, kNoConnection, g_setup.package.appName, MB_OK);
        return -1;
    }
    PushDataFileToDevice();

    DialogBoxParamA(g_setup.instance, MAKEINTRESOURCEA(IDD_WELCOME), nullptr, WelcomeDialogProc, 0);

    if (g_setup.logoBitmap) DeleteObject(g_setup.logoBitmap);
    LocalFree(g_setup.scratch);
    return 0;
}
