// WinMain: the whole setup, start to exit, on the one thread. Read the
// switches, switch the input method off, unpack the package settings and the
// logo, read [AppInfo], unpack the data file, copy it to the device, then
// run the welcome dialog, or, in an unattended run, the hand-off itself.
// Without switches the exit code is 0, or -1 when no device connection could
// be opened (11 or 12 for a failure before anything has happened, below);
// with any, one of exit_codes.h (setup_report_win32.h).
//
// /quiet and /passive take the very steps of an interactive run: only the
// windows the run shows (setup_report_win32.h says which) and the welcome
// dialog's question differ, the caller of such a run having accepted the
// licence.
//
// The files the setup reads itself (Setup.ini, Setup.bmp, the data file) go
// to a folder of the run's own under the temporary directory, which is
// removed again before the message when no device answers and once the
// welcome dialog has closed: two setups never read each other's files, and
// nothing of them stays behind. From the push on, the folder also receives
// the CAB files decoded ahead of "I agree"; what the hand-off did not stage
// goes with it. The data file is pushed only when this run unpacked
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

#include "common/setup_texts.h"
#include "common/setup_texts_win32.h"
#include "common/system_library_win32.h"
#include "device/app_manager.h"
#include "device/app_manager_win32.h"
#include "device/cab_prefetch_win32.h"
#include "device/data_push.h"
#include "device/data_push_win32.h"
#include "device/rapi_loader_win32.h"
#include "payload/archive.h"
#include "payload/extract_win32.h"
#include "payload/payload_digest.h"
#include "setup/command_line.h"
#include "setup/device_kinds.h"
#include "setup/exit_codes.h"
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
// window when the run shows them, and logs what came out; `stats`, when
// given, tells why an entry did not come out.
static int32_t Extract(const char* name, bool compressed, ArchiveExtractStats* stats = nullptr) {
    int32_t result = ExtractPayloadFile(name, g_setup.tempDir, compressed, stats, ReportShowsProgress());
    ReportExtracted(g_setup.tempDir, name, result);
    return result;
}

