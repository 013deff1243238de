// WinMain: the whole setup, start to exit, on the one thread. Read the
// switches, switch the input method off, unpack the package settings and the
// logo, read [AppInfo], unpack the data file, copy it to the device, then
// run the welcome dialog, or, in an unattended run, the hand-off itself.
// Without switches the exit code is 0, or -1 when no device connection could
// be opened; with any, one of exit_codes.h (setup_report_win32.h).
//
// /quiet and /passive take the very steps of an interactive run: only the
// windows the run shows (setup_report_win32.h says which) and the welcome
// dialog's question differ, the caller of such a run having accepted the
// licence.
//
// The files the setup reads itself (Setup.ini, Setup.bmp, the data file) go
// to a folder of the run's own under the temporary directory, which is
// removed again before the welcome dialog opens, and before the message when
// no device answers: two setups never read each other's files, and nothing
// of them stays behind. The data file is pushed only when this run unpacked
// it whole under a plain file name.
#include <windows.h>

#include "common/setup_texts.h"
#include "common/setup_texts_win32.h"
#include "common/system_library_win32.h"
#include "device/data_push.h"
#include "device/data_push_win32.h"
#include "device/rapi_loader_win32.h"
#include "payload/archive.h"
#include "payload/extract_win32.h"
#include "device/app_manager_win32.h"
#include "setup/command_line.h"
#include "setup/device_kinds.h"
#include "setup/package_info.h"
#include "setup/setup_report_win32.h"
#include "setup/setup_state_win32.h"
#include "ui/progress_window_win32.h"
#include "ui/resource.h"
#include "ui/setup_bitmap_win32.h"
#include "ui/welcome_dialog_win32.h"

static_assert(sizeof(WCHAR) == sizeof(char16_t), "the device path is UTF-16");

SetupState g_setup;

static const char kUsageCaption[] = "Setup";

// The switches of this run: static, for the log path alone is 64 KB.
static SetupOptions g_options;

