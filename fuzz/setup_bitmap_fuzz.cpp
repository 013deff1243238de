// The logo's layout and palette rules over an arbitrary block (Setup.bmp
// without its file header). A block that is accepted must describe a colour
// table and pixel rows that lie wholly inside it: the loader hands both to
// the platform's conversion, which trusts them. The block is a heap copy of
// exactly its size, so any read past it is caught.
#include <memory>

#include "fuzz_support.h"
#include "common/byte_order.h"
#include "ui/setup_bitmap.h"

namespace {

volatile uint8_t g_sink;

// Reads every byte the conversion would read, as it would.
void TouchRange(const uint8_t* p, uint64_t length) {
    uint8_t x = 0;
    for (uint64_t i = 0; i < length; ++i) x ^= p[i];
    g_sink = x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    if (size) memcpy(block.get(), data, size);

    SetupBitmapLayout layout;
    SetupBitmapCheck check = SetupBitmapLayoutFromBlock(block.get(), size, &layout);
    if (check != BitmapOk) return 0;

    // The header the conversion reads, and the fields it sizes the rows by.
    const uint32_t headerSize = ReadLe32(block.get());
    FUZZ_CHECK(headerSize >= bitmap::kMinInfoHeaderSize && headerSize <= bitmap::kMaxInfoHeaderSize);
    FUZZ_CHECK(headerSize <= size);
    FUZZ_CHECK(layout.infoHeaderSize == headerSize);
    TouchRange(block.get(), headerSize);
    const int32_t width = int32_t(ReadLe32(block.get() + 4));
    const int32_t height = int32_t(ReadLe32(block.get() + 8));
    const uint16_t bitCount = ReadLe16(block.get() + 14);
    const uint32_t compression = ReadLe32(block.get() + 16);
    const uint32_t colorsUsed = ReadLe32(block.get() + 32);

    // The colour table: as many entries as the colour count gives, and never
    // fewer than the full colours-used field (the conversion reads that many).
    FUZZ_CHECK(layout.colorCount == DibColorCount(block.get()));
    FUZZ_CHECK(layout.colorTableOffset == headerSize);
    FUZZ_CHECK(uint64_t(layout.colorTableOffset) + 4ull * layout.colorCount <= size);
    FUZZ_CHECK(colorsUsed == 0 || colorsUsed == layout.colorCount);
    for (uint32_t i = 0; i < layout.colorCount; ++i) {
        const uint8_t* quad = block.get() + layout.colorTableOffset + 4 * i;
        SetupPaletteEntry entry = PaletteEntryFromRgbQuad(quad);
        FUZZ_CHECK(entry.red == quad[2] && entry.green == quad[1] && entry.blue == quad[0] &&
                   entry.flags == 0);
    }
    // Channel masks of a bit-field bitmap follow a 40-byte header, and its
    // optional colour table (for palette displays) follows the masks.
    if (compression == 3 && headerSize == bitmap::kMinInfoHeaderSize)
        TouchRange(block.get() + headerSize, bitmap::kBitfieldMasksSize + 4ull * layout.colorCount);

    // The pixel rows: DWORD-aligned rows of width * bits, one per line.
    FUZZ_CHECK(width > 0 && height != 0);
    FUZZ_CHECK(bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
               bitCount == 32);
    FUZZ_CHECK(layout.bitsOffset == headerSize + 4u * layout.colorCount);
    FUZZ_CHECK(uint64_t(layout.bitsOffset) + layout.bitsSize == size);
    const uint64_t stride = (uint64_t(width) * bitCount + 31) / 32 * 4;
    const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    FUZZ_CHECK(stride <= layout.bitsSize / rows);
    TouchRange(block.get() + layout.bitsOffset, stride * rows);
    return 0;
}
