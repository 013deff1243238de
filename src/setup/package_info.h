// The package settings read from the [AppInfo] section of Setup.ini, and the
// plain rules that turn what the file holds into them: defaults, cuts and the
// paths built from them. Nothing here makes a platform call; the Win32 layer
// reads the INI file with the same defaults and capacities.
//
// Capacities count the terminating NUL; a longer value is cut to the
// capacity less one character.
#pragma once
#include <cstddef>
#include <cstdint>

#include "setup/device_kinds.h"

namespace package {
constexpr int kAppNameCapacity = 64;
constexpr int kDataFileNameCapacity = 60;
constexpr int kCabBaseCapacity = 64;
constexpr int kAppVersionCapacity = 16;
// Without a Machine key the setup takes the device kind table's own default
// row, the one an index outside the table falls back to as well.
constexpr int32_t kDefaultDeviceKindIndex = devicekind::kDefaultIndex;
constexpr const char kSection[] = "AppInfo";
constexpr const char kMachineKey[] = "Machine";
constexpr const char kTitleDefault[] = "(title)";
constexpr const char kVersionDefault[] = "(ver)";
// The payload entries the setup reads for itself: the package settings
// (stored, not compressed) and the logo of the welcome dialog.
constexpr const char kIniEntryName[] = "Setup.ini";
constexpr const char kLogoEntryName[] = "Setup.bmp";
// The run's own folder under the temporary directory: this prefix and four
// hex digits. Short, so that a temporary directory near the path limit still
// leaves room for the files inside it.
constexpr const char kRunFolderPrefix[] = "~cs";
constexpr int kRunFolderAttempts = 256;
}  // namespace package

namespace setup {
// The shared scratch buffer, in which the welcome dialog assembles its texts
// (cepack checks the publisher's licence against it).
constexpr int kScratchSize = 10000;
}  // namespace setup

struct PackageInfo {
    char appName[package::kAppNameCapacity];            // Name, default "(title)"
    char dataFileName[package::kDataFileNameCapacity];  // ZDX, default appName
    char cabBase[package::kCabBaseCapacity];            // CAB, default appName
    char appVersion[package::kAppVersionCapacity];      // Ver, default "(ver)"
    int32_t deviceKindIndex;                            // Machine, default 1
};

// The text keys of [AppInfo], in the order they must be read: the defaults
// of ZDX and CAB are the Name value already read.
enum AppInfoKey { AppInfoName = 0, AppInfoZdx, AppInfoCab, AppInfoVer, AppInfoKeyCount };

// The key as written in Setup.ini ("Name", "ZDX", "CAB", "Ver").
const char* PackageKeyName(AppInfoKey key);
// The field a key fills, and its capacity in bytes (NUL included).
char* PackageField(PackageInfo* info, AppInfoKey key);
int PackageFieldCapacity(AppInfoKey key);
// The text a missing key yields, given the fields read so far. For ZDX and
// CAB that is the current appName, so read Name first.
const char* PackageDefaultText(const PackageInfo* info, AppInfoKey key);

// What one Setup.ini holds in [AppInfo]: each text null when the key (or the
// section, or the file) is missing.
struct AppInfoValues {
    const char* text[AppInfoKeyCount];
    bool hasMachine;
    int32_t machine;
};

// Fills `info` from `values` exactly as reading the INI file does: keys in
// order, a missing key takes its default, a long value is cut to the
// capacity less one character.
void PackageInfoFromValues(PackageInfo* info, const AppInfoValues& values);

// Copies `value` into `field` of `capacity` bytes, cut to capacity - 1
// characters and NUL-terminated. Capacity must be at least 1.
void PackageCopyCut(char* field, int capacity, const char* value);

// "<tempDir>\Setup.ini" (tempDir already ends in a backslash, so two follow
// each other, which the file system reads as one). False, with `out` left
// empty, when it does not fit in `capacity` bytes.
bool BuildSetupIniPath(char* out, size_t capacity, const char* tempDir);

// tempDir followed directly by dataFileName. False, with `out` left empty,
// when the path does not fit in `capacity` bytes: a path is never cut.
bool BuildLocalDataPath(char* out, size_t capacity, const char* tempDir, const char* dataFileName);

// u"\windows\" followed by `wideName` (UTF-16, NUL-terminated). False, with
// `out` left empty, when it does not fit in `capacity` units.
bool BuildDeviceDataPath(char16_t* out, size_t capacity, const char16_t* wideName);

// "<tempDir>~csXXXX\" for the given attempt of the process `processId`: the
// folder in which one run keeps its own temporary files, so that no other
// run (of this package or another) reads or replaces them. Successive
// attempts give different names. False, with `out` left empty, when it does
// not fit in `capacity` bytes.
bool BuildRunFolderPath(char* out, size_t capacity, const char* tempDir, uint32_t processId,
                        uint32_t attempt);

// True for a name of the run folder's form: "~cs" and four hex digits, case
// ignored. A CAB value of this form is refused: the staging folder is named
// after the CAB value beside the run folders, and one setup's clean-up of its
// run folder would delete what another staged there.
bool IsRunFolderName(const char* name);

// True when a value read for `key` is longer than its field holds. ZDX and
// CAB name files and folders, so such a value is refused rather than cut (a
// cut name would be some other file); Name and Ver are display texts and are
// cut as ever, so they are never too long.
bool PackageValueTooLong(AppInfoKey key, size_t length);

// True when the value the setup reads for `key` names nothing, so that it
// leaves the field empty: a ZDX or CAB too long for its field, a CAB of the
// run folder's form. (The setup also refuses a ZDX naming the payload
// digest, a rule of the payload's.)
bool PackageValueRefused(AppInfoKey key, const char* value);

namespace setup {
// The longest [AppInfo] value the setup reads before it judges the length:
// anything longer is too long for every field all the same.
constexpr int kAppInfoReadCapacity = 256;
}  // namespace setup
