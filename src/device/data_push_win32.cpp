// The device push: the local data file through ReadFile, the device file
// through RAPI, the chunk loop and progress rule of data_push.cpp between.
#include "device/data_push_win32.h"

#include "device/data_push.h"
#include "device/rapi_loader_win32.h"

// Binds the portable push to Windows: local reads go through ReadFile, device calls through the
// RAPI wrappers, and each adapter turns handles and results into the form the push expects.
// PushDataFileToDevice opens the local file, hands both sides to PushDataFileSafely, then closes
// the file and disconnects. The adapters keep no state; the reader's context is the local handle,
// and the device calls ignore theirs.
static bool ReadLocalChunk(void* context, uint8_t* buffer, uint32_t capacity, uint32_t* count) {
    DWORD got = 0;
    BOOL ok = ReadFile(static_cast<HANDLE>(context), buffer, capacity, &got, nullptr);
    *count = got;
    // At the end of the file ReadFile succeeds with 0 bytes, which the chunk loop takes as its end
    // mark.
    return ok != FALSE;
}

// The device side of the push over RAPI; handles travel as void*.
static void* DeviceCreate(void*, const char16_t* path) {
    HANDLE file = RapiCreateFile(reinterpret_cast<const WCHAR*>(path));
    // The push tests for null, and INVALID_HANDLE_VALUE is not null, so untranslated it would pass
    // for an open file.
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

static bool DeviceWrite(void*, void* file, const uint8_t* data, uint32_t length, uint32_t* written) {
    DWORD took = 0;
    bool ok = RapiWriteFile(static_cast<HANDLE>(file), data, length, &took);
    *written = took;
    // A short count is not judged here; WriteCounted compares it with the length.
    return ok;
}

static bool DeviceClose(void*, void* file) { return RapiCloseHandle(static_cast<HANDLE>(file)); }

static PushFileState DeviceState(void*, const char16_t* path) {
    int exists = RapiFileExists(reinterpret_cast<const WCHAR*>(path));
    // A negative answer becomes unknown rather than missing, so the push stops instead of acting
    // on a guess.
    return exists > 0 ? PushFilePresent : exists == 0 ? PushFileMissing : PushFileUnknown;
}

static bool DeviceMove(void*, const char16_t* from, const char16_t* to) {
    return RapiMoveFile(reinterpret_cast<const WCHAR*>(from), reinterpret_cast<const WCHAR*>(to));
}

static bool DeviceRemove(void*, const char16_t* path) {
    return RapiDeleteFile(reinterpret_cast<const WCHAR*>(path));
}

int PushDataFileToDevice(const char* localPath, const char16_t* devicePath,
                         const ProgressCallback& progress) {
    int result = PushOpenFailed;
    HANDLE local = CreateFileA(localPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (local != INVALID_HANDLE_VALUE) {
        PushReader reader = {ReadLocalChunk, local};
        const PushDevice device = {nullptr,     DeviceCreate, DeviceWrite, DeviceClose,
                                   DeviceState, DeviceMove,   DeviceRemove};
        result = PushDataFileSafely(reader, device, devicePath, progress);
        CloseHandle(local);
    }
    // Reached even when the local file did not open, and only after the push has made its last
    // device call.
    RapiDisconnect();
    return result;
}
