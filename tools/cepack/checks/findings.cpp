// Findings and their one printer. See checks/findings.h.
#include "checks/findings.h"

#include "support/escape.h"
#include "support/paths.h"

namespace cepack {

void Add(std::vector<Finding>* findings, Severity severity, const char* code, const std::string& message,
         const std::string& fix) {
    findings->push_back(Finding{"", 0, severity, code, message, fix});
}

void AddAt(std::vector<Finding>* findings, const std::string& file, uint32_t line, Severity severity,
           const char* code, const std::string& message, const std::string& fix) {
    findings->push_back(Finding{file, line, severity, code, message, fix});
}

void AddForOption(std::vector<Finding>* findings, const std::string& option, Severity severity,
                  const char* code, const std::string& message, const std::string& fix) {
    findings->push_back(Finding{option, 0, severity, code, message, fix, true});
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

uint32_t LineOfOffset(const std::string& text, size_t at) {
    uint32_t line = 1;
    for (size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

bool HasProblem(const std::vector<Finding>& findings) {
    for (const Finding& f : findings)
        if (f.severity == Severity::Problem) return true;
    return false;
}

void MakeWarningsProblems(std::vector<Finding>* findings) {
    for (Finding& f : *findings) f.severity = Severity::Problem;
}

namespace {

const char* SeverityWord(Severity severity) { return severity == Severity::Problem ? "error" : "warning"; }

// The file as the user finds it: a path in the folder, or the entry inside
// the setup program after the program's own name.
std::string Where(const FindingsOutput& output, const Finding& f) {
    // Must come before the option test: a finding without a file is about the whole base.
    if (f.file.empty()) return output.base;
    if (f.option) return f.file;
    if (output.baseIsFolder) return JoinPath(output.base, f.file);
    return output.base + ": " + f.file;
}

// A JSON string of `text`, as Printable shows it (so always valid UTF-8).
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Printable runs first, so a backslash in its result is doubled here and a JSON reader gets
    // back the printable form.
    for (char c : Printable(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string FindingText(const FindingsOutput& output, const Finding& f) {
    std::string line = Printable(Where(output, f));
    if (f.line) line += ":" + std::to_string(f.line);
    line += std::string(": ") + SeverityWord(f.severity) + ": " + Printable(f.message);
    if (!f.fix.empty()) line += "; " + Printable(f.fix);
    return line;
}

std::string FindingJson(const FindingsOutput& output, const Finding& f) {
    std::string json = "{";
    if (!output.baseIsFolder) json += "\"setup\":" + JsonString(output.base) + ",";
    // With a setup program as base, file stays the bare entry name, since "setup" already carries
    // the program.
    json += "\"file\":" + JsonString(output.baseIsFolder || f.option ? Where(output, f) : f.file);
    json += ",\"line\":" + (f.line ? std::to_string(f.line) : std::string("null"));
    json += std::string(",\"severity\":\"") + SeverityWord(f.severity) + "\"";
    json += ",\"code\":" + JsonString(f.code);
    json += ",\"message\":" + JsonString(f.message);
    json += ",\"fix\":" + JsonString(f.fix);
    return json + "}";
}

void PrintFindings(const FindingsOutput& output, const std::vector<Finding>& findings) {
    for (const Finding& f : findings) {
        std::string line =
            output.format == FindingsFormat::Json ? FindingJson(output, f) : FindingText(output, f);
        // Printed through "%s" because a message may quote names that hold percent signs.
        fprintf(output.stream, "%s\n", line.c_str());
    }
    fflush(output.stream);
}

// The match is exact, letter case included; on false *format keeps its old value.
bool ParseFindingsFormat(const std::string& word, FindingsFormat* format) {
    if (word == "text")
        *format = FindingsFormat::Text;
    else if (word == "json")
        *format = FindingsFormat::Json;
    else
        return false;
    return true;
}

}  // namespace cepack
