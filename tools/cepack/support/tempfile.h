// Temporary files of the packing tool: created beside their final file,
// exclusively (never through a link or over an existing file), and removed
// when the tool is interrupted (SIGINT, SIGTERM, SIGHUP; Ctrl+C, Ctrl+Break
// and closing the console on Windows). A SIGKILL cannot be caught; what it
// leaves carries the ".tmp" suffix and the name of the file it was for.
#pragma once
#include <string>

#include "payload/payload_file.h"

namespace cepack {

// Installs the interrupt handlers. Called once at start-up.
void TempFilesInstallCleanup();

// Creates a new, empty file "<beside>.<tag>-<pid>.tmp" (or, when that name is
// taken, "<beside>.<tag>-<pid>-<n>.tmp" for a few other n) for writing, with
// O_CREAT|O_EXCL|O_NOFOLLOW on Linux and CREATE_NEW on Windows, and registers
// it for removal on an interrupt. Returns null, with *reason set, when no
// such file could be made; *tempPath is the name used.
PayloadFile* TempFileCreate(const std::string& beside, const char* tag, std::string* tempPath,
                            std::string* reason);

// A name as TempFileCreate gives one, for a file another program is to
// create (it may refuse to write over a file): made exclusively, then
// removed again, and still registered, so that an interrupt removes what
// the program leaves there. False, with *reason set, when no name is free.
bool TempFileReserveName(const std::string& beside, const char* tag, std::string* tempPath,
                         std::string* reason);

// Opens a temporary file made by TempFileCreate again, for reading, never
// through a link. On Windows the file stays removable while it is open, so
// an interrupt can still take it away.
PayloadFile* TempFileOpenRead(const std::string& tempPath);

// Removes a temporary file and forgets it. False when it could not be removed.
bool TempFileRemove(const std::string& tempPath);

// Renames a temporary file over its final name (replacing it) and forgets it.
// False, and the temporary file still registered, when the rename fails.
bool TempFileRename(const std::string& tempPath, const std::string& finalPath);

}  // namespace cepack
