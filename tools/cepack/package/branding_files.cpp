// Reading the package folder's build-only files. See package/branding_files.h.
#include "package/branding_files.h"

#include <cstring>

#include "package/build_only_files.h"
#include "package/ini_reader.h"
#include "package/overrides.h"
#include "package/package_folder.h"
#include "package/text_encoding.h"
#include "support/file_io.h"
#include "support/paths.h"

namespace cepack {

// SplitLicence looks for exactly this spelling, case included.
const char kPackageNameMark[] = "{Name}";

namespace {

// The findings for unreadable files state these two limits in words (1 MB and 16 MB), so the
// messages have to change with them.
constexpr uint64_t kTextLimit = 1u << 20;
constexpr uint64_t kIconLimit = 16u << 20;

// CR LF for every line break (a lone CR or LF included), and none at the end.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // Steps over the LF of a CR LF pair so that the pair gives one line break.
            // "a\rb\r\n\r\n" becomes "a", CR LF, "b", with the breaks at the end removed
            // afterwards.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += c;
        }
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
    return out;
}

// Text of a build-only file in the package's code page; false (with the
// finding) when it cannot be read or converted.
bool ReadText(const std::string& dir, const std::string& name, uint32_t codePage, std::string* out,
              std::vector<Finding>* findings) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(JoinPath(dir, name), &bytes, kTextLimit)) {
        AddAt(findings, name, 0, Severity::Problem, "unreadable", "cannot be read (or is over 1 MB)");
        return false;
    }
    CodePageError error{0, 0};
    TextEncoding encoding = TextEncoding::Ascii;
    if (ConvertTextToCodePage(bytes, codePage, out, &error, &encoding)) return true;
    // A failed conversion has two causes, told apart by the code point: the bytes are not valid in
    // the encoding they were taken for, or a valid character has no place in the package's code
    // page. Each gets its own advice.
    if (error.codePoint == kMalformedText)
        AddAt(findings, name, error.line, Severity::Problem, "malformed-text",
              std::string("not valid ") + TextEncodingName(encoding) + " text",
              "save it as UTF-8 or in code page " + std::to_string(codePage));
    else
        AddAt(findings, name, error.line, Severity::Problem, "not-in-code-page",
              DescribeCodePoint(error.codePoint) + " cannot be shown in the package's code page " +
                  std::to_string(codePage),
              "replace it, or set CodePage in [Build] of cepack.ini to one that has it");
    return false;
}

PublisherValue ReadPublisher(const IniDocument& doc, const char* key) {
    PublisherValue v;
    const IniSection* publisher = IniFindSection(doc, "Publisher");
    const IniEntry* e = publisher ? IniFindEntry(*publisher, key) : nullptr;
    if (!e) return v;
    v.line = e->line;
    v.text = IniValueAsRead(*e);
    // Tested after the quotes are removed, so `Name=""` counts as not given.
    v.given = e->hasValue && !v.text.empty();
    return v;
}

}  // namespace

// The settings come first, and a failure there returns at once, with the licence and the icon
// unread. A failure in either of those two only clears `usable`, so one run can report both.
FolderBranding ReadFolderBranding(const std::string& dir, uint32_t codePage, std::vector<Finding>* findings) {
    FolderBranding f;
    f.codePage = codePage;
    f.settingsName = FindFolderName(dir, kBuildSettingsFile);
    f.licenceName = FindFolderName(dir, kLicenceFile);
    f.iconName = FindFolderName(dir, kIconFile);
    f.dir = dir;
    // With --set values for cepack.ini this branch runs even when the folder has no such file;
    // `settings` is then empty before the values go in.
    if (!f.settingsName.empty() || HasOverridesFor(kBuildSettingsFile)) {
        if (!f.settingsName.empty() && !ReadText(dir, f.settingsName, f.codePage, &f.settings, findings)) {
            f.usable = false;
            return f;
        }
        if (f.settingsName.empty()) f.settingsName = kBuildSettingsFile;  // made of --set values alone
        Finding refusal;
        if (!ApplyOverrides(f.settings, kBuildSettingsFile, f.codePage, &f.settingsLines, &refusal)) {
            findings->push_back(refusal);
            f.usable = false;
            return f;
        }
        // The publisher's values have to be read from the text with the overrides in it. Their
        // line numbers therefore count lines of this text, and `settingsLines` is needed to trace
        // them back to their source.
        f.settings = f.settingsLines.text;
        IniDocument doc = IniParse(f.settings);
        f.publisher = ReadPublisher(doc, "Name");
        f.copyright = ReadPublisher(doc, "Copyright");
        f.web = ReadPublisher(doc, "Web");
        f.email = ReadPublisher(doc, "EMail");
    }
    // An absent licence or icon is no finding: the name stays empty, the content stays empty and
    // `usable` is left alone.
    if (!f.licenceName.empty()) {
        std::string text;
        if (!ReadText(dir, f.licenceName, f.codePage, &text, findings))
            f.usable = false;
        else
            f.licence = WithCrLf(text);
    }
    // The name is tested first, so only an icon that exists but cannot be read within the limit is
    // a problem.
    if (!f.iconName.empty() && !ReadWholeFile(JoinPath(dir, f.iconName), &f.icon, kIconLimit)) {
        AddAt(findings, f.iconName, 0, Severity::Problem, "unreadable", "cannot be read (or is over 16 MB)");
        f.usable = false;
    }
    return f;
}

// The line feed is added only when both addresses are given. With one address the other part is
// empty, so joining them gives a single line, and with neither the result is empty.
std::string SupportTextOf(const FolderBranding& f) {
    std::string web = f.web.given ? "User technical support: " + f.web.text : "";
    std::string mail = f.email.given ? "E-mail: " + f.email.text : "";
    if (f.web.given && f.email.given) return web + "\n" + mail;
    return web + mail;
}

// The outputs are written only on success; on false both keep what they held. "by {Name}, who"
// gives the lead-in "by " and the body ", who", with the mark itself in neither.
bool SplitLicence(const FolderBranding& f, std::string* leadIn, std::string* body,
                  std::vector<Finding>* findings) {
    size_t at = f.licence.find(kPackageNameMark);
    if (at == std::string::npos) {
        AddAt(findings, f.licenceName, 0, Severity::Problem, "licence-without-mark",
              std::string("no ") + kPackageNameMark + " in it",
              "write it once where the package name goes (after \"the manufacturer of \")");
        return false;
    }
    // Searching from one past the first mark cannot find that mark again, and two marks side by
    // side are still seen as two.
    size_t again = f.licence.find(kPackageNameMark, at + 1);
    if (again != std::string::npos) {
        // The offset is into the converted licence, but WithCrLf turns each line break into
        // exactly one, so a line counted there is the same line in the file.
        AddAt(findings, f.licenceName, LineOfOffset(f.licence, again), Severity::Problem,
              "licence-second-mark", std::string("a second ") + kPackageNameMark,
              "the setup puts the package name in one place only, so keep the first");
        return false;
    }
    *leadIn = f.licence.substr(0, at);
    *body = f.licence.substr(at + strlen(kPackageNameMark));
    return true;
}

}  // namespace cepack
