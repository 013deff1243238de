// Values of the package's two INI files given on the command line for one
// build: `--set Section.Key=Value`, as a CI script sets the version. The
// section decides the file: [Publisher] and [Build] are cepack.ini's, every
// other section is Setup.ini's. The section name ends at the last dot
// before the first '=', so a section named with dots works; the value is
// everything after that '=' (it may be empty, and may hold '=').
//
// An override is written into the file's text as the build reads it, so
// every check sees it exactly as it would see the line in the file, and
// the Setup.ini the payload carries holds it (the application manager reads
// that file too): the first [Section] of the name (as the setup reads only
// that one) has its first Key line replaced, or a Key line added right
// after its header; a missing section is added at the end. A finding on
// such a line names the option instead of the file and line.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "checks/findings.h"

namespace cepack {

struct Override {
    std::string option;  // as the user wrote it, for findings: "--set AppInfo.Ver=2.0"
    std::string file;    // "Setup.ini" or "cepack.ini"
    std::string section, key, value;
};

// Reads "Section.Key=Value". False, with *problem set, when it is not of
// that form or a name holds what an INI line cannot ('[', ']', '=' in a
// key, a line break, a leading ';').
bool ParseOverride(const std::string& word, Override* override, std::string* problem);

// The --set values among a command's switches (name, value: "--set",
// "AppInfo.Ver=2"), made this build's overrides. False, with *problem set,
// at the first that ParseOverride refuses.
bool TakeOverrideOptions(const std::vector<std::pair<std::string, std::string>>& switches,
                         std::string* problem);

// The overrides of this build, in the order given (a later one for the same
// key wins). Set once by the build before it reads the package.
void SetBuildOverrides(std::vector<Override> overrides);
const std::vector<Override>& BuildOverrides();
// True when some override is for `file`.
bool HasOverridesFor(const char* file);

// Text with the overrides for one file written in, and where each of its
// lines came from.
struct OverriddenText {
    std::string text;
    // Per line of `text`, 1-based at [0]: the line number in the original
    // text, or 0 for a line an override wrote.
    std::vector<uint32_t> originalLine;
    std::vector<int32_t> overrideOfLine;  // the override's index for such a line, else -1
};

// Writes the overrides for `file` into `text` (lines as the INI reader
// splits them). `codePage`: a value in UTF-8 is converted to it as the
// package's other text is, any other value kept as bytes; 0 keeps every
// value as given. False, with the finding naming the option in *refusal,
// when a value cannot be written in the code page.
bool ApplyOverrides(const std::string& text, const char* file, uint32_t codePage, OverriddenText* result,
                    Finding* refusal);

// The option of the override that wrote `line` of an overridden text, or
// "" when the line came from the file (its original number in *fileLine).
std::string OverrideOfLine(const OverriddenText& text, uint32_t line, uint32_t* fileLine);

// The findings on `file` (letter case ignored) made from an overridden
// text, put right for printing: one on a line an override wrote names the
// option instead (line 0), the others get the file's own line numbers back.
void AttributeOverrideFindings(const OverriddenText& text, const std::string& file,
                               std::vector<Finding>* findings);

}  // namespace cepack
