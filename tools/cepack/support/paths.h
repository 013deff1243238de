// The few file-system calls the packing tool makes, over the C runtime (and
// Win32 where the runtime has no answer), so that the same code builds
// natively and with MinGW for Windows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cepack {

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
// Both name one file, as the file system tells (device and inode; on
// Windows volume and file index), links followed. False when either is missing.
bool SameFile(const std::string& a, const std::string& b);
std::string JoinPath(const std::string& dir, const std::string& name);
// The folder `path` lies in: "." for a bare name, the root for a name in
// the root ("/", on Windows "C:\" too). Separators at its end are passed over.
std::string FolderOf(const std::string& path);

// Whether `path` is a symbolic link (on Windows any reparse point), and if so
// whether what it finally leads to lies inside `folder` (links followed on
// both sides). *target is where the link leads, for the message.
enum class LinkCheck { NotALink, Inside, Outside, Broken };
LinkCheck CheckLink(const std::string& path, const std::string& folder, std::string* target);

}  // namespace cepack
