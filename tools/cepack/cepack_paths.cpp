// The tool's file-system layer. The tool uses only the C runtime (stat,
// directory listing, rename) and, on Windows, the few Win32 calls the
// runtime has no equal of (file identity, replacing rename, link targets).
#include "cepack_paths.h"

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "payload/payload_file.h"

#ifdef _WIN32
#include <direct.h>
#include <windows.h>  // file identity, rename, link targets
#else
#include <unistd.h>
#endif

namespace cepack {

// Answers questions about paths, lists and creates folders, and tells whether a link stays inside
// a folder. Failures come back as values (Missing, -1, false, Broken) for the caller to report.
// MakeFolder takes its message from WhyNotCreated, which looks at the parent through FolderOf and
// KindOfPath. The Windows and POSIX branches use different system calls behind the same
// signatures, so a change to one usually needs its counterpart. KindOfPath itself follows links,
// and reports Missing for whatever stat cannot reach.
PathKind KindOfPath(const std::string& path) {
    struct stat st;
#ifdef _WIN32
    // The C runtime's stat refuses "dir\" although it accepts "dir" and "C:\".
    std::string trimmed = path;
    // "dir\\" loses both separators, while "C:\" keeps its own because the character before it is
    // a colon; "C:" alone would mean the current directory of that drive.
    while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/') &&
           trimmed[trimmed.size() - 2] != ':')
        trimmed.pop_back();
    if (stat(trimmed.c_str(), &st) != 0) return PathKind::Missing;
#else
    if (stat(path.c_str(), &st) != 0) return PathKind::Missing;
#endif
    if (S_ISREG(st.st_mode)) return PathKind::File;
    if (S_ISDIR(st.st_mode)) return PathKind::Folder;
    return PathKind::Other;
}

// The file is opened rather than asked about by stat, so -1 also covers one that exists but cannot
// be read.
int64_t SizeOfFile(const std::string& path) {
    PayloadFile* f = PayloadFileOpenRead(path.c_str());
    if (!f) return -1;
    int64_t length = PayloadFileLength(f);
    PayloadFileClose(f);
    return length;
}

bool ListFolder(const std::string& path, std::vector<std::string>* names) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    // Cleared only after the folder has opened, so a failed call leaves the caller's list as it
    // was.
    names->clear();
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names->push_back(e->d_name);
    }
    closedir(dir);
    // The system returns entries in no fixed order; sorting by bytes makes the result repeatable,
    // with "B" before "a".
    std::sort(names->begin(), names->end());
    return true;
}

bool MakeFolder(const std::string& path, std::string* reason) {
#ifdef _WIN32
    int r = _mkdir(path.c_str());
#else
    int r = mkdir(path.c_str(), 0777);
#endif
    // Saved at once, because KindOfPath below calls stat, which may overwrite errno.
    int error = errno;
    // Asking after the attempt rather than before it also accepts a folder that another process
    // made in the meantime.
    if (r == 0 || KindOfPath(path) == PathKind::Folder) return true;
    if (reason) *reason = WhyNotCreated(path, strerror(error));
    return false;
}

std::string FolderOf(const std::string& path) {
#ifdef _WIN32
    const char* separators = "/\\";
#else
    // A backslash is an ordinary file name character here, so it must not split the path.
    const char* separators = "/";
#endif
    std::string p = path;
    while (p.size() > 1 && strchr(separators, p.back())) p.pop_back();
    size_t cut = p.find_last_of(separators);
    // A bare name such as "setup.exe" lies in the current directory.
    if (cut == std::string::npos) return ".";
    // For "/x" the separator is the folder itself and has to be kept; cutting before it would
    // return an empty string.
    if (cut == 0) return p.substr(0, 1);
    if (cut == 2 && p[1] == ':') return p.substr(0, 3);  // "C:\"
    return p.substr(0, cut);
}

// The system's text for a missing parent does not say which part is missing, so the parent is
// examined and named here. The system's reason is used only when the parent is a folder.
std::string WhyNotCreated(const std::string& path, const std::string& systemReason) {
    std::string parent = FolderOf(path);
    switch (KindOfPath(parent)) {
        case PathKind::Missing:
            return "the folder " + parent + " does not exist";
        case PathKind::Folder:
            return systemReason;
        default:
            return parent + " is not a folder";
    }
}