// Extracts one entry of the payload into the run's folder, with a progress
// window when the run shows them, and logs what came out.
static int32_t Extract(const char* name, bool compressed) {
    int32_t result = ExtractPayloadFile(name, g_setup.tempDir, compressed, nullptr, ReportShowsProgress());
    ReportExtracted(g_setup.tempDir, name, result);
    return result;
}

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
// copied).
static bool ConnectAndPush(bool dataWhole) {
    HWND window = ReportShowsProgress() ? OpenProgressWindow(g_setup.instance, g_setup.mainWindow) : nullptr;
    if (window) {
        // No message loop runs during the wait: paint the window and its
        // text now.
        UpdateWindow(window);
        SendMessageA(window, WM_SETUP_PROGRESS, 0, 0);
    }
    bool connected = RapiConnect(g_options.deviceWaitSeconds * 1000);
    if (connected) {
        ReportStep("device connected");
        if (dataWhole) {
            // A whole push copies the local file as it is: its size is the
            // count of bytes that went.
            uint64_t size = 0;
            WIN32_FILE_ATTRIBUTE_DATA local;
            if (GetFileAttributesExA(g_setup.localDataPath, GetFileExInfoStandard, &local))
                size = (uint64_t(local.nFileSizeHigh) << 32) | local.nFileSizeLow;
            if (PushDataFileToDevice(ProgressToWindow(window)) == PushOk)
                ReportStepWideBytes("pushed", g_setup.deviceDataPath, size);
            else
                ReportFailure(SetupExitPushFailed, nullptr, nullptr, 0, 0);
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

// The hand-off's hooks of this run: its failures and steps go to the report.
static const SetupExit kHandOffExit[] = {SetupExitSuccess, SetupExitManagerNotInstalled,
                                         SetupExitManagerNotFound, SetupExitStagingFailed,
                                         SetupExitManagerStartFailed};

static void HandOffFailed(void*, HandOffOutcome outcome, const char* message, const char* caption,
                          unsigned boxStyle, unsigned long systemError) {
    ReportFailure(kHandOffExit[outcome], message, caption, boxStyle, systemError);
}

static void HandOffStepTaken(void*, HandOffStep step, const char* folder, const char* text,
                             int32_t result) {
    switch (step) {
    case HandOffStepStaging:
        ReportStep("staging folder", text);
        break;
    case HandOffStepExtracted:
        ReportExtracted(folder, text, result);
        break;
    case HandOffStepCommandLine:
        ReportStep("starting the application manager", text);
        break;
    }
}

// The command line was not understood: say so (only in an interactive run)
// and end before anything is unpacked.
static int RefuseCommandLine() {
    char switchText[cmdline::kSwitchTextCapacity * 2];
    if (WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(g_options.errorSwitch), -1,
                            switchText, sizeof(switchText), nullptr, nullptr) == 0)
        lstrcpyA(switchText, "?");
    static char message[2048];
    if (!BuildCommandLineComplaint(message, sizeof(message), g_options.error, switchText))
        lstrcpyA(message, switchText);
    ReportFailure(SetupExitBadCommandLine, message, kUsageCaption, MB_OK | MB_ICONERROR, 0);
    return ReportEnd(SetupExitBadCommandLine, SetupExitBadCommandLine);
}

static int ShowUsage() {
    static char usage[2048];
    if (ReportShowsDialogs() && BuildUsageText(usage, sizeof(usage)))
        MessageBoxA(nullptr, usage, kUsageCaption, MB_OK | MB_ICONINFORMATION);
    return ReportEnd(SetupExitSuccess, SetupExitSuccess);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const WCHAR* commandLine = GetCommandLineW();
    ParseSetupCommandLine(reinterpret_cast<const char16_t*>(commandLine), &g_options);
    ReportBegin(&g_options, commandLine);
    // Before the first window: every text the user reads comes from the set.
    SetupTextsChooseAtStart(instance, g_options.languageId);
    if (g_options.error != CommandLineOk) return RefuseCommandLine();
    if (g_options.help) return ShowUsage();

    DisableInputMethod();
    g_setup.instance = instance;
    g_setup.scratch = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, setup::kScratchSize));
    // Without the buffer or a temporary directory nothing can be unpacked
    // anywhere safe: stop before anything is written.
    if (!g_setup.scratch) {
        ReportFailure(SetupExitNoMemory, nullptr, nullptr, 0, GetLastError());
        return ReportEnd(-1, SetupExitNoMemory);
    }
    DWORD tempLength = GetTempPathA(MAX_PATH, g_setup.tempDir);
    if (tempLength == 0 || tempLength >= MAX_PATH) {
        ReportFailure(SetupExitTempFolder, nullptr, nullptr, 0, tempLength == 0 ? GetLastError() : 0);
        LocalFree(g_setup.scratch);
        return ReportEnd(-1, SetupExitTempFolder);
    }
    g_setup.mainWindow = nullptr;

    // Without a folder of its own the run reads no file at all: a Setup.ini
    // or Setup.bmp in the shared temporary directory may be another run's.
    const bool ownFolder = MakeRunFolder();
    if (ownFolder) {
        ReportStep("working folder", g_setup.tempDir);
        if (Extract("setup.ini", false) != 0)
            ReportFailure(SetupExitDamagedSetup, nullptr, nullptr, 0, 0);
        Extract("setup.bmp", true);
        BuildSetupIniPath(g_setup.scratch, setup::kScratchSize, g_setup.tempDir);
        ReadPackageInfo(g_setup.scratch);
        DeleteFileA(g_setup.scratch);
        g_setup.logoBitmap = LoadSetupBitmap();
    } else {
        ReportFailure(SetupExitTempFolder, nullptr, nullptr, 0, GetLastError());
        PackageInfoFromValues(&g_setup.package, AppInfoValues{});
    }
    ReportStep("package", g_setup.package.appName);

    // A ZDX that is not a plain file name (a path, a device, a wildcard) is
    // no data file: nothing is read, written or pushed under it. Nor is an
    // entry that did not come out whole.
    bool dataWhole = ownFolder && IsPlainEntryName(g_setup.package.dataFileName) &&
                     Extract(g_setup.package.dataFileName, true) == 0 &&
                     BuildDataPaths();
    if (ownFolder && !dataWhole) ReportFailure(SetupExitDamagedSetup, nullptr, nullptr, 0, 0);

    if (!ConnectAndPush(dataWhole)) {
        RemoveRunFolder();
        ReportFailure(SetupExitNoDevice, SetupText(TextNoConnection), g_setup.package.appName, MB_OK, 0);
        return ReportEnd(-1, SetupExitNoDevice);
    }
    RemoveRunFolder();

    const HandOffHooks hooks = {ReportShowsProgress(), HandOffFailed, HandOffStepTaken, nullptr};
    if (ReportShowsDialogs()) {
        INT_PTR chosen = DialogBoxParamA(g_setup.instance, MAKEINTRESOURCEA(IDD_WELCOME), nullptr,
                                         WelcomeDialogProc, reinterpret_cast<LPARAM>(&hooks));
        if (chosen != IDOK) ReportFailure(SetupExitDeclined, nullptr, nullptr, 0, 0);
    } else {
        // The caller of an unattended run has accepted the licence.
        ReportStep("licence accepted by the command line");
        LaunchAppManager(&hooks);
    }

    if (g_setup.logoBitmap) DeleteObject(g_setup.logoBitmap);
    LocalFree(g_setup.scratch);
    return ReportEnd(0, SetupExitSuccess);
}
