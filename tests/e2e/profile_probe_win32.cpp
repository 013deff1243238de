// Reads [AppInfo] of each INI file named on the command line with the calls
// and the defaults, capacities and order the setup uses, and prints one line
// per file:  Name=<...>|Ver=<...>|Machine=<n>  (Machine as the platform
// returns it, before the setup falls back to its default row).
#include <windows.h>

#include <cstdio>

#include "setup/package_info.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char path[MAX_PATH];
        if (GetFullPathNameA(argv[i], MAX_PATH, path, nullptr) == 0) return 1;
        PackageInfo info;
        for (int k = 0; k < AppInfoKeyCount; ++k) {
            AppInfoKey key = static_cast<AppInfoKey>(k);
            GetPrivateProfileStringA(package::kSection, PackageKeyName(key), PackageDefaultText(&info, key),
                                     PackageField(&info, key), PackageFieldCapacity(key), path);
        }
        UINT machine = GetPrivateProfileIntA(package::kSection, package::kMachineKey,
                                             package::kDefaultDeviceKindIndex, path);
        printf("Name=%s|Ver=%s|Machine=%d\n", info.appName, info.appVersion, static_cast<int>(machine));
    }
    return 0;
}
