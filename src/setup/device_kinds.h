// The fixed table of device kinds a package can be built for: a display name
// for the welcome text and the ordered CAB suffixes the hand-off stages. The
// package picks a row with Machine in [AppInfo].
//
// A Machine value outside 0..6 selects the default row (1, "Pocket PC"): the
// driver stores the corrected index, and DeviceKindAt never reads outside the
// table whatever index it is given.
#pragma once
#include <cstdint>

namespace devicekind {
constexpr int32_t kCount = 7;
constexpr int kMaxSuffixes = 4;
constexpr int32_t kDefaultIndex = 1;
}  // namespace devicekind

struct DeviceKind {
    int suffixCount;                                    // 1..kMaxSuffixes
    const char* cabSuffixes[devicekind::kMaxSuffixes];  // lowercase, first to stage first
};

extern const DeviceKind DeviceKindTable[devicekind::kCount];

// `index` when it names a row, the default row's index otherwise.
int32_t DeviceKindIndexOrDefault(int32_t index);
// The row for `index`; the default row for an index outside the table.
const DeviceKind& DeviceKindAt(int32_t index);
// The display name of the row for `index` (the default row's outside the
// table): as the built-in English has it, and as the user reads it in the
// text set the setup chose.
const char* DeviceKindEnglishName(int32_t index);
const char* DeviceKindDisplayText(int32_t index);
