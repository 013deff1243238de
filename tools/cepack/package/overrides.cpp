// Command-line values written into the package's INI text (see overrides.h).
#include "package/overrides.h"

#include "package/build_only_files.h"
#include "package/ini_reader.h"
#include "package/package_folder.h"
#include "package/text_encoding.h"
#include "setup/package_info.h"

namespace cepack {

namespace {

// Command-line values are edited into INI text before that text is parsed, and each resulting line
// remembers where it came from. TakeOverrideOptions has ParseOverride check and split each value,
// and SetBuildOverrides keeps the list in g_buildOverrides, which the other functions share.
// ApplyOverrides then rewrites the text for one file, and AttributeOverrideFindings, through
// OverrideOfLine, turns line numbers of the rewritten text back into file lines or option names.
// An OverriddenText holds indexes into g_buildOverrides, so the list must stay unchanged from
// ApplyOverrides until its findings are attributed.
std::vector<Override> g_buildOverrides;

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Blanks around a name are dropped by the reader; one written with them
// would never be the name it looks like.
bool Trimmed(const std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // The empty test comes first because front() and back() need at least one character; it also
    // refuses ".Key=1", whose section name is empty.
    return !s.empty() && !blank(s.front()) && !blank(s.back());
}

// One line of INI text and its terminator, split as IniParse splits: at CR,
// LF or CR LF.
struct Line {
    std::string body, end;
};
std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        Line line{text.substr(pos, end - pos), ""};
        pos = end;
        // CR then LF is taken as one terminator. "a\r\n\nb" gives "a" with CR LF, an empty line
        // with LF, and "b" with no terminator, so joining body and end of each line gives the text
        // back byte for byte.
        if (pos < text.size() && text[pos] == '\r') line.end += text[pos++];
        if (pos < text.size() && text[pos] == '\n') line.end += text[pos++];
        lines.push_back(line);
    }
    return lines;
}

// The line break the text uses, for the lines an override adds.
std::string LineBreakOf(const std::vector<Line>& lines) {
    // The first terminator found decides, even in a text that mixes them; a text with none gets CR
    // LF.
    for (const Line& l : lines)
        if (!l.end.empty()) return l.end;
    return "\r\n";
}

}  // namespace

bool ParseOverride(const std::string& word, Override* o, std::string* problem) {
    const size_t eq = word.find('=');
    // The search runs backwards from the '=', so dots in the value do not count. "My.App.Ver=2.1"
    // has its '=' at 10 and the dot at 6, which gives section "My.App", key "Ver" and value "2.1".
    const size_t dot = eq == std::string::npos ? std::string::npos : word.rfind('.', eq);
    if (eq == std::string::npos || dot == std::string::npos) {
        *problem = "--set takes Section.Key=Value (for example AppInfo.Ver=2.1), not \"" + word + "\"";
        return false;
    }
    o->option = "--set " + word;
    o->section = word.substr(0, dot);
    o->key = word.substr(dot + 1, eq - dot - 1);
    o->value = word.substr(eq + 1);
    if (!Trimmed(o->section) || o->section.find_first_of("[]") != std::string::npos ||
        HasLineBreak(o->section)) {
        *problem =
            "--set " + word + ": the section name \"" + o->section + "\" cannot be written in an INI file";
        return false;
    }
    // A key starting with ';' would be read as a comment, and one starting with '[' could open a
    // section: "[a" with the value "b]" would be written as "[a=b]".
    if (!Trimmed(o->key) || o->key[0] == ';' || o->key[0] == '[' || HasLineBreak(o->key)) {
        *problem = "--set " + word + ": the key name \"" + o->key + "\" cannot be written in an INI file";
        return false;
    }
    // ApplyOverrides counts an override as one line; a break inside the value would make two and
    // shift every line number after it.
    if (HasLineBreak(o->value)) {
        *problem = "--set " + word + ": a value holds no line break";
        return false;
    }
    const bool tools = IniNamesEqual(o->section, "Publisher") || IniNamesEqual(o->section, "Build");
    o->file = tools ? kBuildSettingsFile : package::kIniEntryName;
    return true;
}

bool TakeOverrideOptions(const std::vector<std::pair<std::string, std::string>>& switches,
                         std::string* problem) {
    std::vector<Override> overrides;
    // The new element is parsed in place. At the first refusal only this local list is lost, and
    // the stored overrides stay as they were.
    for (const auto& [name, value] : switches)
        if (name == "--set" && !ParseOverride(value, &overrides.emplace_back(), problem)) return false;
    SetBuildOverrides(std::move(overrides));
    return true;
}

void SetBuildOverrides(std::vector<Override> overrides) { g_buildOverrides = std::move(overrides); }

