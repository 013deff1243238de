// The build's view of the package folder beyond its list of files.
#include "build_inputs.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "cepack_escape.h"
#include "cepack_file_io.h"
#include "cepack_paths.h"
#include "cepack_report.h"
#include "ini_reader.h"
#include "package_files.h"
#include "text_encoding.h"
#include "payload/archive.h"

#ifdef _WIN32
#include <windows.h>  // GetFullPathNameA, CompareStringA
#endif

namespace cepack {

namespace {

// Finds the settings file in a package folder, takes the code page from it, converts entry names
// and Setup.ini to that code page, and tells whether the output would land in the folder itself.
// The conversions take the code page as a parameter, so it has to be read first.
// ReadPackageCodePage and ReadFolderSetupIni print their own errors before they return false.
// EntryNameInCodePage and SetupIniInCodePage print nothing and hand the reason to the caller.
std::string CodePageList() { return "874 and 1250 to 1258"; }

}  // namespace

// Returns the path with the name as the folder spells it, which matters where the file system
// heeds case. The first match wins. An empty result means either no match or a folder that cannot
// be listed.
std::string FindFolderFile(const std::string& dir, const char* name) {
    std::vector<std::string> names;
    if (!ListFolder(dir, &names)) return "";
    for (const std::string& n : names)
        if (ArchiveNamesEqual(n.c_str(), name)) return JoinPath(dir, n);
    return "";
}

// The default is stored first and stands unless a valid CodePage replaces it. A missing file,
// section, key or '=' is no error; an unreadable file or an unusable value is.
bool ReadPackageCodePage(const std::string& dir, uint32_t* codePage) {
    *codePage = kDefaultCodePage;
    std::string path = FindFolderFile(dir, kBuildSettingsFile);
    if (path.empty()) return true;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, kIniLimit)) {
        Fail(path, "cannot be read (or is over 1 MB)");
        return false;
    }
    IniDocument doc = IniParse(std::string(bytes.begin(), bytes.end()));
    const IniSection* build = IniFindSection(doc, "Build");
    const IniEntry* entry = build ? IniFindEntry(*build, "CodePage") : nullptr;
    if (!entry || !entry->hasValue) return true;
    std::string value = IniValueAsRead(*entry);
    int32_t number = 0;
    bool plain = false;
    // IniParseInt can succeed on text that is not a plain number, so `plain` is asked for as well:
    // a half-read number must not choose the code page.
    if (!IniParseInt(value, &number, &plain) || !plain || !IsSupportedCodePage(uint32_t(number))) {
        fprintf(stderr, "%s:%u: error: CodePage \"%s\" is not a code page cepack writes (%s)\n",
                Printable(path).c_str(), unsigned(entry->line), Printable(value).c_str(), CodePageList().c_str());
        return false;
    }
    *codePage = uint32_t(number);
    return true;
}

bool OutputInsideFolder(const std::string& outPath, const std::string& dir) {
    // The folder is compared, not the output file, which need not exist yet. Just the immediate
    // parent counts: an output in a subfolder of `dir` gives false.
    std::string parent = FolderOf(outPath);
#ifdef _WIN32
    // NTFS and FAT compare names without regard to case, and the C runtime's
    // stat gives no inode: compare the full paths as the file system would.
    char a[MAX_PATH], b[MAX_PATH];
    DWORD na = GetFullPathNameA(parent.c_str(), MAX_PATH, a, nullptr);
    DWORD nb = GetFullPathNameA(dir.c_str(), MAX_PATH, b, nullptr);
    // A length of MAX_PATH or more means the buffer was too small and holds no usable path. The
    // answer is then false, as it is for a failed call.
    if (na == 0 || na >= MAX_PATH || nb == 0 || nb >= MAX_PATH) return false;
    std::string x(a, na), y(b, nb);
    // Both paths get the same form, so that "C:/pkg/" and "C:\pkg" compare equal. The limit of 3
    // keeps the backslash of a root such as "C:\".
    for (std::string* s : {&x, &y}) {
        for (char& c : *s)
            if (c == '/') c = '\\';
        while (s->size() > 3 && s->back() == '\\') s->pop_back();
    }
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, x.c_str(), -1, y.c_str(), -1) == CSTR_EQUAL;
#else
    // The same folder by device and inode: that also holds on a file system
    // that ignores case, and through links.
    struct stat x, y;
    return stat(parent.c_str(), &x) == 0 && stat(dir.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
#endif
}

bool EntryNameInCodePage(const std::string& name, uint32_t codePage, std::string* entryName,
                         std::string* problem) {
    const std::string fileName = name;  // `entryName` may be `name` itself
    TextEncoding encoding = DetectTextEncoding(std::vector<uint8_t>(fileName.begin(), fileName.end()));
    // Names in another encoding than UTF-8, plain ASCII among them, are passed on byte for byte.
    // No conversion is tried and the code page plays no part.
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
    // The error does two jobs: its code point is either the character that cannot be written or
    // the marker kMalformedText, and its line goes into the finding. The encoding is needed just
    // for the malformed case.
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
    // The refusal is printed here, so the caller has only to stop.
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
