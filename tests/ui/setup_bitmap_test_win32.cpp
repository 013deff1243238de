// LoadSetupBitmap against GDI (run under Wine): colours through the colour
// table, where the bits are taken from, damaged files, and the temporary
// Setup.bmp gone on every path.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "ui/setup_bitmap_win32.h"
#include "win32_check.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A bitmap file of `width` x `height`, `bits` per pixel. `pixels` holds one
// palette index (or, at 24 bits, an index into `table` for the colour to
// store) per pixel, top row first. The file header's offset of the bits is
// deliberately wrong: the loader must not consult it.
std::vector<uint8_t> MakeFile(int width, int height, int bits, uint32_t colorsUsed,
                              const std::vector<Rgb>& table, const std::vector<int>& pixels) {
    std::vector<uint8_t> rowBytes;
    std::vector<uint8_t> data;
    int stride = ((width * bits + 31) / 32) * 4;
    for (int y = height - 1; y >= 0; --y) {  // bottom row first
        rowBytes.assign(static_cast<size_t>(stride), 0);
        for (int x = 0; x < width; ++x) {
            int v = pixels[static_cast<size_t>(y * width + x)];
            if (bits == 8) {
                rowBytes[static_cast<size_t>(x)] = static_cast<uint8_t>(v);
            } else if (bits == 4) {
                rowBytes[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 == 0 ? v << 4 : v);
            } else {  // 24: blue, green, red
                rowBytes[static_cast<size_t>(3 * x)] = table[static_cast<size_t>(v)].b;
                rowBytes[static_cast<size_t>(3 * x + 1)] = table[static_cast<size_t>(v)].g;
                rowBytes[static_cast<size_t>(3 * x + 2)] = table[static_cast<size_t>(v)].r;
            }
        }
        data.insert(data.end(), rowBytes.begin(), rowBytes.end());
    }
    size_t entries = bits <= 8 ? (colorsUsed ? colorsUsed : (1u << bits)) : colorsUsed;
    std::vector<uint8_t> file = {'B', 'M'};
    AppendLe32(&file, static_cast<uint32_t>(14 + 40 + 4 * entries + data.size()));
    AppendLe32(&file, 0);
    AppendLe32(&file, 14);  // wrong on purpose
    AppendLe32(&file, 40);
    AppendLe32(&file, static_cast<uint32_t>(width));
    AppendLe32(&file, static_cast<uint32_t>(height));
    AppendLe16(&file, 1);
    AppendLe16(&file, static_cast<uint16_t>(bits));
    AppendLe32(&file, 0);
    AppendLe32(&file, static_cast<uint32_t>(data.size()));
    AppendLe32(&file, 0);
    AppendLe32(&file, 0);
    AppendLe32(&file, colorsUsed);
    AppendLe32(&file, 0);
    for (size_t i = 0; i < entries; ++i) {
        Rgb c = i < table.size() ? table[i] : Rgb{0, 0, 0};
        file.push_back(c.b);
        file.push_back(c.g);
        file.push_back(c.r);
        file.push_back(0);
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

char g_path[MAX_PATH + 16];
char g_folder[MAX_PATH];  // the folder LoadSetupBitmap reads Setup.bmp from

bool WriteLogo(const std::vector<uint8_t>& bytes) {
    HANDLE f = CreateFileA(g_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    BOOL ok = bytes.empty() || WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(f);
    return ok && done == bytes.size();
}

bool LogoFileExists() { return GetFileAttributesA(g_path) != INVALID_FILE_ATTRIBUTES; }

// Loads `bytes` as Setup.bmp and checks size and colours (when `expect` is
// given), or that no bitmap results.
void LoadAndCheck(const char* label, const std::vector<uint8_t>* bytes, int width, int height,
                  const std::vector<Rgb>* expect) {
    std::printf("case %s\n", label);
    if (bytes != nullptr) CHECK(WriteLogo(*bytes));
    char scratch[MAX_PATH + 16];
    HBITMAP bitmap = LoadSetupBitmap(g_folder, scratch, sizeof(scratch));
    CHECK(!LogoFileExists());
    if (expect == nullptr) {
        CHECK(bitmap == nullptr);
        if (bitmap != nullptr) DeleteObject(bitmap);
        return;
    }
    CHECK(bitmap != nullptr);
    if (bitmap == nullptr) return;
    BITMAP info = {};
    GetObjectA(bitmap, sizeof(info), &info);
    CHECK(info.bmWidth == width && info.bmHeight == height);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& want = (*expect)[static_cast<size_t>(y * width + x)];
            COLORREF got = GetPixel(memory, x, y);
            if (got != RGB(want.r, want.g, want.b)) {
                std::printf("  pixel (%d,%d): %06lx\n", x, y, static_cast<unsigned long>(got));
                CHECK(got == RGB(want.r, want.g, want.b));
            }
        }
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
}

}  // namespace

void TestLoadSetupBitmap() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    lstrcpyA(g_folder, temp);
    std::snprintf(g_path, sizeof(g_path), "%s\\Setup.bmp", temp);

    // Colours far apart so that no display depth could blur them.
    std::vector<Rgb> table(256, Rgb{0, 0, 0});
    table[1] = {255, 0, 0};
    table[2] = {0, 255, 0};
    table[3] = {0, 0, 255};
    table[200] = {255, 255, 0};
    table[255] = {255, 255, 255};
    const std::vector<int> pixels = {1, 2, 3, 200, 255, 3, 2, 1};  // 4 x 2
    std::vector<Rgb> expected;
    for (int i : pixels) expected.push_back(table[static_cast<size_t>(i)]);

    std::vector<uint8_t> eightBit = MakeFile(4, 2, 8, 0, table, pixels);
    LoadAndCheck("8 bits, 256 colours", &eightBit, 4, 2, &expected);

    std::vector<Rgb> small(table.begin(), table.begin() + 16);
    small[4] = table[200];
    small[5] = table[255];
    const std::vector<int> pixels4 = {1, 2, 3, 4, 5, 3, 2, 1};
    std::vector<Rgb> expected4;
    for (int i : pixels4) expected4.push_back(small[static_cast<size_t>(i)]);
    std::vector<uint8_t> fourBit = MakeFile(4, 2, 4, 16, small, pixels4);
    LoadAndCheck("4 bits, colours used 16", &fourBit, 4, 2, &expected4);

    std::vector<uint8_t> trueColour = MakeFile(4, 2, 24, 0, table, pixels);
    LoadAndCheck("24 bits, no colour table", &trueColour, 4, 2, &expected);

    // Two table entries before 24-bit bits: the bits start after them.
    std::vector<uint8_t> withTable = MakeFile(4, 2, 24, 2, table, pixels);
    LoadAndCheck("24 bits, colours used 2", &withTable, 4, 2, &expected);

    std::vector<uint8_t> shortBits(eightBit.begin(), eightBit.end() - 1);
    LoadAndCheck("bits one byte short", &shortBits, 0, 0, nullptr);
    std::vector<uint8_t> shortTable(eightBit.begin(), eightBit.begin() + 14 + 40 + 100);
    LoadAndCheck("colour table cut short", &shortTable, 0, 0, nullptr);
    std::vector<uint8_t> absurd = eightBit;
    absurd[14 + 3] = 0x7F;  // info header size 0x7F000028
    LoadAndCheck("absurd info header size", &absurd, 0, 0, nullptr);
    std::vector<uint8_t> headerOnly(eightBit.begin(), eightBit.begin() + 20);
    LoadAndCheck("shorter than its info header", &headerOnly, 0, 0, nullptr);
    std::vector<uint8_t> tiny(eightBit.begin(), eightBit.begin() + 10);
    LoadAndCheck("shorter than the file header", &tiny, 0, 0, nullptr);
    std::vector<uint8_t> empty;
    LoadAndCheck("empty file", &empty, 0, 0, nullptr);
    DeleteFileA(g_path);
    LoadAndCheck("no file", nullptr, 0, 0, nullptr);

    // Drawing with nothing to draw, or nowhere to draw it, is a no-op.
    DrawBitmapAt(nullptr, 7, 5, nullptr);
    HDC screen = GetDC(nullptr);
    DrawBitmapAt(screen, 7, 5, nullptr);
    ReleaseDC(nullptr, screen);
}
