// The packing tool's shared helpers and its small platform layer. The tool
// uses the C runtime (stdio, stat, directory listing), so the same code
// builds natively and with MinGW for Windows; the few system calls that
// differ beyond that are in cepack_system_win32.cpp and
// cepack_system_posix.cpp.
#include "cepack_common.h"

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "cepack_escape.h"
#include "cepack_system.h"
#include "cepack_tempfile.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cepack {

// Gives the tool's commands their common ground: messages and exit codes, whole-file reads, path
// queries and argument parsing. Output goes through a pending file, which is created under a
// temporary name and then either committed to its final name or abandoned. The byte source, byte
// sink and progress meter each pair a plain function with a pointer to caller-owned state, so that
// state must outlive the callback. ParseArgs sets the shared quiet flag that ProgressMeterStart
// reads, so arguments have to be parsed before a meter starts.
Options g_options;

// Returns the exit code, so a caller can report and leave in one statement. Both strings pass
// through Printable because they can carry file or entry names.
int Fail(const std::string& subject, const std::string& what) {
    fprintf(stderr, "cepack: %s: %s\n", Printable(subject).c_str(), Printable(what).c_str());
    return kExitBadInput;
}

int UsageError(const char* command, const std::string& what) {
    fprintf(stderr, "cepack %s: %s (see 'cepack help %s')\n", command, Printable(what).c_str(), command);
    return kExitUsage;
}

void Warn(const std::string& subject, const std::string& what) {
    fprintf(stderr, "cepack: warning: %s: %s\n", Printable(subject).c_str(), Printable(what).c_str());
}

bool IsHelpFlag(const char* arg) {
#ifdef _WIN32
    // What a Windows user types first.
    if (strcmp(arg, "/?") == 0) return true;
#endif
    return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0;
}

// A false return can leave the vector untouched, or already resized when the read came up short,
// so callers must not use its contents then.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t limit) {
    PayloadFile* f = PayloadFileOpenRead(path.c_str());
    if (!f) return false;
    int64_t length = PayloadFileLength(f);
    // The limit is checked before the buffer is allocated, so an oversized file costs no memory.
    // The sign test comes first because a negative length would turn into a huge unsigned one.
    bool ok = length >= 0 && uint64_t(length) <= limit;
    if (ok) {
        bytes->assign(size_t(length), 0);
        // An empty file succeeds without a read, since data() of an empty vector may be null.
        ok = length == 0 || PayloadFileRead(f, bytes->data(), uint32_t(length)) == uint32_t(length);
    }
    PayloadFileClose(f);
    return ok;
}

bool PendingOutputCreate(PendingOutput* output, const std::string& finalPath) {
    output->finalPath = finalPath;
    // Clearing these first makes PendingOutputAbandon harmless after a failed create: it finds no
    // file to close and no temporary name to remove.
    output->tempPath.clear();
    output->file = nullptr;
    if (KindOfPath(finalPath) == PathKind::Folder) {
        output->reason = "is a folder (name the file to write)";
        return false;
    }
    std::string tempPath, reason;
    output->file = TempFileCreate(finalPath, "part", &tempPath, &reason);
    if (!output->file) {
        output->reason = "cannot be created: " + WhyNotCreated(finalPath, reason);
        return false;
    }
    output->tempPath = tempPath;
    return true;
}

// The temporary file is closed before the rename, and a failed close prevents the rename, so the
// final name is never given to output whose close reported an error. On failure the temporary file
// is removed.
bool PendingOutputCommit(PendingOutput* output) {
    bool ok = output->file && PayloadFileClose(output->file);
    output->file = nullptr;
    if (ok) ok = TempFileRename(output->tempPath, output->finalPath);
    if (!ok) TempFileRemove(output->tempPath);
    return ok;
}

void PendingOutputAbandon(PendingOutput* output) {
    if (output->file) PayloadFileClose(output->file);
    output->file = nullptr;
    if (!output->tempPath.empty()) TempFileRemove(output->tempPath);
}

static uint32_t FileSourceRead(void* context, uint8_t* buffer, uint32_t capacity) {
    auto* s = static_cast<FileSource*>(context);
    return PayloadFileRead(s->file, buffer, capacity);
}

ByteSource FileByteSource(FileSource* state) { return ByteSource{FileSourceRead, state}; }

static bool FileSinkWrite(void* context, const uint8_t* data, uint32_t length) {
    auto* s = static_cast<FileSink*>(context);
    // Failure is sticky: after one failed write, later calls are refused without touching the
    // file, and written counts only the blocks that succeeded.
    if (s->failed || !PayloadFileWrite(s->file, data, length)) {
        s->failed = true;
        return false;
    }
    s->written += length;
    return true;
}

ByteSink FileByteSink(FileSink* state) { return ByteSink{FileSinkWrite, state}; }

static bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void ProgressMeterStart(ProgressMeter* meter, const std::string& label) {
    meter->enabled = !g_options.quiet && StderrIsTerminal();
    meter->label = Printable(label);  // labels hold entry names
    // This value means nothing has been drawn yet. It differs from any real percentage, so a first
    // report of 0 is still shown.
    meter->last = 0xFFFFFFFFu;
}

static void MeterReport(void* context, uint32_t percent) {
    auto* meter = static_cast<ProgressMeter*>(context);
    // Repeated percentages are dropped, so frequent callbacks do not flood the terminal.
    if (!meter->enabled || percent == meter->last) return;
    meter->last = percent;
    fprintf(stderr, "\r%s %3u%%", meter->label.c_str(), unsigned(percent > 100 ? 100 : percent));
    fflush(stderr);
}

ProgressCallback ProgressMeterCallback(ProgressMeter* meter) {
    return ProgressCallback{MeterReport, meter};
}

