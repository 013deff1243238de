// The tool's file-system layer over the C runtime (stat, directory listing).
// SameFile and CheckLink, which need the system's own calls, are defined in
// support/system_win32.cpp and support/system_posix.cpp.
#include "support/paths.h"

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
#else
#include <unistd.h>
#endif

namespace cepack {

PathKind KindOfPath(const std::string& path) {
    struct stat st;
#ifdef _WIN32
    // The C runtime's stat refuses "dir\" although it accepts "dir" and "C:\".
    std::string trimmed = path;
    // "dir\\" with two separators at its end is cut to "dir", while "C:\" keeps its separator
    // because a colon stands before it, and a lone "\" stays because of the size test.
    while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/') &&
           trimmed[trimmed.size() - 2] != ':')
        trimmed.pop_back();
    if (stat(trimmed.c_str(), &st) != 0) return PathKind::Missing;
#else
    // stat follows links, so a link counts as what it leads to, and a dangling one as Missing. So
    // does any other failure of stat.
    if (stat(path.c_str(), &st) != 0) return PathKind::Missing;
#endif
    if (S_ISREG(st.st_mode)) return PathKind::File;
    if (S_ISDIR(st.st_mode)) return PathKind::Folder;
    return PathKind::Other;
}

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
    // Cleared only once the folder is open; on failure the caller's list is untouched.
    names->clear();
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names->push_back(e->d_name);
    }
    closedir(dir);
    // readdir promises no order; sorting by bytes gives the same list for the same names.
    std::sort(names->begin(), names->end());
    return true;
}

bool MakeFolder(const std::string& path, std::string* reason) {
#ifdef _WIN32
    int r = _mkdir(path.c_str());
#else
    int r = mkdir(path.c_str(), 0777);
#endif
    // Saved at once, because the stat inside KindOfPath may overwrite errno before the message is
    // made.
    int error = errno;
    // A folder already there is success, but a file of that name is not. Only the last level is
    // made, so a missing parent fails.
    if (r == 0 || KindOfPath(path) == PathKind::Folder) return true;
    if (reason) *reason = WhyNotCreated(path, strerror(error));
    return false;
}

std::string FolderOf(const std::string& path) {
#ifdef _WIN32
    const char* separators = "/\\";
#else
    const char* separators = "/";
#endif
    std::string p = path;
    while (p.size() > 1 && strchr(separators, p.back())) p.pop_back();
    // With the end separators gone, "a/b//" is "a/b" here and gives "a". "/x" has its cut at 0 and
    // gives "/", since an empty string would not name the root.
    size_t cut = p.find_last_of(separators);
    if (cut == std::string::npos) return ".";
    if (cut == 0) return p.substr(0, 1);
    if (cut == 2 && p[1] == ':') return p.substr(0, 3);  // "C:\"
    return p.substr(0, cut);
}

std::string WhyNotCreated(const std::string& path, const std::string& systemReason) {
    std::string parent = FolderOf(path);
    // A bare name has the parent ".", so it normally gets the system's own reason.
    switch (KindOfPath(parent)) {
        case PathKind::Missing:
            return "the folder " + parent + " does not exist";
        case PathKind::Folder:
            return systemReason;
        default:
            return parent + " is not a folder";
    }
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    char last = dir.back();
    // A '/' is accepted whatever the platform's separator is, so "a/" and "b" give "a/b" without a
    // doubled separator.
    if (last == '/' || last == kPayloadPathSeparator) return dir + name;
    return dir + kPayloadPathSeparator + name;
}

}  // namespace cepack