const std::vector<Override>& BuildOverrides() { return g_buildOverrides; }

bool HasOverridesFor(const char* file) {
    for (const Override& o : g_buildOverrides)
        if (o.file == file) return true;
    return false;
}

bool ApplyOverrides(const std::string& text, const char* file, uint32_t codePage, OverriddenText* result,
                    Finding* refusal) {
    std::vector<Line> lines = SplitLines(text);
    // What each line is: its line number in `text`, or -(override + 1).
    std::vector<int64_t> origin;
    // Origins run parallel to the lines, so every insertion below is made in both. File lines
    // count from 1 and overrides from -1 downwards, so the sign alone tells them apart.
    for (size_t i = 0; i < lines.size(); ++i) origin.push_back(int64_t(i + 1));
    const std::string lineBreak = LineBreakOf(lines);

    for (size_t k = 0; k < g_buildOverrides.size(); ++k) {
        const Override& o = g_buildOverrides[k];
        if (o.file != file) continue;
        std::string value = o.value;
        if (codePage != 0 &&
            DetectTextEncoding(std::vector<uint8_t>(value.begin(), value.end())) == TextEncoding::Utf8) {
            CodePageError error{0, 0};
            if (!ConvertUtf8ToCodePage(o.value, codePage, &value, &error)) {
                std::vector<Finding> one;
                AddForOption(&one, o.option, Severity::Problem, "not-in-code-page",
                             DescribeCodePoint(error.codePoint) + " cannot be written in code page " +
                                 std::to_string(codePage));
                *refusal = one[0];
                return false;
            }
        }
        // Parsed afresh each time: an earlier override may have added the
        // section or the key this one is for.
        std::string current;
        // The reader splits lines as SplitLines does, so a line number in this parse, less one, is
        // an index into the current lines.
        for (const Line& l : lines) current += l.body + l.end;
        const IniDocument doc = IniParse(current);
        const IniSection* section = IniFindSection(doc, o.section.c_str());
        const IniEntry* entry = section ? IniFindEntry(*section, o.key.c_str()) : nullptr;
        // An existing key keeps the file's spelling; only its value changes.
        Line written{(entry ? entry->key : o.key) + "=" + value, lineBreak};
        if (entry) {
            written.end = lines[entry->line - 1].end;
            lines[entry->line - 1] = written;
            origin[entry->line - 1] = -int64_t(k + 1);
        } else if (section) {
            lines.insert(lines.begin() + section->line, written);
            origin.insert(origin.begin() + section->line, -int64_t(k + 1));
            // A header that ended the text without a line break needs one now, or the key would
            // run on in the header's own line.
            if (lines[section->line - 1].end.empty()) lines[section->line - 1].end = lineBreak;
        } else {
            if (!lines.empty() && lines.back().end.empty()) lines.back().end = lineBreak;
            lines.push_back(Line{"[" + o.section + "]", lineBreak});
            // The added header carries the override's index too, so a finding on either new line
            // names the option.
            origin.push_back(-int64_t(k + 1));
            lines.push_back(written);
            origin.push_back(-int64_t(k + 1));
        }
    }
    result->text.clear();
    // Slot 0 is a filler that lets a 1-based line number index both lists directly.
    result->originalLine.assign(1, 0);
    result->overrideOfLine.assign(1, -1);
    for (size_t i = 0; i < lines.size(); ++i) {
        result->text += lines[i].body + lines[i].end;
        result->originalLine.push_back(origin[i] > 0 ? uint32_t(origin[i]) : 0);
        result->overrideOfLine.push_back(origin[i] > 0 ? -1 : int32_t(-origin[i] - 1));
    }
    return true;
}

std::string OverrideOfLine(const OverriddenText& text, uint32_t line, uint32_t* fileLine) {
    *fileLine = line;
    if (line == 0 || line >= text.originalLine.size()) return "";
    const int32_t k = text.overrideOfLine[line];
    if (k >= 0 && size_t(k) < g_buildOverrides.size()) return g_buildOverrides[size_t(k)].option;
    *fileLine = text.originalLine[line];
    return "";
}

void AttributeOverrideFindings(const OverriddenText& text, const std::string& file,
                               std::vector<Finding>* findings) {
    for (Finding& f : *findings) {
        // A finding that already names an option has no file line to map. The mapping is meant to
        // run once over a list: a second pass would take restored file lines for lines of the
        // rewritten text.
        if (f.option || !IniNamesEqual(f.file, file.c_str())) continue;
        uint32_t fileLine = 0;
        std::string option = OverrideOfLine(text, f.line, &fileLine);
        if (option.empty()) {
            f.line = fileLine;
        } else {
            f.file = option;
            f.line = 0;
            f.option = true;
        }
    }
}

}  // namespace cepack