void ProgressMeterEnd(ProgressMeter* meter) {
    if (meter->enabled && meter->last != 0xFFFFFFFFu) {
        // Clear the line so the next message starts clean.
        fprintf(stderr, "\r%*s\r", int(meter->label.size() + 6), "");
        fflush(stderr);
    }
    meter->last = 0xFFFFFFFFu;
}

PathKind KindOfPath(const std::string& path) {
    struct stat st;
#ifdef _WIN32
    // The C runtime's stat refuses "dir\" although it accepts "dir" and "C:\".
    std::string trimmed = path;
    // The colon test keeps a drive root whole: "dir\\" shrinks to "dir", but "C:\" stays.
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

int64_t SizeOfFile(const std::string& path) {
    PayloadFile* f = PayloadFileOpenRead(path.c_str());
    if (!f) return -1;
    int64_t length = PayloadFileLength(f);
    PayloadFileClose(f);
    return length;
}

// The list holds subfolders as well as files, as bare names without the path. It is left alone if
// the folder cannot be opened.
bool ListFolder(const std::string& path, std::vector<std::string>* names) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    names->clear();
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names->push_back(e->d_name);
    }
    closedir(dir);
    // readdir promises no order, so sorting makes the result repeatable.
    std::sort(names->begin(), names->end());
    return true;
}

bool MakeFolder(const std::string& path, std::string* reason) {
#ifdef _WIN32
    int r = _mkdir(path.c_str());
#else
    int r = mkdir(path.c_str(), 0777);
#endif
    // errno is saved at once because the stat inside KindOfPath may overwrite it.
    int error = errno;
    // A folder that already exists counts as success.
    if (r == 0 || KindOfPath(path) == PathKind::Folder) return true;
    if (reason) *reason = WhyNotCreated(path, strerror(error));
    return false;
}

// Works on the text alone: "a/b/" gives "a", "file" gives ".", and "/x" gives "/".
static std::string ParentOf(const std::string& path) {
#ifdef _WIN32
    const char* separators = "/\\";
#else
    const char* separators = "/";
#endif
    std::string p = path;
    while (p.size() > 1 && strchr(separators, p.back())) p.pop_back();
    size_t cut = p.find_last_of(separators);
    if (cut == std::string::npos) return ".";
    if (cut == 0) return p.substr(0, 1);
    // Here the cut is the separator after the drive colon. Keeping it matters, because "C:" alone
    // means the current folder on that drive, not its root.
    if (cut == 2 && p[1] == ':') return p.substr(0, 3);  // "C:\"
    return p.substr(0, cut);
}

// Prefers a problem with the parent folder over the system's own message, which is used only when
// the parent is a folder.
std::string WhyNotCreated(const std::string& path, const std::string& systemReason) {
    std::string parent = ParentOf(path);
    switch (KindOfPath(parent)) {
        case PathKind::Missing:
            return "the folder " + parent + " does not exist";
        case PathKind::Folder:
            return systemReason;
        default:
            return parent + " is not a folder";
    }
}

bool RemoveFile(const std::string& path) { return remove(path.c_str()) == 0; }

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    char last = dir.back();
    // A forward slash is accepted on every platform, so "out/" and "x" join as "out/x" without a
    // doubled separator.
    if (last == '/' || last == kPayloadPathSeparator) return dir + name;
    return dir + kPayloadPathSeparator + name;
}

std::string OwnPath(const char* argv0) {
    std::string self = RunningProgramPath();
    // argv0 is only a fallback and may be a bare name, in which case OwnFolder answers ".".
    if (self.empty() && argv0) self = argv0;
    return self;
}

std::string OwnFolder(const char* argv0) {
    std::string self = OwnPath(argv0);
    size_t cut = self.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : self.substr(0, cut);
}

}  // namespace cepack

namespace cepack {

bool ParsedArgs::Has(const char* name) const {
    for (const auto& s : switches)
        if (s.first == name) return true;
    return false;
}

// The last occurrence wins when a switch is repeated. An absent switch and one that takes no value
// both give an empty string, so Has is needed to tell them apart.
std::string ParsedArgs::Value(const char* name) const {
    std::string value;
    for (const auto& s : switches)
        if (s.first == name) value = s.second;
    return value;
}

// Parsing starts at index 0, so the caller passes only the arguments to be parsed, without the
// program name. Errors do not stop the loop: the first one is kept, and a later help flag is still
// noticed.
ParsedArgs ParseArgs(int argc, char** argv, const std::vector<SwitchSpec>& spec) {
    ParsedArgs parsed;
    bool onlyPositional = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (!onlyPositional && IsHelpFlag(arg)) {  // "/?" on Windows is no file name
            parsed.help = true;
            continue;
        }
        // A lone "-" counts as positional, as does everything after "--", even "--help".
        if (onlyPositional || arg[0] != '-' || arg[1] == '\0') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            onlyPositional = true;
            continue;
        }
        if (strcmp(arg, "--quiet") == 0 || strcmp(arg, "-q") == 0) {
            g_options.quiet = true;
            continue;
        }
        const SwitchSpec* match = nullptr;
        for (const SwitchSpec& s : spec)
            if (strcmp(arg, s.name) == 0) match = &s;
        if (!match) {
            if (parsed.error.empty()) parsed.error = std::string("unknown option '") + arg + "'";
            continue;
        }
        if (match->takesValue) {
            if (i + 1 >= argc) {
                if (parsed.error.empty()) parsed.error = std::string(arg) + " needs a value";
                continue;
            }
            // The next argument is taken as it stands, even if it begins with a dash, and the
            // increment keeps the loop from parsing it again.
            parsed.switches.emplace_back(arg, argv[++i]);
        } else {
            parsed.switches.emplace_back(arg, "");
        }
    }
    return parsed;
}

}  // namespace cepack
