// Setup.bmp layout rules over the file's bytes; see setup_bitmap.h.
#include "ui/setup_bitmap.h"

#include "common/byte_order.h"

namespace {

// Info-header field offsets (BITMAPINFOHEADER).
constexpr size_t kWidthAt = 4;
constexpr size_t kHeightAt = 8;
constexpr size_t kBitCountAt = 14;
constexpr size_t kCompressionAt = 16;
constexpr size_t kColorsUsedAt = 32;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

bool IsDrawableBitCount(uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

uint16_t DibColorCount(const uint8_t* infoHeader) {
    uint32_t used = ReadLe32(infoHeader + kColorsUsedAt);
    if (used != 0) return static_cast<uint16_t>(used & 0xFFFFu);
    uint16_t bits = ReadLe16(infoHeader + kBitCountAt);
    if (bits <= 8) return static_cast<uint16_t>(1u << bits);
    return 0;
}

SetupPaletteEntry PaletteEntryFromRgbQuad(const uint8_t* rgbQuad) {
    SetupPaletteEntry entry;
    entry.red = rgbQuad[2];
    entry.green = rgbQuad[1];
    entry.blue = rgbQuad[0];
    entry.flags = 0;
    return entry;
}

SetupBitmapCheck SetupBitmapLayoutFromBlock(const uint8_t* block, size_t blockSize,
                                            SetupBitmapLayout* layout) {
    if (blockSize < 4) return BitmapHeaderTruncated;
    if (blockSize > 0xFFFFFFFFu) return BitmapUnsupported;  // offsets are 32-bit
    uint32_t headerSize = ReadLe32(block);
    if (headerSize < bitmap::kMinInfoHeaderSize || headerSize > bitmap::kMaxInfoHeaderSize) {
        return BitmapHeaderSizeAbsurd;
    }
    if (headerSize > blockSize) return BitmapHeaderTruncated;

    uint16_t bitCount = ReadLe16(block + kBitCountAt);
    uint32_t compression = ReadLe32(block + kCompressionAt);
    uint32_t colorsUsed = ReadLe32(block + kColorsUsedAt);
    int32_t width = static_cast<int32_t>(ReadLe32(block + kWidthAt));
    int32_t height = static_cast<int32_t>(ReadLe32(block + kHeightAt));

    if (!IsDrawableBitCount(bitCount)) return BitmapUnsupported;
    if (compression != kBiRgb && !(compression == kBiBitfields && (bitCount == 16 || bitCount == 32))) {
        return BitmapUnsupported;
    }
    // The conversion reads as many table entries as the whole field says;
    // only the low 16 bits are counted here, so a larger field would let it
    // read past the table checked below.
    if (colorsUsed > 0xFFFFu) return BitmapUnsupported;
    if (width <= 0 || height == 0) return BitmapUnsupported;

    size_t remaining = blockSize - headerSize;
    // A short header's bit-field bitmap keeps its masks in front of the
    // colour table, and the conversion reads both.
    uint64_t masksSize = 0;
    if (compression == kBiBitfields && headerSize < bitmap::kMinInfoHeaderSize + bitmap::kBitfieldMasksSize) {
        masksSize = bitmap::kBitfieldMasksSize;
    }

    uint16_t count = DibColorCount(block);
    uint64_t tableSize = static_cast<uint64_t>(count) * bitmap::kRgbQuadSize;
    if (masksSize + tableSize > remaining) return BitmapTableTruncated;
    remaining -= static_cast<size_t>(tableSize);

    // Rows are padded to whole DWORDs. Checked as stride > remaining / rows so
    // the product of two header fields is never formed.
    uint64_t stride = ((static_cast<uint64_t>(width) * bitCount + 31u) / 32u) * 4u;
    uint64_t rows =
        height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height)) : static_cast<uint64_t>(height);
    if (stride > remaining / rows) return BitmapBitsTruncated;

    layout->infoHeaderSize = headerSize;
    layout->colorCount = count;
    layout->colorTableOffset = headerSize;
    layout->bitsOffset = headerSize + static_cast<uint32_t>(tableSize);
    layout->bitsSize = static_cast<uint32_t>(remaining);
    return BitmapOk;
}
