// WinMain: the whole setup, start to exit, on the one thread. Switch the
// input method off, unpack the package settings and the logo, read
// [AppInfo], unpack the data file, copy it to the device, then run the
// welcome dialog. Exit code 0, or -1 when no device connection could be
// opened.
//
// The files the setup reads itself (Setup.ini, Setup.bmp, the data file) go
// to a folder of the run's own under the temporary directory, which is
// removed again before the welcome dialog opens, and before the message when
// no device answers: two setups never read each other's files, and nothing
// of them stays behind. The data file is pushed only when this run unpacked
// it whole under a plain file name.
//
// Before anything is written the whole payload is checked against its digest,
// and the temporary folder must take the run's folder and its files: a
// damaged setup or an unusable temporary folder is said once and ends the run
// with its own exit code (SetupExitDamagedSetup, SetupExitTempFolder), even
// in a run without switches, as nothing has happened by then. A data file
// that could not be copied to the device is said too; a run without switches
// then goes on to the welcome dialog and ends with 0, as it always did.
#include <windows.h>

#include "common/system_library_win32.h"
#include "device/data_push.h"
#include "device/data_push_win32.h"
#include "device/rapi_loader_win32.h"
#include "payload/archive.h"
#include "payload/extract_win32.h"
#include "payload/payload_digest.h"
#include "setup/device_kinds.h"
#include "setup/exit_codes.h"
#include "setup/package_info.h"
#include "setup/setup_state_win32.h"
#include "ui/progress_window_win32.h"
#include "ui/resource.h"
#include "ui/setup_bitmap_win32.h"
#include "ui/welcome_dialog_win32.h"

static_assert(sizeof(WCHAR) == sizeof(char16_t), "the device path is UTF-16");

SetupState g_setup;

static const char kNoConnection[] = "Can't Connect ActiveSync";
// The failures this file reports, each followed by the file or folder it is
// about.
static const char kFailureCaption[] = "SETUP";
static const char kDamagedSetup[] = "The setup file is damaged; download it again.";
static const char kTempFolderUnusable[] =
    "The temporary folder cannot be used: it is missing, read-only or full, or its name cannot be "
    "written in this system's code page.";
static const char kPushFailed[] = "The data file could not be copied to the device.";

// Shows one failure with what it is about, and returns its exit code. Every
// failure of the run goes through here, so that an unattended run can say it
// elsewhere. `subject` is wide: the file or folder may have a name the ANSI
// code page cannot spell.
static SetupExit TellFailure(SetupExit code, const char* text, const WCHAR* subject) {
    static WCHAR message[MAX_PATH * 2 + 512];
    int at = MultiByteToWideChar(CP_ACP, 0, text, -1, message, 512);
    if (at == 0) return code;
    --at;  // over the NUL
    if (subject && subject[0]) {
        message[at++] = L'\n';
        message[at++] = L'\n';
        lstrcpynW(message + at, subject, MAX_PATH * 2);
    }
    WCHAR caption[16];
    MultiByteToWideChar(CP_ACP, 0, kFailureCaption, -1, caption, 16);
    MessageBoxW(nullptr, message, caption, MB_OK | MB_ICONERROR);
    return code;
}

// The temporary folder as the user knows it, for the message, and true when
// its ANSI spelling names the same folder: the files the setup unpacks there
// are opened by 8-bit paths.
static bool ReadTempFolder(WCHAR* wide, DWORD capacity) {
    DWORD wideLength = GetTempPathW(capacity, wide);
    if (wideLength == 0 || wideLength >= capacity) {
        // Too long for the system to hand out: named as the variables spell
        // it, in the order the system reads them.
        wideLength = GetEnvironmentVariableW(L"TMP", wide, capacity);
        if (wideLength == 0 || wideLength >= capacity) wideLength = GetEnvironmentVariableW(L"TEMP", wide, capacity);
        if (wideLength == 0 || wideLength >= capacity) wide[0] = 0;
        return false;
    }
    DWORD length = GetTempPathA(MAX_PATH, g_setup.tempDir);
    if (length == 0 || length >= MAX_PATH) return false;
    char spelled[MAX_PATH * 2];
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, spelled, sizeof(spelled), nullptr, &lossy);
    return n > 0 && !lossy && lstrcmpA(spelled, g_setup.tempDir) == 0;
}

