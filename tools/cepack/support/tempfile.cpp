// Exclusive temporary files and their removal on an interrupt. The handle
// handed out is a stdio FILE, as the stdio file layer that the tool links
// uses it (payload_file_stdio.cpp: "the handle is the FILE itself").
//
// The registry of live temporary files is a fixed table, so the signal
// handler only reads memory and removes names (support/system.h). A create runs between a
// count of creates under way and a look at the stop flag, and the handler
// sets the flag, sweeps, waits for the count to drain and sweeps again: a
// file made on another thread (the build's compressing threads; on Windows
// the console handler's own thread) is either swept or removed by its maker,
// never left behind.
#include "support/tempfile.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "support/file_io.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/system.h"

namespace cepack {

namespace {

// A build holds the blocks, the branded stub, the output and one block file
// per compressed entry (each waits there until the blocks before it are
// written); extract one. Every regular file of a package folder is an
// entry, so the table is sized for folders far larger than a setup needs;
// its paths live on the heap, only their pointers here.
constexpr int kSlots = 4096;
constexpr size_t kPathRoom = 4096;
// Names tried after "<tag>-<pid>" when it is taken.
constexpr int kOtherNames = 16;

// Set once by the interrupt handler; creates after it make nothing.
std::atomic<int> g_stopping{0};
// Creates between their first look at g_stopping and their last.
std::atomic<int> g_creating{0};
static_assert(std::atomic<int>::is_always_lock_free, "read by the signal handler");

// Written before its flag is set and read only while it is set, both
// volatile so the handler never sees a flag before its path.
char* volatile g_paths[kSlots];
volatile sig_atomic_t g_used[kSlots];

int Register(const std::string& path) {
    if (path.size() >= kPathRoom) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_used[i]) continue;
        char* copy = static_cast<char*>(malloc(path.size() + 1));
        if (!copy) return -1;
        memcpy(copy, path.c_str(), path.size() + 1);
        char* old = g_paths[i];
        g_paths[i] = copy;
        g_used[i] = 1;
        free(old);
        return i;
    }
    return -1;
}

// The path's memory stays with its slot until the slot is taken again: on
// Windows the console handler runs on a thread of its own and may be
// reading it.
void Forget(const std::string& path) {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i] && path == g_paths[i]) g_used[i] = 0;
}

std::string CandidateName(const std::string& beside, const char* tag, int attempt) {
#ifdef _WIN32
    long pid = long(_getpid());
#else
    long pid = long(getpid());
#endif
    std::string name = beside + "." + tag + "-" + std::to_string(pid);
    if (attempt > 0) {
        // Not guessable ahead of time, so that a planted name does not stop
        // the tool; exclusivity, not the name, is what keeps it safe.
        uint64_t mix = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        mix ^= uint64_t(attempt) * 0x9E3779B97F4A7C15ull;
        mix ^= mix >> 29;
        char hex[17];
        snprintf(hex, sizeof hex, "%08x", unsigned(mix & 0xFFFFFFFFu));
        name += std::string("-") + hex;
    }
    return name + ".tmp";
}

void SweepAll() {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i]) RemoveNameNow(g_paths[i]);
}

}  // namespace

// What the interrupt handler does before the tool ends: no create started
// after this makes a file, and every file made before it is gone. The wait
// is bounded, so that a stuck create cannot hold the tool's end.
void TempFilesStopAndSweep() {
    g_stopping.store(1);
    SweepAll();
    for (int i = 0; i < 2000 && g_creating.load() != 0; ++i) PauseBriefly();
    SweepAll();
}

void TempFilesInstallCleanup() { InstallInterruptHandler(); }

PayloadFile* TempFileCreate(const std::string& beside, const char* tag, std::string* tempPath,
                            std::string* reason) {
    for (int attempt = 0; attempt <= kOtherNames; ++attempt) {
        *tempPath = CandidateName(beside, tag, attempt);
        if (tempPath->size() >= kPathRoom) {
            *reason = "name too long";
            return nullptr;
        }
        bool taken = false;
        HoldInterrupts();
        g_creating.fetch_add(1);
        FILE* f = nullptr;
        if (g_stopping.load()) {
            *reason = "interrupted";
        } else {
            f = CreateExclusive(*tempPath, &taken, reason);
            if (f && Register(*tempPath) < 0) {
                fclose(f);
                remove(tempPath->c_str());
                f = nullptr;
                taken = false;
                *reason = "too many temporary files";
            }
            // The handler may have swept while this file was being made.
            if (f && g_stopping.load()) {
                fclose(f);
                remove(tempPath->c_str());
                Forget(*tempPath);
                f = nullptr;
                taken = false;
                *reason = "interrupted";
            }
        }
        g_creating.fetch_sub(1);
        ReleaseInterrupts();
        if (f) return reinterpret_cast<PayloadFile*>(f);
        if (!taken) return nullptr;
    }
    *reason = "every temporary name beside it is taken";
    return nullptr;
}

bool TempFileReserveName(const std::string& beside, const char* tag, std::string* tempPath,
                         std::string* reason) {
    PayloadFile* file = TempFileCreate(beside, tag, tempPath, reason);
    if (!file) return false;
    PayloadFileClose(file);
    if (remove(tempPath->c_str()) != 0) {
        *reason = "cannot be made free for the command";
        TempFileRemove(*tempPath);
        return false;
    }
    return true;
}

PayloadFile* TempFileOpenRead(const std::string& tempPath) {
    return reinterpret_cast<PayloadFile*>(OpenExistingForRead(tempPath));
}

bool TempFileRemove(const std::string& tempPath) {
    bool ok = remove(tempPath.c_str()) == 0;
    Forget(tempPath);
    return ok;
}

bool TempFileRename(const std::string& tempPath, const std::string& finalPath) {
    bool ok = RenameReplacing(tempPath, finalPath);
    if (ok) Forget(tempPath);
    return ok;
}

}  // namespace cepack
