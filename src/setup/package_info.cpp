// [AppInfo] defaults and cuts, and the paths the driver builds from them.
#include "setup/package_info.h"

#include <cstring>

namespace {
struct KeyRule {
    const char* name;
    int capacity;
};

// Indexed directly by AppInfoKey, so the rows must stand in the order of that enum. A key is not
// range-checked.
const KeyRule kKeyRules[AppInfoKeyCount] = {
    {"Name", package::kAppNameCapacity},
    {"ZDX", package::kDataFileNameCapacity},
    {"CAB", package::kCabBaseCapacity},
    {"Ver", package::kAppVersionCapacity},
};

const char16_t kDeviceFolder[] = u"\\windows\\";
}  // namespace

const char* PackageKeyName(AppInfoKey key) { return kKeyRules[key].name; }

int PackageFieldCapacity(AppInfoKey key) { return kKeyRules[key].capacity; }

char* PackageField(PackageInfo* info, AppInfoKey key) {
    switch (key) {
        case AppInfoName:
            return info->appName;
        case AppInfoZdx:
            return info->dataFileName;
        case AppInfoCab:
            return info->cabBase;
        default:
            return info->appVersion;
    }
}

// ZDX and CAB fall back on the name already stored in the record, so appName must be filled before
// they are asked for.
const char* PackageDefaultText(const PackageInfo* info, AppInfoKey key) {
    switch (key) {
        case AppInfoName:
            return package::kTitleDefault;
        case AppInfoZdx:
        case AppInfoCab:
            return info->appName;
        default:
            return package::kVersionDefault;
    }
}

// The capacity counts the NUL and must be at least 1, or `room` would wrap round. With capacity 8,
// a value of ten characters keeps its first seven.
void PackageCopyCut(char* field, int capacity, const char* value) {
    size_t length = std::strlen(value);
    size_t room = static_cast<size_t>(capacity) - 1;
    if (length > room) length = room;
    // memmove: a default may be another field of the same record.
    std::memmove(field, value, length);
    field[length] = '\0';
}

void PackageInfoFromValues(PackageInfo* info, const AppInfoValues& values) {
    // Relies on AppInfoName coming before AppInfoZdx and AppInfoCab in the enum, since their
    // defaults read appName, by then already cut to its own capacity.
    for (int k = 0; k < AppInfoKeyCount; ++k) {
        AppInfoKey key = static_cast<AppInfoKey>(k);
        // Only null selects the default; an empty text is stored as empty.
        const char* value = values.text[k] ? values.text[k] : PackageDefaultText(info, key);
        PackageCopyCut(PackageField(info, key), PackageFieldCapacity(key), value);
    }
    // The number is stored as given, without a range check here.
    info->deviceKindIndex = values.hasMachine ? values.machine : package::kDefaultDeviceKindIndex;
}

// On failure `out` is an empty string, except with capacity 0, when nothing is written.
static bool JoinFits(char* out, size_t capacity, const char* first, const char* second) {
    if (capacity == 0) return false;
    out[0] = '\0';
    size_t a = std::strlen(first);
    size_t b = std::strlen(second);
    // Comparing with what is left avoids a sum that could wrap, and the first test keeps the
    // subtraction from going below zero. With capacity 10 and a = 4, b = 5 just fits.
    if (a >= capacity || b >= capacity - a) return false;  // + NUL
    std::memcpy(out, first, a);
    std::memcpy(out + a, second, b + 1);
    return true;
}

bool BuildSetupIniPath(char* out, size_t capacity, const char* tempDir) {
    return JoinFits(out, capacity, tempDir, "\\Setup.ini");
}

// No backslash is put between the parts, unlike in BuildSetupIniPath; it must come with one of
// them.
bool BuildLocalDataPath(char* out, size_t capacity, const char* tempDir, const char* dataFileName) {
    return JoinFits(out, capacity, tempDir, dataFileName);
}

bool BuildDeviceDataPath(char16_t* out, size_t capacity, const char16_t* wideName) {
    if (capacity == 0) return false;
    out[0] = u'\0';
    // Less the NUL that sizeof counts: 9 units for \windows\.
    size_t a = sizeof(kDeviceFolder) / sizeof(kDeviceFolder[0]) - 1;
    size_t b = 0;
    while (wideName[b] != u'\0') ++b;
    if (a >= capacity || b >= capacity - a) return false;
    for (size_t i = 0; i < a; ++i) out[i] = kDeviceFolder[i];
    // Runs to b inclusive, to bring the NUL along.
    for (size_t i = 0; i <= b; ++i) out[a + i] = wideName[i];
    return true;
}

bool BuildRunFolderPath(char* out, size_t capacity, const char* tempDir, uint32_t processId,
                        uint32_t attempt) {
    // The process id starts the sequence, so two setups starting together
    // begin apart; a name taken by another run moves on to the next.
    const uint32_t value = (processId * 40503u + attempt) & 0xFFFFu;
    char name[sizeof(package::kRunFolderPrefix) + 5 + 1];
    size_t at = sizeof(package::kRunFolderPrefix) - 1;
    std::memcpy(name, package::kRunFolderPrefix, at);
    // Highest digit first, always four. Process id 1 with attempt 0 gives 40503, written 9E37;
    // attempt 1 gives 9E38.
    for (int shift = 12; shift >= 0; shift -= 4) name[at++] = "0123456789ABCDEF"[(value >> shift) & 15];
    name[at++] = '\\';
    name[at] = '\0';
    return JoinFits(out, capacity, tempDir, name);
}

// Accepts the folder name as BuildRunFolderPath forms it, without the closing backslash and in any
// case. Only `name` is folded, so a capital in the prefix constant would never match.
bool IsRunFolderName(const char* name) {
    const size_t prefix = sizeof(package::kRunFolderPrefix) - 1;
    if (name == nullptr || std::strlen(name) != prefix + 4) return false;
    for (size_t i = 0; i < prefix; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != package::kRunFolderPrefix[i]) return false;
    }
    for (size_t i = prefix; i < prefix + 4; ++i) {
        const char c = name[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// The name and the version are never too long here; PackageCopyCut shortens them. For the other
// two, capacity - 1 characters still fit.
bool PackageValueTooLong(AppInfoKey key, size_t length) {
    if (key != AppInfoZdx && key != AppInfoCab) return false;
    return length > size_t(PackageFieldCapacity(key) - 1);
}

// `value` must not be null. The run folder form is refused for CAB alone.
bool PackageValueRefused(AppInfoKey key, const char* value) {
    return PackageValueTooLong(key, std::strlen(value)) || (key == AppInfoCab && IsRunFolderName(value));
}