// The [AppInfo] keys in order, each with the default and the
// capacity of package_info.cpp. GetPrivateProfileStringA does the defaulting
// and the cut itself.
//
// A ZDX or CAB value longer than its field is refused, never cut (a cut name
// is some other file or folder): the field is left empty, which names
// nothing, so no data file is pushed and "I agree" stages nothing. So are a
// ZDX naming the payload digest and a CAB of the run folder's form.
static void ReadPackageInfo(const char* iniPath) {
    PackageInfo* info = &g_setup.package;
    for (int k = 0; k < AppInfoKeyCount; ++k) {
        AppInfoKey key = static_cast<AppInfoKey>(k);
        char value[setup::kAppInfoReadCapacity];
        GetPrivateProfileStringA(package::kSection, PackageKeyName(key), PackageDefaultText(info, key),
                                 value, sizeof(value), iniPath);
        const bool refused = PackageValueRefused(key, value) || (key == AppInfoZdx && IsDigestEntryName(value));
        PackageCopyCut(PackageField(info, key), PackageFieldCapacity(key), refused ? "" : value);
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
// a name in another case than the one asked for) and the folder itself.
static void RemoveRunFolder() {
    if (!g_setup.runFolderMade) return;
    g_setup.runFolderMade = false;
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
    lstrcpyA(path, g_setup.tempDir);
    path[folderLength - 1] = '\0';
    RemoveDirectoryA(path);
}

// The device connection and the copy of the data file, under one progress
// window: without a device the attempt takes its full time, and the user
// should see that the setup is at work meanwhile; the copy that follows
// fills the bar of the same window instead of opening a second one. False
// when no device answered (the connection is then down and nothing was
// copied). *pushFailed: a copy was begun and did not end with the whole
// file on the device.
static bool ConnectAndPush(bool dataWhole, bool* pushFailed) {
    *pushFailed = false;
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
            *pushFailed = !PushLeftNewCopy(PushDataFileToDevice(ProgressToWindow(window)));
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

// Whether an extraction into the run's folder failed for the folder's sake
// (a file could not be created or written: read-only, full).
static bool OutputFailed(const ArchiveExtractStats& stats) { return stats.outputFailed != 0; }

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    DisableInputMethod();
    g_setup.instance = instance;
    g_setup.scratch = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, setup::kScratchSize));
    // Without the buffer nothing can be unpacked anywhere safe: stop before
    // anything is written.
    if (!g_setup.scratch) return -1;
    g_setup.mainWindow = nullptr;

    // The whole payload against its digest, before anything is written: a
    // damaged copy unpacks nothing, pushes nothing and stages nothing, and
    // the later extractions need no check of their own.
    if (DigestRefuses(CheckOwnPayload().status)) {
        static WCHAR self[MAX_PATH * 2];
        DWORD n = GetModuleFileNameW(instance, self, MAX_PATH * 2);
        if (n == 0 || n >= MAX_PATH * 2) self[0] = 0;
        return TellFailure(SetupExitDamagedSetup, kDamagedSetup, self);
    }

    // The run's own folder under the temporary folder: a Setup.ini or
    // Setup.bmp in the shared temporary directory may be another run's, so
    // without a folder of its own the run reads nothing.
    // Room past MAX_PATH, so that a folder too long to use is still named.
    static WCHAR tempFolder[MAX_PATH * 2];
    if (!ReadTempFolder(tempFolder, MAX_PATH * 2) || !MakeRunFolder()) {
        LocalFree(g_setup.scratch);
        return TellFailure(SetupExitTempFolder, kTempFolderUnusable, tempFolder);
    }

    ArchiveExtractStats ini{}, logo{}, data{};
    ExtractPayloadFile("setup.ini", g_setup.tempDir, false, &ini);
    ExtractPayloadFile("setup.bmp", g_setup.tempDir, true, &logo);
    BuildSetupIniPath(g_setup.scratch, setup::kScratchSize, g_setup.tempDir);
    ReadPackageInfo(g_setup.scratch);
    DeleteFileA(g_setup.scratch);
    g_setup.logoBitmap = LoadSetupBitmap();

    // A ZDX that is not a plain file name (a path, a device, a wildcard) is
    // no data file: nothing is read, written or pushed under it. Nor is an
    // entry that did not come out whole.
    bool dataWhole = IsPlainEntryName(g_setup.package.dataFileName) &&
                     ExtractPayloadFile(g_setup.package.dataFileName, g_setup.tempDir, true, &data) == 0 &&
                     BuildDataPaths();

    if (OutputFailed(ini) || OutputFailed(logo) || OutputFailed(data)) {
        RemoveRunFolder();
        if (g_setup.logoBitmap) DeleteObject(g_setup.logoBitmap);
        LocalFree(g_setup.scratch);
        return TellFailure(SetupExitTempFolder, kTempFolderUnusable, tempFolder);
    }

    bool pushFailed = false;
    if (!ConnectAndPush(dataWhole, &pushFailed)) {
        RemoveRunFolder();
        MessageBoxA(nullptr, kNoConnection, g_setup.package.appName, MB_OK);
        return -1;
    }
    RemoveRunFolder();
    if (pushFailed) {
        // A run without switches keeps its 0: the welcome dialog follows.
        WCHAR device[setup::kPathCapacity];
        lstrcpynW(device, g_setup.deviceDataPath, setup::kPathCapacity);
        (void)TellFailure(SetupExitPushFailed, kPushFailed, device);
    }

    DialogBoxParamA(g_setup.instance, MAKEINTRESOURCEA(IDD_WELCOME), nullptr, WelcomeDialogProc, 0);

    if (g_setup.logoBitmap) DeleteObject(g_setup.logoBitmap);
    LocalFree(g_setup.scratch);
    return 0;
}
