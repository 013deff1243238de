// The prefetch's threads and its hand-over to the staging folder. The work
// itself (the one directory walk, the order, each worker's loop) is the
// portable batch of payload/archive_batch.h; this file starts its workers,
// waits for them and moves what they wrote.
#include "device/cab_prefetch_win32.h"

#include "device/app_manager.h"
#include "payload/archive_batch.h"
#include "payload/extract_win32.h"
#include "payload/payload_file_win32.h"
#include "ui/progress_window_win32.h"

namespace {

// The longest path a wide-character file call takes.
constexpr DWORD kWidePathCapacity = 32768;
// How often the hand-off looks at an entry it waits for: the worker's
// percentage shows in the progress window at about this pace.
constexpr DWORD kWaitStepMs = 4;
// A worker's stack: its deepest call is the stored copy's 4 KB chunk.
constexpr SIZE_T kWorkerStack = 64 * 1024;

struct Worker {
    PayloadFile* file;  // the program's own file, a handle of the worker's
    ArchiveWorkspace workspace;
    LzhufDecoder decoder;
    uint8_t output[archive::kOutputBlockSize];
    char path[handoff::kBufferCapacity * 2];
};

struct Prefetch {
    bool started;
    HINSTANCE instance;
    HWND const* owner;
    ArchiveBatch batch;
    bool moved[archive::kBatchCapacity];  // staged: no longer the prefetch's
    uint32_t workerCount;
    HANDLE threads[archive::kBatchCapacity];
    Worker* workers[archive::kBatchCapacity];
    char folder[handoff::kBufferCapacity];
};

Prefetch g_prefetch;

// The thread entry the platform asks for: one worker's loop.
DWORD WINAPI WorkerThread(void* parameter) {
    Worker* worker = static_cast<Worker*>(parameter);
    ArchiveBatchWork(&g_prefetch.batch, worker->file, &worker->workspace, worker->path, sizeof(worker->path));
    return 0;
}

PayloadFile* OpenOwnFile(HINSTANCE instance, WCHAR* path) {
    DWORD length = GetModuleFileNameW(instance, path, kWidePathCapacity);
    // A path cut to the buffer names some other file: open nothing then.
    if (length == 0 || length >= kWidePathCapacity) return nullptr;
    return PayloadFileOpenReadWide(path);
}

void FreeWorker(Worker* worker) {
    if (worker->file) PayloadFileClose(worker->file);
    LocalFree(worker);
}

uint32_t CoreCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors == 0 ? 1 : info.dwNumberOfProcessors;
}

// Waits until `entry` is done, showing what remains of it in a progress
// window owned by the dialog when the run shows them; an entry already done
// shows none.
void WaitForEntry(const ArchiveBatchEntry* entry, bool showProgress) {
    if (entry->state.load() == BatchDone) return;
    HWND window = showProgress ? OpenProgressWindow(g_prefetch.instance, *g_prefetch.owner) : nullptr;
    ProgressCallback progress = ProgressToWindow(window);
    uint32_t shown = 0xFFFFFFFFu;
    while (entry->state.load() != BatchDone) {
        uint32_t percent = entry->percent.load(std::memory_order_relaxed);
        if (percent != shown) ReportProgress(progress, percent);
        shown = percent;
        Sleep(kWaitStepMs);
    }
    CloseProgressWindow(window);
}

// Moves the entry's file into the staging folder, replacing a file of the
// same name an earlier run staged, and dates it to the move: the staged
// files carry the times of their staging, first to last, as when each was
// extracted in its turn. False when it cannot be moved; the prefetch's copy
// is then deleted when it ends.
bool MoveToStaging(const ArchiveBatchEntry* entry, const char* stagingDir) {
    char from[handoff::kBufferCapacity * 2];
    char to[handoff::kBufferCapacity * 2];
    const char* name = entry->record.entry.entryName;
    if (BuildStagedFilePath(from, sizeof(from), g_prefetch.folder, name) != HandOffOk ||
        BuildStagedFilePath(to, sizeof(to), stagingDir, name) != HandOffOk ||
        !MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
        return false;
    HANDLE staged = CreateFileA(to, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (staged != INVALID_HANDLE_VALUE) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        SetFileTime(staged, nullptr, nullptr, &now);
        CloseHandle(staged);
    }
    return true;
}

// Every worker has returned: nothing is left to take, or the batch stopped.
void WaitForWorkers() {
    if (g_prefetch.workerCount != 0)
        WaitForMultipleObjects(g_prefetch.workerCount, g_prefetch.threads, TRUE, INFINITE);
}

}  // namespace