#ifdef _WIN32
static bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Zero access: only the identity is wanted, and a file open elsewhere
    // without sharing still tells it. Backup semantics open folders too.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}
#endif

// Compares the identity of volume and file, not the spelling, so a relative path, a hard link or a
// symbolic link to one file counts as the same. If either path cannot be looked up the answer is
// false, as for an output that does not exist yet.
bool SameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION x, y;
    return FileIdentity(a, &x) && FileIdentity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
#else
    struct stat x, y;
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
#endif
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    // An empty folder gives the name alone; adding a separator would turn it into a path from the
    // root.
    if (dir.empty()) return name;
    char last = dir.back();
    if (last == '/' || last == kPayloadPathSeparator) return dir + name;
    return dir + kPayloadPathSeparator + name;
}

#ifdef _WIN32
// GetFinalPathNameByHandleA is there from Vista on; the tool runs on older
// systems too, where no link check can be made and a link counts as outside.
typedef DWORD(WINAPI* FinalPathFn)(HANDLE, LPSTR, DWORD, DWORD);

static bool FinalPath(const std::string& path, std::string* out) {
    // Looked up once and kept for later calls, a failed lookup included.
    static FinalPathFn fn = reinterpret_cast<FinalPathFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    if (!fn) return false;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD n = fn(h, buffer, sizeof buffer, 0);
    CloseHandle(h);
    // When the buffer is too small the call returns the size it needs, so a value this large is
    // not a length of valid text.
    if (n == 0 || n >= sizeof buffer) return false;
    out->assign(buffer, n);
    return true;
}

LinkCheck CheckLink(const std::string& path, const std::string& folder, std::string* target) {
    // The attributes are those of the link itself. Every reparse point is examined, so junctions
    // are covered as well as symbolic links.
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return LinkCheck::NotALink;
    std::string real, base;
    if (!FinalPath(path, &real)) {
        *target = "(a place that cannot be opened)";
        return LinkCheck::Broken;
    }
    *target = real.rfind("\\\\?\\", 0) == 0 ? real.substr(4) : real;
    // Without a resolved folder nothing can be shown to lie in it, so the answer is Outside.
    if (!FinalPath(folder, &base)) return LinkCheck::Outside;
    // The closing separator keeps "C:\package\x" from passing as a path inside "C:\pack".
    if (!base.empty() && base.back() != '\\') base += '\\';
    // This also keeps the index below within real.
    if (real.size() <= base.size()) return LinkCheck::Outside;
    // Case is ignored as Windows file names usually do; the cast is needed because tolower is
    // undefined for negative char values.
    for (size_t i = 0; i < base.size(); ++i)
        if (tolower(uint8_t(real[i])) != tolower(uint8_t(base[i]))) return LinkCheck::Outside;
    return LinkCheck::Inside;
}
#else
LinkCheck CheckLink(const std::string& path, const std::string& folder, std::string* target) {
    struct stat st;
    // lstat looks at the link, where stat would describe what it points to.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return LinkCheck::NotALink;
    char buffer[4096];
    // readlink adds no terminator, so the string is built from the returned length. This text is
    // only for the caller to show; the decision rests on the resolved paths.
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    *target = n > 0 ? std::string(buffer, size_t(n)) : std::string("?");
    char* real = realpath(path.c_str(), nullptr);
    // A target that does not exist, or a loop of links, cannot be resolved and ends here.
    if (!real) return LinkCheck::Broken;
    char* base = realpath(folder.c_str(), nullptr);
    // Both results were allocated by realpath and are copied before being freed; a null base
    // becomes an empty string, which means Outside.
    std::string r = real, b = base ? base : "";
    free(real);
    free(base);
    if (b.empty()) return LinkCheck::Outside;
    if (b.back() != '/') b += '/';
    // The folder itself counts as inside (a link "." is then left out as a folder).
    bool inside = r + "/" == b || (r.size() > b.size() && r.compare(0, b.size(), b) == 0);
    return inside ? LinkCheck::Inside : LinkCheck::Outside;
}
#endif

}  // namespace cepack
