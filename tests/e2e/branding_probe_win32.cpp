// Reads a program's version information and icon the way Explorer does, for
// the branding scenarios under Wine: every value through GetFileVersionInfoA
// and VerQueryValueA, the icon through ExtractIconExA. A console program;
// one line per value on stdout:
//   translation 0409 04E4
//   fixed 1.2.0.0 1.2.0.0          (file version, product version)
//   string CompanyName=...         (each string of the translation's table)
//   icons N                        (icons in the file)
//   icon large WxH small WxH       (the first icon, as ExtractIconExA gives it)
// Exit code 0 when everything could be read, 1 otherwise.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <initializer_list>

namespace {

bool IconSize(HICON icon, int* width, int* height) {
    ICONINFO info;
    if (icon == nullptr || !GetIconInfo(icon, &info)) return false;
    BITMAP bitmap;
    bool ok = GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap) != 0;
    *width = bitmap.bmWidth;
    *height = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: branding_probe FILE\n");
        return 2;
    }
    const char* path = argv[1];
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    static char data[65536];
    if (size == 0 || size > sizeof data || !GetFileVersionInfoA(path, 0, size, data)) {
        printf("no version information\n");
        return 1;
    }
    struct Translation {
        WORD language, codePage;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data, "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < sizeof(Translation)) {
        printf("no translation\n");
        return 1;
    }
    printf("translation %04X %04X\n", translation->language, translation->codePage);
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (!VerQueryValueA(data, "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
        printf("no fixed information\n");
        return 1;
    }
    printf("fixed %u.%u.%u.%u %u.%u.%u.%u\n", unsigned(HIWORD(fixed->dwFileVersionMS)),
           unsigned(LOWORD(fixed->dwFileVersionMS)), unsigned(HIWORD(fixed->dwFileVersionLS)),
           unsigned(LOWORD(fixed->dwFileVersionLS)), unsigned(HIWORD(fixed->dwProductVersionMS)),
           unsigned(LOWORD(fixed->dwProductVersionMS)), unsigned(HIWORD(fixed->dwProductVersionLS)),
           unsigned(LOWORD(fixed->dwProductVersionLS)));
    int failures = 0;
    for (const char* key : {"CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                            "OriginalFilename", "ProductName", "ProductVersion"}) {
        char query[128];
        wsprintfA(query, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage, key);
        char* value = nullptr;
        if (VerQueryValueA(data, query, reinterpret_cast<void**>(&value), &length) && value != nullptr) {
            printf("string %s=%s\n", key, value);
        } else {
            printf("string %s missing\n", key);
            ++failures;
        }
    }
    UINT icons = ExtractIconExA(path, -1, nullptr, nullptr, 0);
    printf("icons %u\n", icons);
    HICON large = nullptr, small = nullptr;
    int lw = 0, lh = 0, sw = 0, sh = 0;
    if (ExtractIconExA(path, 0, &large, &small, 1) == 0 || !IconSize(large, &lw, &lh) ||
        !IconSize(small, &sw, &sh)) {
        printf("no icon\n");
        ++failures;
    } else {
        printf("icon large %dx%d small %dx%d\n", lw, lh, sw, sh);
    }
    if (large) DestroyIcon(large);
    if (small) DestroyIcon(small);
    return failures == 0 ? 0 : 1;
}
