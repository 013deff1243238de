// The logo's file layout, read as plain bytes: where the info header, the
// colour table and the pixel bits of Setup.bmp lie, how many colour-table
// entries there are, and how one entry becomes a palette entry.
//
// Everything here works on the "block": the file with its 14-byte file header
// cut off, exactly as it is read into memory. The file header's own offset of
// the bits is never consulted; the bits are taken to start right after the
// colour table. No function here reads outside the block it is given.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bitmap {
constexpr uint32_t kFileHeaderSize = 14;
// The smallest info header that holds bits per pixel (offset 14) and colours
// used (offset 32): a BITMAPINFOHEADER. The largest the platform knows is the
// 124-byte version 5 header; anything beyond that is not a bitmap we can draw.
constexpr uint32_t kMinInfoHeaderSize = 40;
constexpr uint32_t kMaxInfoHeaderSize = 124;
constexpr uint32_t kRgbQuadSize = 4;
// Three DWORD channel masks follow a 40-byte header of a BI_BITFIELDS bitmap.
constexpr uint32_t kBitfieldMasksSize = 12;
}  // namespace bitmap

// Laid out like the platform's PALETTEENTRY so a table of them can be copied
// into a LOGPALETTE as is.
struct SetupPaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

enum SetupBitmapCheck {
    BitmapOk = 0,
    BitmapHeaderTruncated,   // block shorter than 4 bytes or than its info header
    BitmapHeaderSizeAbsurd,  // info header size outside 40..124
    BitmapUnsupported,       // bits per pixel, compression or size GDI would misread
    BitmapTableTruncated,    // colour table (or channel masks) run past the block
    BitmapBitsTruncated,     // the rows the header describes run past the block
};

struct SetupBitmapLayout {
    uint32_t infoHeaderSize;    // S: the colour table starts S bytes into the block
    uint16_t colorCount;        // DibColorCount of the header
    uint32_t colorTableOffset;  // = S
    uint32_t bitsOffset;        // = S + 4 * colorCount
    uint32_t bitsSize;          // bytes from bitsOffset to the end of the block
};

// Number of colour-table entries the info header at `infoHeader` asks for:
// the low 16 bits of colours used (offset 32) when that is not 0, otherwise
// 1 << bits per pixel (offset 14) for at most 8 bits per pixel, otherwise 0.
// Reads bytes 14..15 and 32..35 only; the caller guarantees 36 bytes.
uint16_t DibColorCount(const uint8_t* infoHeader);

// Palette entry from one colour-table RGBQUAD (blue, green, red, reserved):
// red, green and blue in that order, flags 0. Reads 4 bytes.
SetupPaletteEntry PaletteEntryFromRgbQuad(const uint8_t* rgbQuad);

// Checks that the block describes a bitmap the platform's conversion can read
// without leaving the block, and fills `layout`. Returns BitmapOk, or the
// first reason the block is refused (layout is then left unspecified):
//   BitmapHeaderTruncated, BitmapHeaderSizeAbsurd, BitmapUnsupported,
//   BitmapTableTruncated, BitmapBitsTruncated.
// Only uncompressed (BI_RGB) and BI_BITFIELDS bitmaps are accepted: for run-
// length and embedded-image formats the conversion's reads cannot be bounded
// from the header.
SetupBitmapCheck SetupBitmapLayoutFromBlock(const uint8_t* block, size_t blockSize,
                                            SetupBitmapLayout* layout);
