// The file layer of the setup program over Win32 file handles. The handle
// itself stands for the PayloadFile, so opening a file allocates nothing.
// Reads share read access; outputs are created afresh with no sharing.
#include <windows.h>

#include "payload/payload_file_win32.h"

const char kPayloadPathSeparator = '\\';

static HANDLE AsHandle(PayloadFile* file) { return reinterpret_cast<HANDLE>(file); }

static PayloadFile* FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<PayloadFile*>(handle);
}

PayloadFile* PayloadFileOpenRead(const char* path) {
    if (path == nullptr) return nullptr;
    return FromHandle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

PayloadFile* PayloadFileOpenReadWide(const WCHAR* path) {
    if (path == nullptr) return nullptr;
    return FromHandle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

PayloadFile* PayloadFileCreate(const char* path) {
    if (path == nullptr) return nullptr;
    return FromHandle(
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool PayloadFileRemove(const char* path) { return path && DeleteFileA(path) != 0; }

int64_t PayloadFileLength(PayloadFile* file) {
    // GetFileSize rather than GetFileSizeEx: the setup also runs on Windows 9x.
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(AsHandle(file), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
    return int64_t((uint64_t(high) << 32) | low);
}

bool PayloadFileSeek(PayloadFile* file, int64_t offset) {
    if (offset < 0) return false;
    LONG high = LONG(uint64_t(offset) >> 32);
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(AsHandle(file), LONG(uint32_t(offset)), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

uint32_t PayloadFileRead(PayloadFile* file, void* buffer, uint32_t length) {
    DWORD got = 0;
    if (!ReadFile(AsHandle(file), buffer, length, &got, nullptr)) return 0;
    return got;
}

bool PayloadFileWrite(PayloadFile* file, const void* data, uint32_t length) {
    DWORD put = 0;
    return WriteFile(AsHandle(file), data, length, &put, nullptr) && put == length;
}

bool PayloadFileClose(PayloadFile* file) { return CloseHandle(AsHandle(file)) != 0; }
