// LaunchAppManager: find the application manager through its App Paths
// entry, stage Setup.ini and the device kind's CABs (taken from the
// prefetch, which decoded them while the user read), start it. Each failure
// is handed to the caller's hooks (by default: one message box) and ends the
// hand-off; nothing is retried.
// What was staged stays, except after an entry that came out incomplete (a
// damaged CAB, a full disk): then everything this hand-off staged goes, so
// that no half-written package is left for the application manager.
#include "device/app_manager_win32.h"

#include <windows.h>

#include "common/setup_texts.h"
#include "device/app_manager.h"
#include "device/cab_prefetch_win32.h"
#include "payload/archive.h"

namespace {

const char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE";

void TellUser(void*, HandOffOutcome, const char* message, const char* caption, unsigned boxStyle,
              unsigned long) {
    MessageBoxA(nullptr, message, caption, boxStyle);
}

void TellNothing(void*, HandOffStep, const char*, const char*, int32_t) {}

const HandOffHooks kTellUser = {true, TellUser, TellNothing, nullptr};

// Every failure of the hand-off ends here: the outcome goes back to the
// caller, the message to its hooks.
HandOffOutcome Fail(const HandOffHooks& hooks, HandOffOutcome outcome, const char* message,
                    unsigned long systemError = 0) {
    hooks.failed(hooks.context, outcome, message, SetupText(TextHandOffCaption), MB_ICONERROR, systemError);
    return outcome;
}

// The key's default value as a NUL-terminated text in `value`. A value that
// does not fit with its NUL, or that cannot be read, gives false.
bool ReadAppPathsValue(HKEY key, char* value, DWORD capacity) {
    DWORD size = capacity;
    LONG status = RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    if (status != ERROR_SUCCESS || size > capacity) return false;
    // A string stored without its terminator comes back without one.
    if (size == 0 || value[size - 1] != '\0') {
        if (size >= capacity) return false;
        value[size] = '\0';
    }
    return true;
}

// Removes `name` from the staging folder. The path is built in `path`, which
// holds the longest staging folder and entry name.
void RemoveStaged(const char* stagingDir, const char* name, char* path, uint32_t capacity) {
    if (BuildStagedFilePath(path, capacity, stagingDir, name) == HandOffOk) DeleteFileA(path);
}

// Starts the command line as a process of its own, shown as SW_SHOW asks,
// and lets it run: the hand-off does not wait for the application manager.
// (WinExec would: it returns only once the started program waits for input
// or has ended, which holds the closing dialog for as long as the manager
// takes to come up.) On failure the system's error code is in GetLastError.
bool StartProgram(char* commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
        return false;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

}  // namespace

HandOffOutcome LaunchAppManager(const HandOffPackage& package, const HandOffHooks* given) {
    const HandOffHooks& hooks = given ? *given : kTellUser;
    char appPath[handoff::kBufferCapacity];
    char stagingDir[handoff::kBufferCapacity];
    char entryName[handoff::kBufferCapacity];
    char commandLine[handoff::kCommandLineCapacity];

    // Read access is all the hand-off needs; asking for more fails for a user
    // without administrator rights and would pass a working install off as
    // missing.
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS)
        return Fail(hooks, HandOffNotInstalled, SetupText(TextAppMgrNotInstalled), opened);
    bool read = ReadAppPathsValue(key, appPath, sizeof(appPath));
    RegCloseKey(key);
    if (!read) return Fail(hooks, HandOffNotFound, SetupText(TextAppMgrNotFound));

    // The staging folder is cut from the path itself, never from its quotes.
    UnquoteAppPathsValue(appPath);

    // A CAB value that is not a plain file name (a path, a device, a
    // wildcard) names no CAB file and no staging folder: nothing is made or
    // written under it.
    if (!IsPlainFileName(package.cabBase))
        return Fail(hooks, HandOffStagingFailed, SetupText(TextCopyFailed));
    PlatformFamily family = (GetVersion() & 0x80000000u) != 0 ? Family9x : FamilyNt;
    char tempDir[handoff::kBufferCapacity] = "";
    if (family == FamilyNt) {
        DWORD length = GetTempPathA(sizeof(tempDir), tempDir);
        if (length == 0 || length >= sizeof(tempDir)) tempDir[0] = '\0';
    }
    HandOffBuildResult built =
        BuildStagingDir(stagingDir, sizeof(stagingDir), family, appPath, tempDir, package.cabBase);
    if (built == HandOffNoBase) {
        // Too short to end in CEAPPMGR.EXE: the value names no application
        // manager, so there is no folder to stage in.
        return Fail(hooks, HandOffNotFound, SetupText(TextAppMgrNotFound));
    }
    if (built != HandOffOk || (family == FamilyNt && tempDir[0] == '\0'))
        return Fail(hooks, HandOffStagingFailed, SetupText(TextCopyFailed));

    hooks.step(hooks.context, HandOffStepStaging, stagingDir, stagingDir, 0);
    CreateDirectoryA(stagingDir, nullptr);

    ArchiveExtractStats stats = {};
    int32_t combined = CabPrefetchStage("setup.ini", stagingDir, false, &stats, hooks.progressWindows);
    hooks.step(hooks.context, HandOffStepExtracted, stagingDir, "Setup.ini", combined);
    bool incomplete = stats.failed != 0;
    for (int i = 0; i < package.suffixCount; ++i) {
        if (BuildCabEntryName(entryName, sizeof(entryName), package.cabBase, package.cabSuffixes[i]) !=
            HandOffOk) {
            combined |= -1;
            continue;
        }
        stats = {};
        int32_t extracted = CabPrefetchStage(entryName, stagingDir, true, &stats, hooks.progressWindows);
        hooks.step(hooks.context, HandOffStepExtracted, stagingDir, entryName, extracted);
        combined |= extracted;
        incomplete = incomplete || stats.failed != 0;
    }
    if (combined != 0) {
        if (incomplete) {
            // The names as asked for: the file system finds the stored
            // names whatever their letter case.
            RemoveStaged(stagingDir, "Setup.ini", commandLine, sizeof(commandLine));
            for (int i = 0; i < package.suffixCount; ++i)
                if (BuildCabEntryName(entryName, sizeof(entryName), package.cabBase,
                                      package.cabSuffixes[i]) == HandOffOk)
                    RemoveStaged(stagingDir, entryName, commandLine, sizeof(commandLine));
            RemoveDirectoryA(stagingDir);  // only when nothing else is in it
        }
        return Fail(hooks, HandOffStagingFailed, SetupText(TextCopyFailed));
    }

    if (BuildAppManagerCommandLine(commandLine, sizeof(commandLine), appPath, stagingDir) != HandOffOk)
        return Fail(hooks, HandOffStartFailed, SetupText(TextStartFailed));
    hooks.step(hooks.context, HandOffStepCommandLine, stagingDir, commandLine, 0);
    if (!StartProgram(commandLine))
        return Fail(hooks, HandOffStartFailed, SetupText(TextStartFailed), GetLastError());
    return HandOffStarted;
}
