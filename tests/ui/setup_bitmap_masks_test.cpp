// A bit-field bitmap with a 40-byte header keeps three channel masks in front
// of its colour table, and the conversion reads the masks and the table. A
// block that holds the table but not the masks as well must be refused.
// Blocks are vectors of exactly their size, so the sanitizer run catches any
// read past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/byte_order.h"
#include "ui/setup_bitmap.h"

namespace {

std::vector<uint8_t> BitfieldBlock(uint32_t colorsUsed, size_t afterHeader) {
    std::vector<uint8_t> b(40 + afterHeader, 0);
    auto put32 = [&](size_t at, uint32_t v) { WriteLe32(&b[at], v); };
    put32(0, 40);
    put32(4, 4);   // width
    put32(8, 1);   // height: one row of 8 bytes at 16 bits
    b[12] = 1;     // planes
    b[14] = 16;    // bits per pixel
    put32(16, 3);  // BI_BITFIELDS
    put32(32, colorsUsed);
    b.shrink_to_fit();
    return b;
}

TEST(SetupBitmapMasks, TableAndMasksMustBothFit) {
    const struct {
        const char* label;
        uint32_t colorsUsed;
        size_t afterHeader;
        SetupBitmapCheck expected;
    } rows[] = {
        // 16 bytes of table and 8 of bits fit, but the 12 mask bytes do not.
        {"table fits, masks do not", 4, 24, BitmapTableTruncated},
        {"masks and table one byte short", 4, 27, BitmapTableTruncated},
        {"masks, table and a row", 4, 12 + 16 + 8, BitmapOk},
        {"no table: masks alone", 0, 12, BitmapOk},
        {"no table, masks one byte short", 0, 11, BitmapTableTruncated},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<uint8_t> block = BitfieldBlock(row.colorsUsed, row.afterHeader);
        SetupBitmapLayout layout = {};
        EXPECT_EQ(SetupBitmapLayoutFromBlock(block.data(), block.size(), &layout), row.expected);
        if (row.expected == BitmapOk) {
            EXPECT_EQ(layout.colorCount, row.colorsUsed);
            EXPECT_EQ(layout.bitsOffset, 40u + 4u * row.colorsUsed);
        }
    }
}

}  // namespace
