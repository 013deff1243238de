// The seven device kinds. Constant: a package chooses a row, never edits one.
// Their display names are rows of the texts table (device.0 to device.6),
// where a package's text sets can word them in the user's language.
#include "setup/device_kinds.h"

#include "common/setup_texts.h"

const DeviceKind DeviceKindTable[devicekind::kCount] = {
    {2, {"mips", "sh3", nullptr, nullptr}},   {3, {"mips", "sh3", "arm", nullptr}},
    {1, {"mips", nullptr, nullptr, nullptr}}, {1, {"sh3", nullptr, nullptr, nullptr}},
    {1, {"arm", nullptr, nullptr, nullptr}},  {1, {"mips", nullptr, nullptr, nullptr}},
    {4, {"mips", "sh3", "arm", "e100"}},
};

int32_t DeviceKindIndexOrDefault(int32_t index) {
    return (index >= 0 && index < devicekind::kCount) ? index : devicekind::kDefaultIndex;
}

const DeviceKind& DeviceKindAt(int32_t index) { return DeviceKindTable[DeviceKindIndexOrDefault(index)]; }

const char* DeviceKindEnglishName(int32_t index) {
    return SetupTextTable[TextDeviceKind0 + DeviceKindIndexOrDefault(index)].english;
}

const char* DeviceKindDisplayText(int32_t index) {
    return SetupText(static_cast<SetupTextKey>(TextDeviceKind0 + DeviceKindIndexOrDefault(index)));
}
