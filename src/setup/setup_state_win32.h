// The process-wide state of the setup program (Win32 side).
#pragma once
#include <windows.h>

#include "setup/package_info.h"

namespace setup {
// Room for a full path: a temporary directory of up to MAX_PATH characters
// plus the longest data file name. A path that still does not fit is refused,
// never cut.
constexpr int kPathCapacity = MAX_PATH + package::kDataFileNameCapacity + 16;
}  // namespace setup

struct SetupState {
    HINSTANCE instance;
    HWND mainWindow;  // owner of progress windows: none, then the welcome dialog
    char* scratch;    // kScratchSize bytes, zero-filled; nobody's content survives a call
    // The run's own folder under the temporary directory, ending in a
    // backslash, while runFolderMade; the temporary directory itself before
    // that folder is made or when it could not be.
    char tempDir[MAX_PATH];
    bool runFolderMade;
    PackageInfo package;
    HBITMAP logoBitmap;
    char localDataPath[setup::kPathCapacity];
    WCHAR deviceDataPath[setup::kPathCapacity];
};

extern SetupState g_setup;
