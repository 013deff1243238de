// Staging paths and command line of the hand-off; see app_manager.h.
#include "device/app_manager.h"

#include <cstring>

namespace {

// Bounded appender: `used` never reaches `capacity`, so the NUL always fits.
struct Builder {
    char* out;
    size_t capacity;
    size_t used;
    bool overflow;
};

Builder Start(char* out, size_t capacity) {
    Builder b = {out, capacity, 0, capacity == 0};
    if (capacity > 0) out[0] = '\0';
    return b;
}

void AppendBytes(Builder* b, const char* text, size_t length) {
    if (b->overflow) return;
    if (length > b->capacity - 1 - b->used) {
        b->overflow = true;
        return;
    }
    memcpy(b->out + b->used, text, length);
    b->used += length;
    b->out[b->used] = '\0';
}

void Append(Builder* b, const char* text) {
    if (text != nullptr) AppendBytes(b, text, strlen(text));
}

HandOffBuildResult Finish(Builder* b) {
    if (!b->overflow) return kHandOffOk;
    if (b->capacity > 0) b->out[0] = '\0';
    return kHandOffTooLong;
}

}  // namespace

HandOffBuildResult BuildStagingDir(char* out, size_t capacity, PlatformFamily family,
                                   const char* appPathsValue, const char* tempDir,
                                   const char* cabBase) {
    Builder b = Start(out, capacity);
    if (family == kFamily9x) {
        size_t length = appPathsValue != nullptr ? strlen(appPathsValue) : 0;
        if (length < handoff::kAppManagerFileNameLength) return kHandOffNoBase;
        AppendBytes(&b, appPathsValue, length - handoff::kAppManagerFileNameLength);
    } else {
        Append(&b, tempDir);
    }
    Append(&b, cabBase);
    return Finish(&b);
}

HandOffBuildResult BuildCabEntryName(char* out, size_t capacity, const char* cabBase,
                                     const char* suffix) {
    Builder b = Start(out, capacity);
    Append(&b, cabBase);
    Append(&b, ".");
    Append(&b, suffix);
    Append(&b, ".CAB");
    return Finish(&b);
}

HandOffBuildResult BuildAppManagerCommandLine(char* out, size_t capacity,
                                              const char* appPathsValue,
                                              const char* stagingDir) {
    Builder b = Start(out, capacity);
    bool quoted = appPathsValue != nullptr && appPathsValue[0] == '"';
    if (!quoted) Append(&b, "\"");
    Append(&b, appPathsValue);
    if (!quoted) Append(&b, "\"");
    Append(&b, " \"");
    Append(&b, stagingDir);
    Append(&b, "\\Setup.ini\"");
    return Finish(&b);
}
