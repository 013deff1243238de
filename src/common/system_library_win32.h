// Libraries the setup loads at run time, and their exports. Such a library
// is loaded by its full path in the system directory: a bare name would let
// the search order find a copy planted beside the setup or in the current
// directory.
#pragma once
#include <windows.h>

#include <cstring>

// LoadLibraryA of <system directory>\<fileName>. Null when the directory
// cannot be had, the path would not fit, or the library does not load.
inline HMODULE LoadSystemLibrary(const char* fileName) {
    char path[2 * MAX_PATH];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const size_t nameLength = std::strlen(fileName);
    if (length + 1 + nameLength >= sizeof path) return nullptr;
    path[length] = '\\';
    std::memcpy(path + length + 1, fileName, nameLength + 1);
    return LoadLibraryA(path);
}

// The export `name` of `module` as a function of type Fn; false when the
// library has no such export.
template <typename Fn>
bool FindLibraryExport(HMODULE module, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *out != nullptr;
}
