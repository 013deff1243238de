// The package settings read from the [AppInfo] section of Setup.ini.
// Capacities count the terminating NUL; a longer value is cut to the
// capacity less one character.
#pragma once
#include <cstdint>

namespace package {
constexpr int kAppNameCapacity = 64;
constexpr int kDataFileNameCapacity = 60;
constexpr int kCabBaseCapacity = 64;
constexpr int kAppVersionCapacity = 16;
}  // namespace package

struct PackageInfo {
    char appName[package::kAppNameCapacity];            // Name, default "(title)"
    char dataFileName[package::kDataFileNameCapacity];  // ZDX, default appName
    char cabBase[package::kCabBaseCapacity];            // CAB, default appName
    char appVersion[package::kAppVersionCapacity];      // Ver, default "(ver)"
    int32_t deviceKindIndex;                            // Machine, default 1
};
