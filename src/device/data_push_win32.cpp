// The device push: the local data file through ReadFile, the device file
// through RAPI, the chunk loop and progress rule of data_push.cpp between.
#include "device/data_push_win32.h"

#include "device/data_push.h"
#include "device/rapi_loader_win32.h"
#include "setup/setup_state_win32.h"

static bool ReadLocalChunk(void* context, uint8_t* buffer, uint32_t capacity, uint32_t* count) {
    DWORD got = 0;
    BOOL ok = ReadFile(static_cast<HANDLE>(context), buffer, capacity, &got, nullptr);
    *count = got;
    return ok != FALSE;
}

static bool WriteDeviceChunk(void* context, const uint8_t* data, uint32_t length) {
    return RapiWriteFile(static_cast<HANDLE>(context), data, length);
}

int PushDataFileToDevice(const ProgressCallback& progress) {
    int result = PushOpenFailed;
    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE local = CreateFileA(g_setup.localDataPath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (local != INVALID_HANDLE_VALUE) device = RapiCreateFile(g_setup.deviceDataPath);
    if (device != INVALID_HANDLE_VALUE) {
        PushReader reader = {ReadLocalChunk, local};
        PushWriter writer = {WriteDeviceChunk, device};
        result = PushCopyChunks(reader, writer, progress);
    }

    if (device != INVALID_HANDLE_VALUE) RapiCloseHandle(device);
    if (local != INVALID_HANDLE_VALUE) CloseHandle(local);
    RapiDisconnect();
    return result;
}