// One of this file's failures, said with the file or folder it is about.
static void ReportFailureAbout(SetupExit code, SetupTextKey text, const WCHAR* subject) {
    ReportFailure(code, SetupText(text), SetupText(TextFailureCaption), MB_OK | MB_ICONERROR, 0, subject);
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
        if (wideLength == 0 || wideLength >= capacity)
            wideLength = GetEnvironmentVariableW(L"TEMP", wide, capacity);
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
        GetPrivateProfileStringA(package::kSection, PackageKeyName(key), PackageDefaultText(info, key), value,
                                 sizeof(value), iniPath);
        const bool refused =
            PackageValueRefused(key, value) || (key == AppInfoZdx && IsDigestEntryName(value));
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
        if (!BuildRunFolderPath(folder, sizeof(folder), g_setup.tempDir, processId, attempt)) return false;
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
    return CabPrefetchStart(g_setup.instance, &g_setup.mainWindow, g_setup.tempDir, names, compressed, count);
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
            *pushFailed = !PushLeftNewCopy(PushDataFileToDevice(
                g_setup.localDataPath, reinterpret_cast<const char16_t*>(g_setup.deviceDataPath),
                ProgressToWindow(window)));
            if (!*pushFailed) ReportStepWideBytes("pushed", g_setup.deviceDataPath, size);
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

static void HandOffStepTaken(void*, HandOffStep step, const char* folder, const char* text, int32_t result) {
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
    if (WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(g_options.errorSwitch), -1, switchText,
                            sizeof(switchText), nullptr, nullptr) == 0)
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

// Whether an extraction into the run's folder failed for the folder's sake
// (a file could not be created or written: read-only, full).
static bool OutputFailed(const ArchiveExtractStats& stats) { return stats.outputFailed != 0; }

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
    // Without the buffer nothing can be unpacked anywhere safe: stop before
    // anything is written.
    if (!g_setup.scratch) {
        ReportFailure(SetupExitNoMemory, nullptr, nullptr, 0, GetLastError());
        return ReportEnd(-1, SetupExitNoMemory);
    }
    g_setup.mainWindow = nullptr;
    ExtractPayloadSetUp(g_setup.instance, &g_setup.mainWindow, g_setup.scratch, setup::kScratchSize);

    // The whole payload against its digest, before anything is written: a
    // damaged copy unpacks nothing, pushes nothing and stages nothing, and
    // the later extractions need no check of their own. Nothing has happened
    // yet, so even a run without switches ends with the cause's own code.
    if (DigestRefuses(CheckOwnPayload().status)) {
        static WCHAR self[MAX_PATH * 2];
        DWORD n = GetModuleFileNameW(instance, self, MAX_PATH * 2);
        if (n == 0 || n >= MAX_PATH * 2) self[0] = 0;
        ReportFailureAbout(SetupExitDamagedSetup, TextDamagedSetup, self);
        LocalFree(g_setup.scratch);
        return ReportEnd(SetupExitDamagedSetup, SetupExitDamagedSetup);
    }

    // The run's own folder under the temporary folder: a Setup.ini or
    // Setup.bmp in the shared temporary directory may be another run's, so
    // without a folder of its own the run reads nothing.
    // Room past MAX_PATH, so that a folder too long to use is still named.
    static WCHAR tempFolder[MAX_PATH * 2];
    if (!ReadTempFolder(tempFolder, MAX_PATH * 2) || !MakeRunFolder()) {
        ReportFailureAbout(SetupExitTempFolder, TextTempFolderUnusable, tempFolder);
        LocalFree(g_setup.scratch);
        return ReportEnd(SetupExitTempFolder, SetupExitTempFolder);
    }
    ReportStep("working folder", g_setup.tempDir);

    ArchiveExtractStats ini{}, logo{}, data{};
    if (Extract("setup.ini", false, &ini) != 0 && !OutputFailed(ini))
        ReportFailure(SetupExitDamagedSetup, nullptr, nullptr, 0, 0);
    Extract("setup.bmp", true, &logo);
    BuildSetupIniPath(g_setup.scratch, setup::kScratchSize, g_setup.tempDir);
    ReadPackageInfo(g_setup.scratch);
    DeleteFileA(g_setup.scratch);
    // Only the welcome dialog shows the logo. Converting it is a run's first
    // use of the display, which under Wine alone costs tens of milliseconds:
    // a run without the dialog leaves it unread.
    if (ReportShowsDialogs())
        g_setup.logoBitmap = LoadSetupBitmap(g_setup.tempDir, g_setup.scratch, setup::kScratchSize);
    else
        DiscardSetupBitmap(g_setup.tempDir, g_setup.scratch, setup::kScratchSize);
    ReportStep("package", g_setup.package.appName);

    // A ZDX that is not a plain file name (a path, a device, a wildcard) is
    // no data file: nothing is read, written or pushed under it. Nor is an
    // entry that did not come out whole.
    bool dataWhole = IsPlainEntryName(g_setup.package.dataFileName) &&
                     Extract(g_setup.package.dataFileName, true, &data) == 0 && BuildDataPaths();

    // The folder took the run's folder but not its files (read-only, full):
    // said as the cause, before anything reaches the device.
    if (OutputFailed(ini) || OutputFailed(logo) || OutputFailed(data)) {
        RemoveRunFolder();
        ReportFailureAbout(SetupExitTempFolder, TextTempFolderUnusable, tempFolder);
        if (g_setup.logoBitmap) DeleteObject(g_setup.logoBitmap);
        LocalFree(g_setup.scratch);
        return ReportEnd(SetupExitTempFolder, SetupExitTempFolder);
    }
    if (!dataWhole) ReportFailure(SetupExitDamagedSetup, nullptr, nullptr, 0, 0);

    // Nothing decodes on this thread from here on, so the workers may have
    // the process's decoder: they start before the device is reached, and
    // their work goes on behind the push and the dialog.
    const bool prefetching = StartCabPrefetch();
    bool pushFailed = false;
    if (!ConnectAndPush(dataWhole, &pushFailed)) {
        CabPrefetchEnd();
        RemoveRunFolder();
        ReportFailure(SetupExitNoDevice, SetupText(TextNoConnection), g_setup.package.appName, MB_OK, 0);
        return ReportEnd(-1, SetupExitNoDevice);
    }
    // The folder stays for the CAB files decoded while the dialog is up;
    // whatever the hand-off did not stage goes with it afterwards. The data
    // file goes now (the file system finds it whatever the case of the name
    // it was stored under).
    if (g_setup.localDataPath[0] != '\0') DeleteFileA(g_setup.localDataPath);
    if (!prefetching) StartCabPrefetch();
    // A run without switches keeps its 0: the welcome dialog follows.
    if (pushFailed) ReportFailureAbout(SetupExitPushFailed, TextPushFailed, g_setup.deviceDataPath);

    const HandOffHooks hooks = {ReportShowsProgress(), HandOffFailed, HandOffStepTaken, nullptr};
    const PackageInfo& package = g_setup.package;
    const DeviceKind& kind = DeviceKindAt(package.deviceKindIndex);
    const HandOffPackage handOff = {package.cabBase, kind.cabSuffixes, kind.suffixCount};
    if (ReportShowsDialogs()) {
        WelcomeDialogInput welcome = {g_setup.instance,
                                      package.appName,
                                      package.appVersion,
                                      DeviceKindDisplayText(package.deviceKindIndex),
                                      g_setup.logoBitmap,
                                      g_setup.scratch,
                                      setup::kScratchSize,
                                      &g_setup.mainWindow,
                                      handOff,
                                      &hooks};
        INT_PTR chosen = DialogBoxParamA(g_setup.instance, MAKEINTRESOURCEA(IDD_WELCOME), nullptr,
                                         WelcomeDialogProc, reinterpret_cast<LPARAM>(&welcome));
        if (chosen != IDOK) ReportFailure(SetupExitDeclined, nullptr, nullptr, 0, 0);
    } else {
        // The caller of an unattended run has accepted the licence.
        ReportStep("licence accepted by the command line");
        LaunchAppManager(handOff, &hooks);
    }
    CabPrefetchEnd();
    RemoveRunFolder();

    if (g_setup.logoBitmap) DeleteObject(g_setup.logoBitmap);
    LocalFree(g_setup.scratch);
    return ReportEnd(0, SetupExitSuccess);
}
