// The file layer over C stdio: the native tools and tests, and the Windows
// build of the packing tool. The handle is the FILE itself; nothing is
// allocated beyond what stdio does.
#include <cstdio>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "payload/payload_file.h"

#ifdef _WIN32
const char kPayloadPathSeparator = '\\';
#define PAYLOAD_SEEK _fseeki64
#define PAYLOAD_TELL _ftelli64
#else
const char kPayloadPathSeparator = '/';
#define PAYLOAD_SEEK fseeko
#define PAYLOAD_TELL ftello
#endif

static FILE* AsStdio(PayloadFile* file) { return reinterpret_cast<FILE*>(file); }

PayloadFile* PayloadFileOpenRead(const char* path) {
    return path ? reinterpret_cast<PayloadFile*>(fopen(path, "rb")) : nullptr;
}

PayloadFile* PayloadFileCreate(const char* path) {
    return path ? reinterpret_cast<PayloadFile*>(fopen(path, "wb")) : nullptr;
}

// Only a regular file is removed: an output path may name a device (the
// tests write to /dev/full), which must outlive a failed write.
bool PayloadFileRemove(const char* path) {
    if (path == nullptr) return false;
#ifndef _WIN32
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
#endif
    return remove(path) == 0;
}

int64_t PayloadFileLength(PayloadFile* file) {
    FILE* f = AsStdio(file);
    int64_t here = PAYLOAD_TELL(f);
    if (here < 0 || PAYLOAD_SEEK(f, 0, SEEK_END) != 0) return -1;
    int64_t length = PAYLOAD_TELL(f);
    if (PAYLOAD_SEEK(f, here, SEEK_SET) != 0) return -1;
    return length;
}

bool PayloadFileSeek(PayloadFile* file, int64_t offset) {
    return offset >= 0 && PAYLOAD_SEEK(AsStdio(file), offset, SEEK_SET) == 0;
}

uint32_t PayloadFileRead(PayloadFile* file, void* buffer, uint32_t length) {
    return uint32_t(fread(buffer, 1, length, AsStdio(file)));
}

bool PayloadFileWrite(PayloadFile* file, const void* data, uint32_t length) {
    return fwrite(data, 1, length, AsStdio(file)) == length;
}

bool PayloadFileClose(PayloadFile* file) { return fclose(AsStdio(file)) == 0; }
