// Exclusive temporary files and their removal on an interrupt. The handle
// handed out is a stdio FILE, as the stdio file layer that the tool links
// uses it (payload_file_stdio.cpp: "the handle is the FILE itself").
//
// The registry of live temporary files is a fixed table, so the signal
// handler only reads memory and calls unlink(). A create runs between a
// count of creates under way and a look at the stop flag, and the handler
// sets the flag, sweeps, waits for the count to drain and sweeps again: a
// file made on another thread (the build's compressing threads; on Windows
// the console handler's own thread) is either swept or removed by its maker,
// never left behind.
#include "cepack_tempfile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

void SweepAll();
void PauseBriefly();

// What the interrupt handler does before the tool ends: no create started
// after this makes a file, and every file made before it is gone. The wait
// is bounded, so that a stuck create cannot hold the tool's end.
void StopAndSweep() {
    g_stopping.store(1);
    SweepAll();
    for (int i = 0; i < 2000 && g_creating.load() != 0; ++i) PauseBriefly();
    SweepAll();
}

#ifdef _WIN32

void SweepAll() {
    // The files are open with FILE_SHARE_DELETE: the name goes now, the
    // file when the process ends and its handles close.
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i]) DeleteFileA(g_paths[i]);
}

void PauseBriefly() { Sleep(1); }

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) StopAndSweep();
    return FALSE;  // and let the default handler end the process
}

// One exclusive create; null with `taken` set when the name exists.
FILE* CreateExclusive(const std::string& path, bool* taken, std::string* reason) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        char text[256] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       sizeof text, nullptr);
        size_t n = strlen(text);
        while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) text[--n] = '\0';
        *reason = n ? text : "error " + std::to_string(unsigned(error));
        return nullptr;
    }
    int fd = _open_osfhandle(intptr_t(h), _O_BINARY | _O_WRONLY);
    FILE* f = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) _close(fd); else CloseHandle(h);
        DeleteFileA(path.c_str());
        *taken = false;
        *reason = "cannot be opened";
    }
    return f;
}

#else

void SweepAll() {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i]) unlink(g_paths[i]);
}

void PauseBriefly() {
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);  // async-signal-safe
}

void OnSignal(int signal) {
    StopAndSweep();
    // End as the signal would have ended the tool, so the caller sees it.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct SignalsHeld {
    sigset_t old;
};
void HoldSignals(SignalsHeld* held) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &held->old);
}
void ReleaseSignals(SignalsHeld* held) { sigprocmask(SIG_SETMASK, &held->old, nullptr); }

FILE* CreateExclusive(const std::string& path, bool* taken, std::string* reason) {
    // O_EXCL with O_CREAT fails on any existing name, a link included;
    // O_NOFOLLOW says the same once more for systems that need it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *taken = errno == EEXIST || errno == ELOOP;
        *reason = strerror(errno);
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        *taken = false;
        *reason = strerror(errno);
        close(fd);
        unlink(path.c_str());
    }
    return f;
}

#endif

}  // namespace

void TempFilesInstallCleanup() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    for (int s : kSignals) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals) sigaddset(&action.sa_mask, other);
        // A signal ignored by whoever started the tool (nohup) stays ignored.
        struct sigaction previous;
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
#endif
}

PayloadFile* TempFileCreate(const std::string& beside, const char* tag, std::string* tempPath,
                            std::string* reason) {
    for (int attempt = 0; attempt <= kOtherNames; ++attempt) {
        *tempPath = CandidateName(beside, tag, attempt);
        if (tempPath->size() >= kPathRoom) {
            *reason = "name too long";
            return nullptr;
        }
        bool taken = false;
#ifndef _WIN32
        SignalsHeld held;
        HoldSignals(&held);
#endif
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
#ifndef _WIN32
        ReleaseSignals(&held);
#endif
        if (f) return reinterpret_cast<PayloadFile*>(f);
        if (!taken) return nullptr;
    }
    *reason = "every temporary name beside it is taken";
    return nullptr;
}

PayloadFile* TempFileOpenRead(const std::string& tempPath) {
#ifdef _WIN32
    HANDLE h = CreateFileA(tempPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(intptr_t(h), _O_BINARY | _O_RDONLY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "rb");
    if (!f) _close(fd);
#else
    int fd = open(tempPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
#endif
    return reinterpret_cast<PayloadFile*>(f);
}

bool TempFileRemove(const std::string& tempPath) {
    bool ok = remove(tempPath.c_str()) == 0;
    Forget(tempPath);
    return ok;
}

bool TempFileRename(const std::string& tempPath, const std::string& finalPath) {
#ifdef _WIN32
    bool ok = MoveFileExA(tempPath.c_str(), finalPath.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    bool ok = rename(tempPath.c_str(), finalPath.c_str()) == 0;
#endif
    if (ok) Forget(tempPath);
    return ok;
}

}  // namespace cepack
