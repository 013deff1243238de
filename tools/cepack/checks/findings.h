// A finding: one thing build or verify has to say about a package, and the
// one way both print them, as text lines or as JSON objects.
//
// A problem makes the setup fail for the user (a file it needs is missing,
// a value it cannot use); a warning is a doubtful point the user may not
// notice (a cut text, a logo that cannot be shown).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cepack {

enum class Severity { Problem, Warning };

struct Finding {
    std::string
        file;  // the package's file it is about ("Setup.ini", "cepack.ini", "Demo.arm.CAB"); "" the whole
    uint32_t line = 0;  // its line in that file; 0: none
    Severity severity = Severity::Problem;
    std::string code;     // a stable name of the kind of finding, for scripts: "unknown-key"
    std::string message;  // what is wrong and what the user would see
    std::string fix;      // what to do about it, when the message does not already say
    // `file` is a command-line option ("--set AppInfo.Ver=2"), not a file of
    // the package: it is printed as it is, never as a path in the folder.
    bool option = false;
};

void Add(std::vector<Finding>* findings, Severity severity, const char* code, const std::string& message,
         const std::string& fix = "");
// The same for a line of `file`.
void AddAt(std::vector<Finding>* findings, const std::string& file, uint32_t line, Severity severity,
           const char* code, const std::string& message, const std::string& fix = "");

// The same for a value the command line gave instead of a file's line.
void AddForOption(std::vector<Finding>* findings, const std::string& option, Severity severity,
                  const char* code, const std::string& message, const std::string& fix = "");

// `text` in double quotes, as findings quote names and values.
std::string Quoted(const std::string& text);

// The 1-based line of byte `at` of `text`.
uint32_t LineOfOffset(const std::string& text, size_t at);

bool HasProblem(const std::vector<Finding>& findings);
// Turns every warning into a problem (--strict).
void MakeWarningsProblems(std::vector<Finding>* findings);

enum class FindingsFormat { Text, Json };

// Where findings go and how their files are named. Build names a file of
// the package folder by its path (`base` the folder: "pkg/Setup.ini:9:");
// verify names an entry inside the setup program ("setup.exe: Setup.ini:9:").
struct FindingsOutput {
    std::string base;
    bool baseIsFolder = true;
    FindingsFormat format = FindingsFormat::Text;
    FILE* stream = stderr;
};

// Text: "WHERE[:LINE]: error|warning: MESSAGE[; FIX]", one line each.
// Json: one object a line, {"file", "line", "severity", "code", "message",
// "fix"}, and with verify "setup" naming the setup program.
void PrintFindings(const FindingsOutput& output, const std::vector<Finding>& findings);
// One finding's text line, without its newline.
std::string FindingText(const FindingsOutput& output, const Finding& finding);
std::string FindingJson(const FindingsOutput& output, const Finding& finding);

// "text" or "json" as given to --format; false for anything else.
bool ParseFindingsFormat(const std::string& word, FindingsFormat* format);

}  // namespace cepack
