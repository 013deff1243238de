// The build's view of the package folder beyond its list of files.
#include "package/package_folder.h"

#include "support/file_io.h"
#include "support/paths.h"
#include "support/system.h"
#include "package/ini_reader.h"
#include "package/build_only_files.h"
#include "package/overrides.h"
#include "package/text_encoding.h"
#include "payload/archive.h"
#include "setup/package_info.h"

namespace cepack {

namespace {

// The package's code page is settled first, then Setup.ini and the file names are brought into it.
// ReadPackageCodePage takes it from cepack.ini with the --set values written in, so the overrides
// must be set before it runs; its result is what EntryNameInCodePage and ReadFolderSetupIni are
// given. Files are looked up through FindFolderName, which ignores letter case, and failures come
// back as findings or a problem text. The list of code pages here is message text only:
// IsSupportedCodePage decides, so the two must change together.
std::string CodePageList() { return "874 and 1250 to 1258"; }

}  // namespace

std::string FindFolderName(const std::string& dir, const char* name) {
    std::vector<std::string> names;
    // A folder that cannot be listed answers like one without the file. Where several names differ
    // only in case, the first one listed is taken.
    if (!ListFolder(dir, &names)) return "";
    for (const std::string& n : names)
        if (ArchiveNamesEqual(n.c_str(), name)) return n;
    return "";
}

std::string FindFolderFile(const std::string& dir, const char* name) {
    std::string found = FindFolderName(dir, name);
    return found.empty() ? "" : JoinPath(dir, found);
}

bool ReadPackageCodePage(const std::string& dir, uint32_t* codePage, std::vector<Finding>* findings) {
    *codePage = kDefaultCodePage;
    std::string name = FindFolderName(dir, kBuildSettingsFile);
    // The default is already stored, so this return leaves a usable code page. Overrides alone are
    // enough to go on: without a file the bytes stay empty and the settings text is built from the
    // overrides.
    if (name.empty() && !HasOverridesFor(kBuildSettingsFile)) return true;
    std::vector<uint8_t> bytes;
    if (!name.empty() && !ReadWholeFile(JoinPath(dir, name), &bytes, kIniLimit)) {
        AddAt(findings, name, 0, Severity::Problem, "unreadable", "cannot be read (or is over 1 MB)");
        return false;
    }
    // Values are kept as given: the code page is not known yet, and CodePage
    // itself is a number.
    OverriddenText settings;
    Finding refusal;
    // The result can be ignored because ApplyOverrides refuses only a failed conversion, and code
    // page 0 turns conversion off.
    ApplyOverrides(std::string(bytes.begin(), bytes.end()), kBuildSettingsFile, 0, &settings, &refusal);
    IniDocument doc = IniParse(settings.text);
    const IniSection* build = IniFindSection(doc, "Build");
    const IniEntry* entry = build ? IniFindEntry(*build, "CodePage") : nullptr;
    // A CodePage line without '=' means the default, while "CodePage=" has a value, an empty one,
    // and is refused below.
    if (!entry || !entry->hasValue) return true;
    std::string value = IniValueAsRead(*entry);
    int32_t number = 0;
    bool plain = false;
    // The number must be written in plain decimal: "0x4E4" also reads as 1252 but is refused, as
    // is "1252abc".
    if (!IniParseInt(value, &number, &plain) || !plain || !IsSupportedCodePage(uint32_t(number))) {
        std::vector<Finding> refused;
        AddAt(&refused, name.empty() ? kBuildSettingsFile : name, entry->line, Severity::Problem,
              "code-page-unknown",
              "CodePage " + Quoted(value) + " is not a code page cepack writes (" + CodePageList() + ")");
        // The entry's line counts in the overridden text, so it is mapped back before it is
        // reported. A separate list keeps findings already in the caller's list from being
        // renumbered.
        AttributeOverrideFindings(settings, refused[0].file, &refused);
        findings->push_back(refused[0]);
        return false;
    }
    *codePage = uint32_t(number);
    return true;
}

bool OutputInsideFolder(const std::string& outPath, const std::string& dir) {
    // Only the folder that directly holds the output is compared, so an output in a subfolder of
    // the package does not count as inside.
    return SameFolder(FolderOf(outPath), dir);
}

bool EntryNameInCodePage(const std::string& name, uint32_t codePage, std::string* entryName,
                         std::string* problem) {
    const std::string fileName = name;  // `entryName` may be `name` itself
    TextEncoding encoding = DetectTextEncoding(std::vector<uint8_t>(fileName.begin(), fileName.end()));
    // Any name not detected as UTF-8 passes through unchanged, without a check against the code
    // page.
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
    std::vector<Finding> one;
    // kMalformedText in place of a code point means the bytes could not be decoded at all. Another
    // code page would not help there, so only the other finding suggests naming one.
    if (error.codePoint == kMalformedText)
        AddAt(&one, package::kIniEntryName, error.line, Severity::Problem, "malformed-text",
              std::string("not valid ") + TextEncodingName(encoding) + " text");
    else
        AddAt(&one, package::kIniEntryName, error.line, Severity::Problem, "not-in-code-page",
              DescribeCodePoint(error.codePoint) + " cannot be written in code page " +
                  std::to_string(codePage),
              "name another in cepack.ini, [Build] CodePage");
    *refusal = one[0];
    return false;
}

bool ReadFolderSetupIni(const std::string& dir, const std::string& iniName, uint32_t codePage,
                        std::string* text, std::vector<Finding>* findings) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(JoinPath(dir, iniName), &bytes, kIniLimit)) {
        AddAt(findings, iniName, 0, Severity::Problem, "unreadable", "cannot be read (or is over 1 MB)");
        return false;
    }
    Finding refusal;
    // The text handed back is the file's own; no --set value is written into it here.
    if (SetupIniInCodePage(bytes, codePage, text, &refusal)) return true;
    // SetupIniInCodePage knows only the standard name, so the folder's own spelling is put in its
    // place.
    refusal.file = iniName;
    findings->push_back(refusal);
    return false;
}

void SpellFilesAsTheFolderDoes(const std::string& dir, std::vector<Finding>* findings) {
    std::vector<std::string> names;
    // If the folder cannot be listed, the findings keep the spelling they came with.
    if (!ListFolder(dir, &names)) return;
    for (Finding& f : *findings)
        for (const std::string& n : names)
            if (!f.file.empty() && ArchiveNamesEqual(n.c_str(), f.file.c_str())) f.file = n;
}

}  // namespace cepack
