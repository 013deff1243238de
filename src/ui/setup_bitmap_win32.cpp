// LoadSetupBitmap and DrawBitmapAt: the GDI side of the logo. The layout of
// the file is checked by the portable rules in setup_bitmap.cpp before GDI is
// handed a single byte of it.
#include "ui/setup_bitmap_win32.h"

#include "ui/setup_bitmap.h"

namespace {

// Palette from the colour table, or none. The LOGPALETTE memory itself is
// freed before returning; only the GDI palette outlives the call.
HPALETTE CreateLogoPalette(const uint8_t* block, const SetupBitmapLayout& layout) {
    if (layout.colorCount == 0) return nullptr;
    SIZE_T bytes =
        offsetof(LOGPALETTE, palPalEntry) + static_cast<SIZE_T>(layout.colorCount) * sizeof(PALETTEENTRY);
    LOGPALETTE* logical = static_cast<LOGPALETTE*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes));
    if (logical == nullptr) return nullptr;  // converted without a palette
    logical->palVersion = 0x300;
    logical->palNumEntries = layout.colorCount;
    for (uint32_t i = 0; i < layout.colorCount; ++i) {
        SetupPaletteEntry entry =
            PaletteEntryFromRgbQuad(block + layout.colorTableOffset + bitmap::kRgbQuadSize * i);
        logical->palPalEntry[i].peRed = entry.red;
        logical->palPalEntry[i].peGreen = entry.green;
        logical->palPalEntry[i].peBlue = entry.blue;
        logical->palPalEntry[i].peFlags = entry.flags;
    }
    HPALETTE palette = CreatePalette(logical);
    LocalFree(logical);
    return palette;
}

HBITMAP ConvertBlock(const uint8_t* block, const SetupBitmapLayout& layout) {
    HPALETTE palette = CreateLogoPalette(block, layout);
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        if (palette != nullptr) DeleteObject(palette);
        return nullptr;
    }
    HPALETTE previous = nullptr;
    if (palette != nullptr) {
        previous = SelectPalette(screen, palette, FALSE);
        RealizePalette(screen);
    }
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(block);
    HBITMAP result =
        CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, block + layout.bitsOffset, info, DIB_RGB_COLORS);
    if (palette != nullptr) SelectPalette(screen, previous, FALSE);
    ReleaseDC(nullptr, screen);
    if (palette != nullptr) DeleteObject(palette);
    return result;
}

// Reads the open file after its 14-byte file header and converts it. The
// block is as long as the file says; a short read leaves its tail zero, and
// only the bytes actually read count as data for the layout check, so
// nothing beyond what the file supplied is ever taken for bits.
HBITMAP ReadAndConvert(HFILE file) {
    LONG length = _llseek(file, 0, FILE_END);
    if (length == HFILE_ERROR || length < static_cast<LONG>(bitmap::kFileHeaderSize)) return nullptr;
    if (_llseek(file, bitmap::kFileHeaderSize, FILE_BEGIN) == HFILE_ERROR) return nullptr;
    UINT blockSize = static_cast<UINT>(length) - bitmap::kFileHeaderSize;
    if (blockSize == 0) return nullptr;

    uint8_t* block = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, blockSize));
    if (block == nullptr) return nullptr;
    UINT got = _lread(file, block, blockSize);
    if (got == static_cast<UINT>(HFILE_ERROR)) got = 0;

    HBITMAP result = nullptr;
    SetupBitmapLayout layout;
    if (SetupBitmapLayoutFromBlock(block, got, &layout) == BitmapOk) {
        result = ConvertBlock(block, layout);
    }
    LocalFree(block);
    return result;
}

}  // namespace

// Reads and converts the logo when `convert`; deletes the file either way.
static HBITMAP TakeSetupBitmap(const char* folder, char* scratch, int capacity, bool convert) {
    // The path goes into scratch; should the driver have none, a local buffer
    // still lets the temporary file be deleted.
    char fallback[MAX_PATH + 16];
    char* path = scratch != nullptr ? scratch : fallback;
    if (scratch == nullptr) capacity = static_cast<int>(sizeof(fallback));
    // wsprintfA rather than the C runtime's printf family: the latter would
    // more than double the size of the stub.
    if (lstrlenA(folder) + static_cast<int>(sizeof("\\Setup.bmp")) > capacity) return nullptr;
    wsprintfA(path, "%s\\Setup.bmp", folder);

    HBITMAP result = nullptr;
    HFILE file = convert ? _lopen(path, OF_READ) : HFILE_ERROR;
    if (file != HFILE_ERROR) {
        result = ReadAndConvert(file);
        _lclose(file);
    }
    // Whatever happened, the temporary logo goes: it is never needed again.
    DeleteFileA(path);
    return result;
}

HBITMAP LoadSetupBitmap(const char* folder, char* scratch, int capacity) {
    return TakeSetupBitmap(folder, scratch, capacity, true);
}

void DiscardSetupBitmap(const char* folder, char* scratch, int capacity) {
    TakeSetupBitmap(folder, scratch, capacity, false);
}

void DrawBitmapAt(HDC dc, int x, int y, HBITMAP bitmap) {
    if (dc == nullptr || bitmap == nullptr) return;
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr) return;
    BITMAP size = {};
    GetObjectA(bitmap, sizeof(size), &size);
    SelectObject(memory, bitmap);
    BitBlt(dc, x, y, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
    // Deleting the memory context ends the selection; the bitmap lives on.
    DeleteDC(memory);
}
