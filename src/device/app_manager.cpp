// Staging paths and command line of the hand-off; see app_manager.h.
#include "device/app_manager.h"

#include <cstring>

#include "common/bounded_text.h"

namespace {

// Common end of the builders: an append that did not fit earlier shows up only here, where the
// buffer is also emptied.
HandOffBuildResult Finish(BoundedText* b) { return BoundedTextFinish(b) ? HandOffOk : HandOffTooLong; }

}  // namespace

void UnquoteAppPathsValue(char* value) {
    if (value == nullptr) return;
    size_t length = strlen(value);
    // The length test also keeps out a lone quote, which would otherwise count as both the opening
    // and the closing one.
    if (length < 2 || value[0] != '"' || value[length - 1] != '"') return;
    // Source and target overlap, hence memmove. For "a" in quotes the length is 3: one byte moves
    // down and the NUL goes to index 1.
    memmove(value, value + 1, length - 2);
    value[length - 2] = '\0';
}

HandOffBuildResult BuildStagingDir(char* out, size_t capacity, PlatformFamily family,
                                   const char* appPathsValue, const char* tempDir, const char* cabBase) {
    BoundedText b = BoundedTextStart(out, capacity);
    if (family == Family9x) {
        size_t length = appPathsValue != nullptr ? strlen(appPathsValue) : 0;
        // Keeps the subtraction below from wrapping. BoundedTextStart has already emptied `out`,
        // so this early return still leaves an empty text.
        if (length < handoff::kAppManagerFileNameLength) return HandOffNoBase;
        // The file name is cut by length, not compared: "C:\X\CEAPPMGR.EXE" has 17 characters, so
        // 5 remain, "C:\X\", and a base of "App" gives "C:\X\App".
        BoundedTextAppendBytes(&b, appPathsValue, length - handoff::kAppManagerFileNameLength);
    } else {
        BoundedTextAppend(&b, tempDir);
    }
    BoundedTextAppend(&b, cabBase);
    return Finish(&b);
}

HandOffBuildResult BuildCabEntryName(char* out, size_t capacity, const char* cabBase, const char* suffix) {
    BoundedText b = BoundedTextStart(out, capacity);
    BoundedTextAppend(&b, cabBase);
    BoundedTextAppend(&b, ".");
    BoundedTextAppend(&b, suffix);
    BoundedTextAppend(&b, ".CAB");
    return Finish(&b);
}

HandOffBuildResult BuildStagedFilePath(char* out, size_t capacity, const char* stagingDir, const char* name) {
    BoundedText b = BoundedTextStart(out, capacity);
    BoundedTextAppend(&b, stagingDir);
    BoundedTextAppend(&b, "\\");
    BoundedTextAppend(&b, name);
    return Finish(&b);
}

// Both paths are quoted so that blanks in them do not split the arguments. With the folder
// C:\X\App the result is "C:\X\CEAPPMGR.EXE" "C:\X\App\Setup.ini", quotes included.
HandOffBuildResult BuildAppManagerCommandLine(char* out, size_t capacity, const char* appPathsValue,
                                              const char* stagingDir) {
    BoundedText b = BoundedTextStart(out, capacity);
    bool quoted = appPathsValue != nullptr && appPathsValue[0] == '"';
    if (!quoted) BoundedTextAppend(&b, "\"");
    BoundedTextAppend(&b, appPathsValue);
    if (!quoted) BoundedTextAppend(&b, "\"");
    BoundedTextAppend(&b, " \"");
    BoundedTextAppend(&b, stagingDir);
    BoundedTextAppend(&b, "\\Setup.ini\"");
    return Finish(&b);
}
