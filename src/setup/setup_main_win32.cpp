// WinMain: the whole setup, start to exit, on the one thread. Switch the
// input method off, unpack the package settings and the logo, read
// [AppInfo], unpack the data file, copy it to the device, then run the
// welcome dialog. Exit code 0, or -1 when no device connection could be
// opened.
//
// The files the setup reads itself (Setup.ini, Setup.bmp, the data file) go
// to a folder of the run's own under the temporary directory, which is
// removed again before the message when no device answers and once the
// welcome dialog has closed: two setups never read each other's files, and
// nothing of them stays behind. From the push on, the folder also receives
// the CAB files decoded ahead of "I agree"; what the hand-off did not stage
// goes with it. The data file is pushed only when this run unpacked
// it whole under a plain file name.
#include <windows.h>

#include "common/system_library_win32.h"
#include "device/app_manager.h"
#include "device/cab_prefetch_win32.h"
#include "device/data_push_win32.h"
#include "device/rapi_loader_win32.h"
#include "payload/archive.h"
#include "payload/extract_win32.h"
#include "setup/device_kinds.h"
#include "setup/package_info.h"
#include "setup/setup_state_win32.h"
#include "ui/progress_window_win32.h"
#include "ui/resource.h"
#include "ui/setup_bitmap_win32.h"
#include "ui/welcome_dialog_win32.h"

static_assert(sizeof(WCHAR) == sizeof(char16_t), "the device path is UTF-16");

SetupState g_setup;

static const char kNoConnection[] = "Can't Connect ActiveSync";

// The [AppInfo] keys in order, each with the default and the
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

// The data file's local and device paths. False, with both paths empty, when either does not fit or
// the name cannot be converted: the push then has nothing to copy.
static bool BuildDataPaths() {
    g_setup.deviceDataPath[0] = 0;
    if (!BuildLocalDataPath(g_setup.localDataPath, sizeof(g_setup.localDataPath), g_setup.tempDir,
                            g_setup.package.dataFileName))
        return false;
    WCHAR wideName[package::kDataFileNameCapacity];
    if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, g_setup.package.dataFileName, -1, wideName,
                            package::kDataFileNameCapacity) == 0 ||
        !BuildDeviceDataPath(reinterpret_cast<char16_t*>(g_setup.deviceDataPath),
                             sizeof(g_setup.deviceDataPath) / sizeof(g_setup.deviceDataPath[0]),
                             reinterpret_cast<const char16_t*>(wideName))) {
        g_setup.localDataPath[0] = '\0';
        return false;
    }
    return true;
}

