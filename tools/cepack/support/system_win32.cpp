// The packing tool's Windows calls; see support/system.h.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cctype>
#include <cstring>

#include "support/command_words.h"
#include "support/file_io.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/system.h"

namespace cepack {

namespace {

bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Zero access: only the identity is wanted, and a file open elsewhere
    // without sharing still tells it. Backup semantics open folders too.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

// GetFinalPathNameByHandleA is there from Vista on; the tool runs on older
// systems too, where no link check can be made and a link counts as outside.
typedef DWORD(WINAPI* FinalPathFn)(HANDLE, LPSTR, DWORD, DWORD);

bool FinalPath(const std::string& path, std::string* out) {
    static FinalPathFn fn = reinterpret_cast<FinalPathFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    if (!fn) return false;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD n = fn(h, buffer, sizeof buffer, 0);
    CloseHandle(h);
    if (n == 0 || n >= sizeof buffer) return false;
    out->assign(buffer, n);
    return true;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
        TempFilesStopAndSweep();
    return FALSE;  // and let the default handler end the process
}

}  // namespace

int RunProgram(const std::vector<std::string>& words, std::string* problem) {
    std::string line = WindowsCommandLine(words);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // The console and its handles are inherited, so the command's own
    // messages reach the publisher's log.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        *problem = "cannot be started (error " + std::to_string(unsigned(GetLastError())) + ")";
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!known) {
        *problem = "ended, but its exit code cannot be read";
        return -1;
    }
    return int(code & 0x7FFFFFFF);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    // The C runtime's rename does not replace an existing file on Windows.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    return FileIdentity(a, &x) && FileIdentity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

LinkCheck CheckLink(const std::string& path, const std::string& folder, std::string* target) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return LinkCheck::NotALink;
    std::string real, base;
    if (!FinalPath(path, &real)) {
        *target = "(a place that cannot be opened)";
        return LinkCheck::Broken;
    }
    *target = real.rfind("\\\\?\\", 0) == 0 ? real.substr(4) : real;
    if (!FinalPath(folder, &base)) return LinkCheck::Outside;
    if (!base.empty() && base.back() != '\\') base += '\\';
    if (real.size() <= base.size()) return LinkCheck::Outside;
    for (size_t i = 0; i < base.size(); ++i)
        if (tolower(uint8_t(real[i])) != tolower(uint8_t(base[i]))) return LinkCheck::Outside;
    return LinkCheck::Inside;
}

std::string RunningProgramPath() {
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

bool SameFolder(const std::string& a, const std::string& b) {
    // NTFS and FAT compare names without regard to case, and the C runtime's
    // stat gives no inode: compare the full paths as the file system would.
    char fullA[MAX_PATH], fullB[MAX_PATH];
    DWORD na = GetFullPathNameA(a.c_str(), MAX_PATH, fullA, nullptr);
    DWORD nb = GetFullPathNameA(b.c_str(), MAX_PATH, fullB, nullptr);
    if (na == 0 || na >= MAX_PATH || nb == 0 || nb >= MAX_PATH) return false;
    std::string x(fullA, na), y(fullB, nb);
    for (std::string* s : {&x, &y}) {
        for (char& c : *s)
            if (c == '/') c = '\\';
        while (s->size() > 3 && s->back() == '\\') s->pop_back();
    }
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, x.c_str(), -1, y.c_str(), -1) == CSTR_EQUAL;
}

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void RemoveNameNow(const char* path) {
    // The files are open with FILE_SHARE_DELETE: the name goes now, the
    // file when the process ends and its handles close.
    DeleteFileA(path);
}

void PauseBriefly() { Sleep(1); }

void HoldInterrupts() {}
void ReleaseInterrupts() {}

FILE* CreateExclusive(const std::string& path, bool* taken, std::string* reason) {
    // Read access too: a build reads its output back for the checksum.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    int fd = _open_osfhandle(intptr_t(h), _O_BINARY | _O_RDWR);
    FILE* f = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
    if (!f) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(h);
        DeleteFileA(path.c_str());
        *taken = false;
        *reason = "cannot be opened";
    }
    return f;
}

FILE* OpenExistingForRead(const std::string& path) {
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(intptr_t(h), _O_BINARY | _O_RDONLY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "rb");
    if (!f) _close(fd);
    return f;
}

}  // namespace cepack
