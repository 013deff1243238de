// The build's view of the package folder beyond its list of files.
#include "package/package_folder.h"

#include <cstdio>
#include <cstdlib>

#include "support/escape.h"
#include "support/file_io.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/system.h"
#include "package/ini_reader.h"
#include "package/build_only_files.h"
#include "package/overrides.h"
#include "package/text_encoding.h"
#include "payload/archive.h"


namespace cepack {

namespace {

std::string CodePageList() { return "874 and 1250 to 1258"; }

}  // namespace

std::string FindFolderName(const std::string& dir, const char* name) {
    std::vector<std::string> names;
    if (!ListFolder(dir, &names)) return "";
    for (const std::string& n : names)
        if (ArchiveNamesEqual(n.c_str(), name)) return n;
    return "";
}

std::string FindFolderFile(const std::string& dir, const char* name) {
    std::string found = FindFolderName(dir, name);
    return found.empty() ? "" : JoinPath(dir, found);
}

bool ReadPackageCodePage(const std::string& dir, uint32_t* codePage) {
    *codePage = kDefaultCodePage;
    std::string path = FindFolderFile(dir, kBuildSettingsFile);
    if (path.empty() && !HasOverridesFor(kBuildSettingsFile)) return true;
    std::vector<uint8_t> bytes;
    if (!path.empty() && !ReadWholeFile(path, &bytes, kIniLimit)) {
        Fail(path, "cannot be read (or is over 1 MB)");
        return false;
    }
    OverriddenText settings;
    std::string refusal;
    ApplyOverrides(std::string(bytes.begin(), bytes.end()), kBuildSettingsFile, 0, &settings, &refusal);
    IniDocument doc = IniParse(settings.text);
    const IniSection* build = IniFindSection(doc, "Build");
    const IniEntry* entry = build ? IniFindEntry(*build, "CodePage") : nullptr;
    if (!entry || !entry->hasValue) return true;
    std::string value = IniValueAsRead(*entry);
    int32_t number = 0;
    bool plain = false;
    if (!IniParseInt(value, &number, &plain) || !plain || !IsSupportedCodePage(uint32_t(number))) {
        const Finding refused{Severity::Problem,
                              "CodePage \"" + value + "\" is not a code page cepack writes (" + CodePageList() + ")",
                              entry->line};
        uint32_t fileLine = 0;
        std::string option = OverrideOfLine(settings, entry->line, &fileLine);
        if (option.empty())
            PrintBuildFindings(dir, path, {Finding{refused.severity, refused.text, fileLine}});
        else
            PrintBuildFindings(option, "", {Finding{refused.severity, refused.text, 0}});
        return false;
    }
    *codePage = uint32_t(number);
    return true;
}

bool OutputInsideFolder(const std::string& outPath, const std::string& dir) {
    return SameFolder(FolderOf(outPath), dir);
}

bool EntryNameInCodePage(const std::string& name, uint32_t codePage, std::string* entryName,
                         std::string* problem) {
    const std::string fileName = name;  // `entryName` may be `name` itself
    TextEncoding encoding = DetectTextEncoding(std::vector<uint8_t>(fileName.begin(), fileName.end()));
    if (encoding != TextEncoding::Utf8) {
        *entryName = fileName;
        return true;
    }
    CodePageError error{0, 0};
    if (ConvertUtf8ToCodePage(fileName, codePage, entryName, &error)) return true;
    *problem = "the name holds " + DescribeCodePoint(error.codePoint) + ", which code page " +
               std::to_string(codePage) + " cannot show: the setup and the device could not name the file";
    return false;
}

bool SetupIniInCodePage(const std::vector<uint8_t>& bytes, uint32_t codePage, std::string* text,
                        Finding* refusal) {
    CodePageError error{0, 0};
    TextEncoding encoding = TextEncoding::Ascii;
    if (ConvertTextToCodePage(bytes, codePage, text, &error, &encoding)) return true;
    std::string what = error.codePoint == kMalformedText
                           ? std::string("not valid ") + TextEncodingName(encoding) + " text"
                           : DescribeCodePoint(error.codePoint) + " cannot be written in code page " +
                                 std::to_string(codePage) + " (name another in cepack.ini, [Build] CodePage)";
    *refusal = Finding{Severity::Problem, what, error.line};
    return false;
}

bool ReadFolderSetupIni(const std::string& dir, const std::string& iniPath, uint32_t codePage,
                        std::string* text) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(iniPath, &bytes, kIniLimit)) {
        Fail(iniPath, "cannot be read (or is over 1 MB)");
        return false;
    }
    Finding refusal;
    if (SetupIniInCodePage(bytes, codePage, text, &refusal)) return true;
    PrintBuildFindings(dir, iniPath, {refusal});
    return false;
}

void PrintBuildFindings(const std::string& subject, const std::string& iniPath,
                        const std::vector<Finding>& findings) {
    for (const Finding& f : findings) {
        const char* severity = f.severity == Severity::Problem ? "error" : "warning";
        if (f.line)
            fprintf(stderr, "%s:%u: %s: %s\n", Printable(iniPath).c_str(), unsigned(f.line), severity,
                    Printable(f.text).c_str());
        else
            fprintf(stderr, "cepack: %s: %s: %s\n", Printable(subject).c_str(), severity, Printable(f.text).c_str());
    }
}

}  // namespace cepack