bool CabPrefetchStart(HINSTANCE instance, HWND const* owner, const char* folder, const char* const* names,
                      const bool* compressed, uint32_t count) {
    Prefetch* p = &g_prefetch;
    if (p->started || lstrlenA(folder) >= static_cast<int>(sizeof(p->folder))) return false;
    lstrcpyA(p->folder, folder);
    p->instance = instance;
    p->owner = owner;
    ArchiveBatchBegin(&p->batch, p->folder);
    for (uint32_t i = 0; i < count; ++i)
        if (!ArchiveBatchAdd(&p->batch, names[i], compressed[i])) return false;
    for (uint32_t i = 0; i < archive::kBatchCapacity; ++i) p->moved[i] = false;

    WCHAR* path = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, kWidePathCapacity * sizeof(WCHAR)));
    if (!path) return false;
    PayloadFile* planner = OpenOwnFile(instance, path);
    ArchiveStatus status = planner ? ArchiveBatchPlan(&p->batch, planner) : ArchiveOpenFailed;
    if (planner) PayloadFileClose(planner);
    uint32_t width = ArchiveBatchWidth(&p->batch, CoreCount());
    p->workerCount = 0;
    bool ok = status == ArchiveOk;
    for (uint32_t i = 0; ok && i < width; ++i) {
        Worker* worker = static_cast<Worker*>(LocalAlloc(LMEM_FIXED, sizeof(Worker)));
        if (!worker) break;
        worker->file = OpenOwnFile(instance, path);
        // The first worker decodes on the process's own decoder, the faster
        // one of the 32-bit build: nothing else decodes while it runs.
        worker->workspace = {i == 0 ? nullptr : &worker->decoder, worker->output, &p->batch.stop};
        HANDLE thread = worker->file ? CreateThread(nullptr, kWorkerStack, WorkerThread, worker,
                                                    STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)
                                     : nullptr;
        if (!thread) {
            FreeWorker(worker);
            break;
        }
        // The dialog's thread comes first when both want the processor.
        SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
        p->threads[p->workerCount] = thread;
        p->workers[p->workerCount] = worker;
        ++p->workerCount;
    }
    LocalFree(path);
    if (p->workerCount == 0) return false;
    p->started = true;
    return true;
}

int32_t CabPrefetchStage(const char* wantedName, const char* stagingDir, bool compressed,
                         ArchiveExtractStats* stats, bool showProgress) {
    Prefetch* p = &g_prefetch;
    ArchiveBatchEntry* entry = p->started ? ArchiveBatchFind(&p->batch, wantedName) : nullptr;
    if (entry != nullptr && entry->compressed == compressed) {
        WaitForEntry(entry, showProgress);
        if (entry->written && MoveToStaging(entry, stagingDir)) {
            p->moved[entry - p->batch.entries] = true;
            if (stats) *stats = ArchiveBatchEntryStats(&p->batch, entry);
            return 0;
        }
    }
    // Not an entry the prefetch holds, or one it could not write whole (a
    // damaged stream, a path too long for the run's folder) or move: it is
    // extracted here as the hand-off always has, and a damaged entry told
    // the same way. That uses the process's decoder, so the workers must
    // have returned first.
    WaitForWorkers();
    return ExtractPayloadFile(wantedName, stagingDir, compressed, stats, showProgress);
}

void CabPrefetchEnd() {
    Prefetch* p = &g_prefetch;
    if (!p->started) return;
    p->started = false;
    p->batch.stop.store(1);
    WaitForWorkers();
    for (uint32_t i = 0; i < p->workerCount; ++i) {
        CloseHandle(p->threads[i]);
        FreeWorker(p->workers[i]);
    }
    p->workerCount = 0;
    char path[handoff::kBufferCapacity * 2];
    for (uint32_t i = 0; i < p->batch.count; ++i) {
        const ArchiveBatchEntry* entry = &p->batch.entries[i];
        if (!entry->written || p->moved[i]) continue;
        if (BuildStagedFilePath(path, sizeof(path), p->folder, entry->record.entry.entryName) == HandOffOk)
            DeleteFileA(path);
    }
}
