// The seven device kinds. Constant: a package chooses a row, never edits one.
#include "setup/device_kinds.h"

const DeviceKind DeviceKindTable[devicekind::kCount] = {
    {"PalmSize PC", 2, {"mips", "sh3", nullptr, nullptr}},
    {"Pocket PC", 3, {"mips", "sh3", "arm", nullptr}},
    {"E100/105/500", 1, {"mips", nullptr, nullptr, nullptr}},
    {"HP54x", 1, {"sh3", nullptr, nullptr, nullptr}},
    {"iPaq", 1, {"arm", nullptr, nullptr, nullptr}},
    {"E115/EM500", 1, {"mips", nullptr, nullptr, nullptr}},
    {"E10X/PocketPC", 4, {"mips", "sh3", "arm", "e100"}},
};

int32_t DeviceKindIndexOrDefault(int32_t index) {
    return (index >= 0 && index < devicekind::kCount) ? index : devicekind::kDefaultIndex;
}

const DeviceKind& DeviceKindAt(int32_t index) {
    return DeviceKindTable[DeviceKindIndexOrDefault(index)];
}
