// The packing tool's calls into the operating system where Windows and POSIX
// systems differ beyond a renamed C runtime function: one definition of each
// in support/system_win32.cpp and one in support/system_posix.cpp, of which
// the build takes the one that fits. SameFile and CheckLink
// (support/paths.h) are defined there too.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace cepack {

// Renames `from` to `to`, replacing a file of that name (the C runtime's
// rename does not replace one on Windows).
bool RenameReplacing(const std::string& from, const std::string& to);

// The running program's own file, or "" when the system does not tell.
std::string RunningProgramPath();

// True when the folders `a` and `b` are one folder as the file system sees
// it: on Windows by their full paths, compared without regard to case; on
// POSIX systems by device and inode, which also holds through links.
bool SameFolder(const std::string& a, const std::string& b);

// Runs the program `words[0]` (looked up on the PATH when it names no
// folder) with the arguments words[1..], no shell in between, its output
// going where cepack's goes, and waits for it. Returns its exit code, or -1
// with *problem set when it could not be started or did not end by itself.
// On Windows the words are joined into one command line with the C
// runtime's quoting (support/command_words.h).
int RunProgram(const std::vector<std::string>& words, std::string* problem);

// --- the temporary files' half (support/tempfile.cpp) ------------------------

// Installs the interrupt handler (the console's on Windows; SIGINT, SIGTERM
// and SIGHUP on POSIX systems) that calls TempFilesStopAndSweep.
void InstallInterruptHandler();
// Called by that handler, on whatever thread it runs; defined in
// support/tempfile.cpp.
void TempFilesStopAndSweep();
// Takes the name `path` away now; safe to call from a signal handler. On
// Windows an open file goes when its last handle closes.
void RemoveNameNow(const char* path);
// Waits about a millisecond; safe to call from a signal handler.
void PauseBriefly();
// Around each create: on POSIX systems the interrupt signals wait on this
// thread until it is released, so that the handler cannot run halfway
// through a create on the thread that makes it. Nothing on Windows, whose
// handler has a thread of its own.
void HoldInterrupts();
void ReleaseInterrupts();
// One exclusive create of a new file for writing (and reading back), never
// through a link; null with `*taken` set when the name exists, with
// `*reason` otherwise.
FILE* CreateExclusive(const std::string& path, bool* taken, std::string* reason);
// A temporary file opened again for reading, never through a link; on
// Windows it stays removable while open.
FILE* OpenExistingForRead(const std::string& path);

}  // namespace cepack
