// ExtractPayloadFile: the setup's binding of the archive reader to its own
// file, its progress window and the shared scratch buffer.
#include <windows.h>

#include "payload/archive.h"
#include "payload/extract_win32.h"
#include "payload/payload_file_win32.h"
#include "ui/progress_window_win32.h"

// The longest path a wide-character file call takes.
static constexpr DWORD kWidePathCapacity = 32768;

// Where the extractions of this run work, as the driver said once.
static struct {
    HINSTANCE instance;
    HWND const* owner;
    char* scratch;
    uint32_t scratchCapacity;
} g_place;

void ExtractPayloadSetUp(HINSTANCE instance, HWND const* owner, char* scratch, uint32_t scratchCapacity) {
    g_place.instance = instance;
    g_place.owner = owner;
    g_place.scratch = scratch;
    g_place.scratchCapacity = scratchCapacity;
}

// The program's own file, by its UTF-16 path: a folder whose name the ANSI
// code page cannot spell comes back from the 8-bit call with '?' in it and
// opens nothing.
static PayloadFile* OpenOwnFile() {
    static WCHAR path[kWidePathCapacity];  // 64 KB: kept off the stack
    DWORD length = GetModuleFileNameW(g_place.instance, path, kWidePathCapacity);
    // A path cut to the buffer names some other file: open nothing then.
    if (length == 0 || length >= kWidePathCapacity) return nullptr;
    return PayloadFileOpenReadWide(path);
}

int32_t ExtractPayloadFile(const char* wantedName, const char* outputDir, bool compressed,
                           ArchiveExtractStats* stats, bool progressWindow) {
    HWND owner = g_place.owner != nullptr ? *g_place.owner : nullptr;
    HWND window = progressWindow ? OpenProgressWindow(g_place.instance, owner) : nullptr;
    int32_t result = -1;
    char* scratch = g_place.scratch;
    PayloadFile* self = scratch ? OpenOwnFile() : nullptr;
    if (self) {
        result = ExtractArchiveEntriesFrom(self, wantedName, outputDir, compressed, ProgressToWindow(window),
                                           scratch, g_place.scratchCapacity, stats);
        PayloadFileClose(self);
    }
    CloseProgressWindow(window);
    return result;
}

DigestCheck CheckOwnPayload() {
    PayloadFile* self = OpenOwnFile();
    DigestCheck check = ArchiveCheckDigest(self);
    if (self) PayloadFileClose(self);
    return check;
}
