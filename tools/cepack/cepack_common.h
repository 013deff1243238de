// Shared pieces of the packing tool: exit codes, the one-line error report,
// whole-file and temporary-file helpers, the terminal progress meter and the
// few platform calls the tool needs (folder listing, folder creation,
// terminal test, its own path).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "payload/byte_stream.h"
#include "payload/payload_file.h"

namespace cepack {

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

// "cepack: <subject>: <what>" on stderr; returns kExitBadInput. These three
// print their texts through Printable (cepack_escape.h): pass them raw.
int Fail(const std::string& subject, const std::string& what);
// "cepack <command>: <what>" and a pointer to --help on stderr; returns kExitUsage.
int UsageError(const char* command, const std::string& what);
// "cepack: warning: <subject>: <what>" on stderr.
void Warn(const std::string& subject, const std::string& what);

bool IsHelpFlag(const char* arg);

// Global switches every command accepts.
struct Options {
    bool quiet = false;
};
extern Options g_options;

// Reads a whole file of at most `limit` bytes. False when it cannot be read
// or is larger.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t limit);

// An output written under a temporary name beside its final one and renamed
// at the end, so that a failure never leaves a partial file behind.
// The temporary file is made exclusively (cepack_tempfile.h).
struct PendingOutput {
    std::string finalPath;
    std::string tempPath;
    PayloadFile* file = nullptr;
    std::string reason;  // why PendingOutputCreate failed: "is a folder", ...
};
bool PendingOutputCreate(PendingOutput* output, const std::string& finalPath);
// Closes and renames; false (and nothing left behind) when either fails.
bool PendingOutputCommit(PendingOutput* output);
// Closes and removes the temporary file.
void PendingOutputAbandon(PendingOutput* output);

// Reads from a PayloadFile's position to its end.
struct FileSource {
    PayloadFile* file;
    bool failed;
};
ByteSource FileByteSource(FileSource* state);

// Writes to a PayloadFile, counting bytes.
struct FileSink {
    PayloadFile* file;
    uint64_t written;
    bool failed;
};
ByteSink FileByteSink(FileSink* state);

// Percentages on stderr while a terminal watches; silent otherwise or when
// --quiet is given.
struct ProgressMeter {
    bool enabled;
    std::string label;
    uint32_t last;
};
void ProgressMeterStart(ProgressMeter* meter, const std::string& label);
ProgressCallback ProgressMeterCallback(ProgressMeter* meter);
void ProgressMeterEnd(ProgressMeter* meter);

// Platform bits.
enum class PathKind { Missing, File, Folder, Other };
PathKind KindOfPath(const std::string& path);
int64_t SizeOfFile(const std::string& path);  // -1 when unknown
// The names in a folder (not "." and ".."), sorted; false when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>* names);
// True also when it exists; otherwise *reason (when given) says why not.
bool MakeFolder(const std::string& path, std::string* reason = nullptr);
// Why a file could not be created at `path`, given the system's reason: a
// missing folder on its way is named.
std::string WhyNotCreated(const std::string& path, const std::string& systemReason);
bool RemoveFile(const std::string& path);
bool RenameReplacing(const std::string& from, const std::string& to);
// Both name one file, as the file system tells (device and inode; on
// Windows volume and file index), links followed. False when either is missing.
bool SameFile(const std::string& a, const std::string& b);
std::string JoinPath(const std::string& dir, const std::string& name);

// Whether `path` is a symbolic link (on Windows any reparse point), and if so
// whether what it finally leads to lies inside `folder` (links followed on
// both sides). *target is where the link leads, for the message.
enum class LinkCheck { NotALink, Inside, Outside, Broken };
LinkCheck CheckLink(const std::string& path, const std::string& folder, std::string* target);
// The running cepack program's own file (argv0 when the system cannot
// tell), and its folder ("." when unknown).
std::string OwnPath(const char* argv0);
std::string OwnFolder(const char* argv0);

}  // namespace cepack

namespace cepack {

// Command-line switches of one command; "--quiet" is accepted everywhere.
struct SwitchSpec {
    const char* name;  // "--best", "-o"
    bool takesValue;
};
struct ParsedArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> switches;  // in order given
    bool help = false;
    std::string error;  // set when the arguments cannot be read
    bool Has(const char* name) const;
    std::string Value(const char* name) const;  // the last one given, or ""
};
ParsedArgs ParseArgs(int argc, char** argv, const std::vector<SwitchSpec>& spec);

}  // namespace cepack
