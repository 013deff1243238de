// Layout, colour count and palette rules of Setup.bmp over the file's bytes.
// Blocks are built in vectors of exactly their size, so a read past the end
// is caught by the sanitizer run as well as by the expectations.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "common/byte_order.h"
#include "ui/setup_bitmap.h"

namespace {

// The tables below fill this by position, so the order of the fields matters. The defaults
// describe a supported 4 x 2 bitmap at 8 bits, whose colorsUsed of 0 means a full table of 256
// entries.
struct HeaderFields {
    uint32_t size = 40;
    int32_t width = 4;
    int32_t height = 2;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
};

// A block (the file without its 14-byte file header) with `tableEntries`
// colour-table entries and `bitsBytes` bytes of bits after them.
std::vector<uint8_t> MakeBlock(const HeaderFields& h, size_t tableEntries, size_t bitsBytes) {
    // Room for the fields written below, and no more than the largest header.
    size_t headerBytes = h.size < 36 ? 36 : (h.size > 124 ? 124 : h.size);
    // Bytes not written below stay zero, colours and pixels included, since these tests look at
    // sizes and offsets only. The minimum of 36 bytes is where the last field written, colorsUsed
    // at offset 32, ends.
    std::vector<uint8_t> b(headerBytes + 4 * tableEntries + bitsBytes, 0);
    WriteLe32(&b[0], h.size);
    // The cast keeps the bit pattern of a negative value: a height of -2 is stored as 0xFFFFFFFE
    // and reads back as -2.
    WriteLe32(&b[4], static_cast<uint32_t>(h.width));
    WriteLe32(&b[8], static_cast<uint32_t>(h.height));
    WriteLe16(&b[12], 1);
    WriteLe16(&b[14], h.bitCount);
    WriteLe32(&b[16], h.compression);
    WriteLe32(&b[32], h.colorsUsed);
    return b;
}

// Row size of a bitmap, padded to whole DWORDs.
size_t Stride(int32_t width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// A nonzero colorsUsed decides the count at any depth, cut to its low 16 bits: 0x10005 gives 5.
// With 0 the depth decides: up to 8 bits it is 1 << bitCount, so 0 bits gives 1, and the deeper
// formats have no table.
TEST(DibColorCount, FollowsColoursUsedThenBitsPerPixel) {
    struct Row {
        const char* label;
        uint16_t bitCount;
        uint32_t colorsUsed;
        uint16_t expected;
    } rows[] = {
        {"1 bit", 1, 0, 2},
        {"4 bits", 4, 0, 16},
        {"8 bits", 8, 0, 256},
        {"0 bits", 0, 0, 1},
        {"16 bits", 16, 0, 0},
        {"24 bits", 24, 0, 0},
        {"32 bits", 32, 0, 0},
        {"colours used wins over 8 bits", 8, 16, 16},
        {"colours used on 24 bits", 24, 16, 16},
        {"colours used above 8-bit range", 4, 300, 300},
        {"only the low 16 bits count", 8, 0x10005, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        HeaderFields h;
        h.bitCount = row.bitCount;
        h.colorsUsed = row.colorsUsed;
        // The block is the 40-byte header alone, so the count must come from header fields without
        // touching a table.
        std::vector<uint8_t> block = MakeBlock(h, 0, 0);
        EXPECT_EQ(DibColorCount(block.data()), row.expected);
    }
}

// The quad is stored blue, green, red, reserved, while the entry wants red first. The second quad
// has its reserved byte set to 0xAA, which shows that flags is set to 0 and not copied from it.
TEST(PaletteEntryFromRgbQuad, SwapsBlueAndRedAndClearsFlags) {
    const uint8_t quad[] = {0x10, 0x20, 0x30, 0x00};
    SetupPaletteEntry e = PaletteEntryFromRgbQuad(quad);
    EXPECT_EQ(e.red, 0x30);
    EXPECT_EQ(e.green, 0x20);
    EXPECT_EQ(e.blue, 0x10);
    EXPECT_EQ(e.flags, 0);

    const uint8_t reservedSet[] = {0xFF, 0x00, 0x80, 0xAA};
    e = PaletteEntryFromRgbQuad(reservedSet);
    EXPECT_EQ(e.red, 0x80);
    EXPECT_EQ(e.blue, 0xFF);
    EXPECT_EQ(e.flags, 0);
}

// The bits offset is the header size plus 4 bytes per colour: 3 colours after a 40-byte header
// give 52. In the channel mask row the 3 table entries stand for the 12 mask bytes. They are not
// colours, so the count is 0 and the offset stays 40, and the masks are counted with the bits: 12
// + 16 = 28 bytes.
TEST(SetupBitmapLayout, BitsStartAfterTheColourTable) {
    struct Row {
        const char* label;
        HeaderFields h;
        size_t tableEntries;
        uint16_t expectedCount;
        uint32_t expectedBitsOffset;
    } rows[] = {
        {"8 bits, colours used 0: 256 entries", {40, 4, 2, 8, 0, 0}, 256, 256, 40 + 1024},
        {"8 bits, colours used 16", {40, 4, 2, 8, 0, 16}, 16, 16, 40 + 64},
        {"4 bits, colours used 16", {40, 4, 2, 4, 0, 16}, 16, 16, 40 + 64},
        {"24 bits, colours used 0: no table", {40, 4, 2, 24, 0, 0}, 0, 0, 40},
        {"24 bits, colours used 3", {40, 4, 2, 24, 0, 3}, 3, 3, 40 + 12},
        {"1 bit", {40, 9, 3, 1, 0, 0}, 2, 2, 40 + 8},
        {"version 5 header", {124, 4, 2, 24, 0, 0}, 0, 0, 124},
        {"top-down rows", {40, 4, -2, 8, 0, 0}, 256, 256, 40 + 1024},
        {"16 bits with channel masks", {40, 4, 2, 16, 3, 0}, 3, 0, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A negative height means top-down rows; only its magnitude counts for the size. Negating
        // is fine for the heights in this table, but INT32_MIN has no positive counterpart and
        // must not be added here.
        int32_t rowsCount = row.h.height < 0 ? -row.h.height : row.h.height;
        size_t bits = Stride(row.h.width, row.h.bitCount) * static_cast<size_t>(rowsCount);
        std::vector<uint8_t> block = MakeBlock(row.h, row.tableEntries, bits);
        SetupBitmapLayout layout = {};
        // A refused block leaves no layout worth comparing, so the test stops here instead of
        // reporting every field as wrong.
        ASSERT_EQ(SetupBitmapLayoutFromBlock(block.data(), block.size(), &layout), BitmapOk);
        EXPECT_EQ(layout.infoHeaderSize, row.h.size);
        EXPECT_EQ(layout.colorCount, row.expectedCount);
        EXPECT_EQ(layout.colorTableOffset, row.h.size);
        EXPECT_EQ(layout.bitsOffset, row.expectedBitsOffset);
        // The block was built with exactly the bits it needs, so the computed size must end on its
        // last byte.
        EXPECT_EQ(layout.bitsOffset + layout.bitsSize, block.size());
    }
}

// Most rows break one rule and satisfy the others, so the expected reason is the one that applies.
// The 7-bit row, for example, brings the 128 entries that 1 << 7 asks for, which leaves the depth
// itself as the cause. The huge row needs (2^31 - 1)^2 * 4 bytes, whose low 32 bits are just 4, so
// a size kept in 32 bits would seem to fit the 64 bytes given.
TEST(SetupBitmapLayout, DamagedBlocksAreRefused) {
    const size_t bits8 = Stride(4, 8) * 2;
    struct Row {
        const char* label;
        HeaderFields h;
        size_t tableEntries;
        size_t bitsBytes;
        size_t cutTo;  // SIZE_MAX: keep the whole block
        SetupBitmapCheck expected;
    } rows[] = {
        {"empty", {}, 0, 0, 0, BitmapHeaderTruncated},
        {"three bytes", {}, 0, 0, 3, BitmapHeaderTruncated},
        {"shorter than its info header", {}, 0, 0, 39, BitmapHeaderTruncated},
        {"header size 0", {0, 4, 2, 8, 0, 0}, 256, bits8, SIZE_MAX, BitmapHeaderSizeAbsurd},
        {"core header (12)", {12, 4, 2, 8, 0, 0}, 256, bits8, SIZE_MAX, BitmapHeaderSizeAbsurd},
        {"header size 125", {125, 4, 2, 24, 0, 0}, 0, 64, SIZE_MAX, BitmapHeaderSizeAbsurd},
        {"header size 0xFFFFFFFF", {0xFFFFFFFFu, 4, 2, 24, 0, 0}, 0, 64, SIZE_MAX, BitmapHeaderSizeAbsurd},
        {"colour table one entry short", {40, 4, 2, 8, 0, 0}, 255, 0, SIZE_MAX, BitmapTableTruncated},
        {"colours used 0xFFFF, tiny file", {40, 4, 2, 24, 0, 0xFFFF}, 4, 24, SIZE_MAX, BitmapTableTruncated},
        {"masks missing", {40, 4, 2, 16, 3, 0}, 2, 0, SIZE_MAX, BitmapTableTruncated},
        {"bits one byte short", {40, 4, 2, 8, 0, 0}, 256, bits8 - 1, SIZE_MAX, BitmapBitsTruncated},
        {"no bits at all", {40, 4, 2, 24, 0, 0}, 0, 0, SIZE_MAX, BitmapBitsTruncated},
        {"huge width and height", {40, INT32_MAX, INT32_MAX, 32, 0, 0}, 0, 64, SIZE_MAX, BitmapBitsTruncated},
        {"height INT32_MIN", {40, 4, INT32_MIN, 24, 0, 0}, 0, 64, SIZE_MAX, BitmapBitsTruncated},
        {"width 0", {40, 0, 2, 24, 0, 0}, 0, 64, SIZE_MAX, BitmapUnsupported},
        {"negative width", {40, -4, 2, 24, 0, 0}, 0, 64, SIZE_MAX, BitmapUnsupported},
        {"height 0", {40, 4, 0, 24, 0, 0}, 0, 64, SIZE_MAX, BitmapUnsupported},
        {"0 bits per pixel", {40, 4, 2, 0, 0, 0}, 1, 64, SIZE_MAX, BitmapUnsupported},
        {"7 bits per pixel", {40, 4, 2, 7, 0, 0}, 128, 64, SIZE_MAX, BitmapUnsupported},
        {"run-length compressed", {40, 4, 2, 8, 1, 0}, 256, bits8, SIZE_MAX, BitmapUnsupported},
        {"masks on 8 bits", {40, 4, 2, 8, 3, 0}, 256, bits8, SIZE_MAX, BitmapUnsupported},
        {"colours used beyond 16 bits", {40, 4, 2, 8, 0, 0x10010}, 16, bits8, SIZE_MAX, BitmapUnsupported},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<uint8_t> block = MakeBlock(row.h, row.tableEntries, row.bitsBytes);
        if (row.cutTo != SIZE_MAX) block.resize(row.cutTo);
        // Shrinking with resize keeps the old allocation, where a read past the new end could go
        // unnoticed.
        block.shrink_to_fit();
        SetupBitmapLayout layout = {};
        EXPECT_EQ(SetupBitmapLayoutFromBlock(block.data(), block.size(), &layout), row.expected);
    }
}

// Whatever the length the read stopped at, a good file cut short is refused;
// each cut copy is its own exact-size allocation.
TEST(SetupBitmapLayout, EveryTruncationOfAGoodFileIsRefused) {
    const struct {
        const char* label;
        HeaderFields h;
        size_t tableEntries;
    } files[] = {
        {"8 bits", {40, 5, 3, 8, 0, 0}, 256},
        {"4 bits, 16 colours", {40, 7, 2, 4, 0, 16}, 16},
        {"24 bits", {40, 3, 3, 24, 0, 0}, 0},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.label);
        // The height is multiplied in unsigned arithmetic, so the files listed here need positive
        // heights. The 5-pixel row at 8 bits is padded to 8 bytes, so some cuts remove nothing but
        // padding, and those must be refused too.
        std::vector<uint8_t> whole =
            MakeBlock(file.h, file.tableEntries, Stride(file.h.width, file.h.bitCount) * file.h.height);
        SetupBitmapLayout layout = {};
        // The whole file has to pass first, or the refusals below would prove nothing about the
        // cuts.
        ASSERT_EQ(SetupBitmapLayoutFromBlock(whole.data(), whole.size(), &layout), BitmapOk);
        for (size_t n = 0; n < whole.size(); ++n) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            // Any refusal will do, since the reason changes with the place of the cut. The first
            // accepted length ends the loop for this file, which keeps one fault from being
            // reported up to a thousand times.
            if (SetupBitmapLayoutFromBlock(cut.data(), cut.size(), &layout) == BitmapOk) {
                ADD_FAILURE() << "accepted at length " << n << " of " << whole.size();
                break;
            }
        }
    }
}

}  // namespace
