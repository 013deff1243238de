// ExtractPayloadFile: the setup's binding of the archive reader to its own
// file, its progress window and the shared scratch buffer.
#include <windows.h>

#include "payload/archive.h"
#include "payload/extract_win32.h"
#include "setup/setup_state.h"
#include "ui/progress_window_win32.h"
#include "ui/resource.h"

static void SendProgress(void* context, uint32_t percent) {
    HWND window = static_cast<HWND>(context);
    // No window (it could not be created): the reports go nowhere.
    if (window) SendMessageA(window, WM_SETUP_PROGRESS, WPARAM(percent), 0);
}

int32_t ExtractPayloadFile(const char* wantedName, const char* outputDir, bool compressed) {
    HWND window = CreateDialogParamA(g_setup.instance, MAKEINTRESOURCEA(IDD_PROGRESS),
                                     g_setup.mainWindow, ProgressDialogProc, 0);
    int32_t result = -1;
    char* scratch = g_setup.scratch;
    if (scratch) {
        DWORD length = GetModuleFileNameA(g_setup.instance, scratch, setup::kScratchSize);
        // A path cut to the buffer names some other file: open nothing then.
        if (length != 0 && length < DWORD(setup::kScratchSize)) {
            // The reader opens the program file before it writes the first
            // output path into the same buffer.
            result = ExtractArchiveEntries(scratch, wantedName, outputDir, compressed,
                                           ProgressCallback{SendProgress, window}, scratch,
                                           setup::kScratchSize, nullptr);
        }
    }
    if (window) DestroyWindow(window);
    return result;
}