// Makes the run's own folder under the temporary directory in `tempDir`
// and puts its path, ending in a backslash, in its place. A name another run
// holds is skipped: CreateDirectoryA fails for a folder that exists. False,
// with `tempDir` unchanged, when no folder could be made.
static bool MakeRunFolder() {
    char folder[MAX_PATH];
    const DWORD processId = GetCurrentProcessId();
    for (uint32_t attempt = 0; attempt < package::kRunFolderAttempts; ++attempt) {
        if (!BuildRunFolderPath(folder, sizeof(folder), g_setup.tempDir, processId, attempt))
            return false;
        if (CreateDirectoryA(folder, nullptr)) {
            lstrcpyA(g_setup.tempDir, folder);  // fits: both are MAX_PATH
            g_setup.runFolderMade = true;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

// Deletes whatever the run left in its folder (the archive may have written
// a name in another case than the one asked for); the folder stays.
static void ClearRunFolder() {
    if (!g_setup.runFolderMade) return;
    char path[MAX_PATH * 2];
    const int folderLength = lstrlenA(g_setup.tempDir);  // ends in a backslash
    lstrcpyA(path, g_setup.tempDir);
    lstrcpyA(path + folderLength, "*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            lstrcpyA(path + folderLength, found.cFileName);  // fits: 2 x MAX_PATH
            DeleteFileA(path);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
}

// The run's folder and whatever is left in it.
static void RemoveRunFolder() {
    if (!g_setup.runFolderMade) return;
    ClearRunFolder();
    g_setup.runFolderMade = false;
    char path[MAX_PATH];
    lstrcpyA(path, g_setup.tempDir);
    path[lstrlenA(path) - 1] = '\0';
    RemoveDirectoryA(path);
}

// Starts decoding, in the run's own folder, what the hand-off will stage:
// Setup.ini and the device kind's CAB files, while the device is reached
// and the user reads. Names the hand-off would refuse are left to it. Not
// started (false) when the data file, still in the folder for the push,
// has the name of one of them: the two would write one file.
static bool StartCabPrefetch() {
    if (!g_setup.runFolderMade || !IsPlainFileName(g_setup.package.cabBase)) return false;
    static char cabNames[devicekind::kMaxSuffixes][handoff::kBufferCapacity];
    const char* names[devicekind::kMaxSuffixes + 1] = {"setup.ini"};
    bool compressed[devicekind::kMaxSuffixes + 1] = {false};
    uint32_t count = 1;
    const DeviceKind& kind = DeviceKindAt(g_setup.package.deviceKindIndex);
    for (int i = 0; i < kind.suffixCount; ++i) {
        if (BuildCabEntryName(cabNames[i], sizeof(cabNames[i]), g_setup.package.cabBase,
                              kind.cabSuffixes[i]) != HandOffOk)
            return false;
        names[count] = cabNames[i];
        compressed[count] = true;
        ++count;
    }
    if (g_setup.localDataPath[0] != '\0')
        for (uint32_t i = 0; i < count; ++i)
            if (ArchiveNamesEqual(names[i], g_setup.package.dataFileName)) return false;
    return CabPrefetchStart(g_setup.instance, &g_setup.mainWindow, g_setup.tempDir, names,
                            compressed, count);
}

// The device connection and the copy of the data file, under one progress
// window: without a device the attempt takes its full time, and the user
// should see that the setup is at work meanwhile; the copy that follows
// fills the bar of the same window instead of opening a second one. False
// when no device answered (the connection is then down and nothing was
// copied).
static bool ConnectAndPush(bool dataWhole) {
    HWND window = OpenProgressWindow(g_setup.instance, g_setup.mainWindow);
    if (window) {
        // No message loop runs during the wait: paint the window and its
        // text now.
        UpdateWindow(window);
        SendMessageA(window, WM_SETUP_PROGRESS, 0, 0);
    }
    bool connected = RapiConnect();
    if (connected) {
        if (dataWhole) {
            PushDataFileToDevice(ProgressToWindow(window));
        } else {
            // As when the device refuses the file: the connection ends, and
            // the welcome dialog follows.
            RapiDisconnect();
        }
    }
    CloseProgressWindow(window);
    return connected;
}

// The setup takes no typed text: its buttons answer the keyboard and the
// licence box is read-only. With the input method off for the process, the
// system makes no window of its own for one beside each window of the setup
// and removes none after it, so every progress window comes and goes in
// less time. Nothing the user sees changes. A system without the library or
// the call is left as it is. The library stays loaded: the setting lives in
// it.
static void DisableInputMethod() {
    HMODULE imm = LoadSystemLibrary("imm32.dll");
    using DisableImeFn = BOOL(WINAPI*)(DWORD);
    DisableImeFn disable = nullptr;
    if (imm == nullptr || !FindLibraryExport(imm, "ImmDisableIME", &disable)) return;
    disable(static_cast<DWORD>(-1));  // every thread of the process
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    DisableInputMethod();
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

    // Without a folder of its own the run reads no file at all: a Setup.ini
    // or Setup.bmp in the shared temporary directory may be another run's.
    const bool ownFolder = MakeRunFolder();
    if (ownFolder) {
        ExtractPayloadFile("setup.ini", g_setup.tempDir, false);
        ExtractPayloadFile("setup.bmp", g_setup.tempDir, true);
        BuildSetupIniPath(g_setup.scratch, setup::kScratchSize, g_setup.tempDir);
        ReadPackageInfo(g_setup.scratch);
        DeleteFileA(g_setup.scratch);
        g_setup.logoBitmap = LoadSetupBitmap();
    } else {
        PackageInfoFromValues(&g_setup.package, AppInfoValues{});
    }

    // A ZDX that is not a plain file name (a path, a device, a wildcard) is
    // no data file: nothing is read, written or pushed under it. Nor is an
    // entry that did not come out whole.
    bool dataWhole = ownFolder && IsPlainEntryName(g_setup.package.dataFileName) &&
                     ExtractPayloadFile(g_setup.package.dataFileName, g_setup.tempDir, true) == 0 &&
                     BuildDataPaths();

    // Nothing decodes on this thread from here on, so the workers may have
    // the process's decoder: they start before the device is reached, and
    // their work goes on behind the push and the dialog.
    const bool prefetching = StartCabPrefetch();
    if (!ConnectAndPush(dataWhole)) {
        CabPrefetchEnd();
        RemoveRunFolder();
        MessageBoxA(nullptr, kNoConnection, g_setup.package.appName, MB_OK);
        return -1;
    }
    // The folder stays for the CAB files decoded while the dialog is up;
    // whatever the hand-off did not stage goes with it afterwards. The data
    // file goes now (the file system finds it whatever the case of the name
    // it was stored under).
    if (g_setup.localDataPath[0] != '\0') DeleteFileA(g_setup.localDataPath);
    if (!prefetching) StartCabPrefetch();

    DialogBoxParamA(g_setup.instance, MAKEINTRESOURCEA(IDD_WELCOME), nullptr, WelcomeDialogProc, 0);
    CabPrefetchEnd();
    RemoveRunFolder();

    if (g_setup.logoBitmap) DeleteObject(g_setup.logoBitmap);
    LocalFree(g_setup.scratch);
    return 0;
}
