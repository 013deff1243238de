// The plain parts of the hand-off to the Windows CE application manager: the
// staging directory, the CAB entry names and the command line.
//
// Each builder writes a NUL-terminated text into `out` (capacity bytes, NUL
// included) and returns a result; on any result but HandOffOk `out` holds
// the empty string. Nothing is written at or past out[capacity], and `out`
// must not overlap an input.
#pragma once
#include <cstddef>

namespace handoff {
// Every working buffer of the hand-off, as the platform's MAX_PATH.
constexpr size_t kBufferCapacity = 260;
// The command line: the quoted App Paths value, a blank and the quoted path
// of the staged Setup.ini, each of up to a full buffer, so that the longest
// staging directory the hand-off builds always fits.
constexpr size_t kCommandLineCapacity = 2 * kBufferCapacity + sizeof(" \"\"\"\"\\Setup.ini");
// Length of the file name "CEAPPMGR.EXE" that ends the App Paths value.
constexpr size_t kAppManagerFileNameLength = 12;
}  // namespace handoff

enum HandOffBuildResult {
    HandOffOk = 0,
    HandOffTooLong,  // the result does not fit `capacity`
    HandOffNoBase,   // 9x family: the value is shorter than "CEAPPMGR.EXE"
};

// How a hand-off ended.
enum HandOffOutcome {
    HandOffStarted = 0,    // the application manager was started
    HandOffNotInstalled,   // no App Paths entry for it
    HandOffNotFound,       // the entry names no application manager
    HandOffStagingFailed,  // Setup.ini or a CAB could not be staged
    HandOffStartFailed,    // it could not be started
};

// What a hand-off tells of its work as it goes.
enum HandOffStep {
    HandOffStepStaging = 0,  // the staging folder
    HandOffStepExtracted,    // one entry staged, or not
    HandOffStepCommandLine,  // the application manager's command line, before the start
};

enum PlatformFamily {
    FamilyNt = 0,
    Family9x,
};

// Removes one pair of double quotes around `value` in place, when it begins
// and ends with one: the registry holds the path of the application manager
// quoted as well as plain. Anything else is left as it is.
void UnquoteAppPathsValue(char* value);

// 9x family: the App Paths value without its last 12 characters (the folder
// of the application manager, trailing backslash included); NT family: the
// temporary directory. Either followed directly by cabBase, no separator.
HandOffBuildResult BuildStagingDir(char* out, size_t capacity, PlatformFamily family,
                                   const char* appPathsValue, const char* tempDir, const char* cabBase);

// "%s.%s.CAB" with the CAB base name and one suffix token.
HandOffBuildResult BuildCabEntryName(char* out, size_t capacity, const char* cabBase, const char* suffix);

// "<stagingDir>\<name>": a file the hand-off staged, as the archive wrote it.
HandOffBuildResult BuildStagedFilePath(char* out, size_t capacity, const char* stagingDir, const char* name);

// The App Paths value in double quotes (as is when it already begins with
// one), a blank, then "<stagingDir>\Setup.ini" in double quotes.
HandOffBuildResult BuildAppManagerCommandLine(char* out, size_t capacity, const char* appPathsValue,
                                              const char* stagingDir);
