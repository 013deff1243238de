/*
 * Pins the device table: names and CAB suffixes by row, and the fallback to row 1 for an index
 * outside it. The order of the rows is part of the contract, since callers pick a kind by its
 * index.
 */
#include "setup/device_kinds.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string Suffixes(const DeviceKind& kind) {
    std::string out;
    for (int i = 0; i < kind.suffixCount; ++i) out += (i ? "," : "") + std::string(kind.cabSuffixes[i]);
    return out;
}

TEST(DeviceKinds, TheSevenRows) {
    struct Row {
        const char* name;
        const char* suffixes;
    } rows[] = {
        {"PalmSize PC", "mips,sh3"},
        {"Pocket PC", "mips,sh3,arm"},
        {"E100/105/500", "mips"},
        {"HP54x", "sh3"},
        {"iPaq", "arm"},
        {"E115/EM500", "mips"},
        {"E10X/PocketPC", "mips,sh3,arm,e100"},
    };
    // The loop runs to kCount and indexes rows with it, so a device added to the table needs a row
    // here too.
    for (int32_t i = 0; i < devicekind::kCount; ++i) {
        SCOPED_TRACE(i);
        const DeviceKind& kind = DeviceKindAt(i);
        EXPECT_EQ(&kind, &DeviceKindTable[i]);
        EXPECT_STREQ(DeviceKindEnglishName(i), rows[i].name);
        EXPECT_STREQ(DeviceKindDisplayText(i), rows[i].name);
        EXPECT_EQ(Suffixes(kind), rows[i].suffixes);
        // Slots after the last suffix must be null, not leftovers.
        for (int s = kind.suffixCount; s < devicekind::kMaxSuffixes; ++s)
            EXPECT_EQ(kind.cabSuffixes[s], nullptr);
    }
}

TEST(DeviceKinds, OutsideTheTableIsTheDefaultRow) {
    // Both neighbours of the valid range 0 to 6 are here, with the extremes of int32_t.
    const int32_t outside[] = {-1, 7, 8, 100, INT32_MIN, INT32_MAX};
    for (int32_t index : outside) {
        SCOPED_TRACE(index);
        EXPECT_EQ(DeviceKindIndexOrDefault(index), 1);
        EXPECT_EQ(&DeviceKindAt(index), &DeviceKindTable[1]);
        EXPECT_STREQ(DeviceKindDisplayText(index), "Pocket PC");
    }
    EXPECT_EQ(DeviceKindIndexOrDefault(0), 0);
    EXPECT_EQ(DeviceKindIndexOrDefault(6), 6);
}

}  // namespace
