// cepack init: a starting package folder with a commented Setup.ini, the
// branding templates (a commented cepack.ini and the placeholder licence as
// Licence.txt), and a note of the files to put beside them.
#include <cstdio>
#include <string>

#include "package/branding_files.h"
#include "commands.h"
#include "support/escape.h"
#include "support/file_io.h"
#include "support/paths.h"
#include "support/report.h"
#include "package/build_only_files.h"
#include "package/settings.h"
#include "payload/archive.h"
#include "setup/device_kinds.h"
#include "setup/package_info.h"
#include "ui/licence_texts.h"

namespace cepack {

namespace {

// The package's names in the templates: `display` for Name and the
// component's description, `file` (its letters, digits, '_' and '-', at
// most kFileBaseLength of them, so that every CAB name stays a plain entry
// name) for the data file, the CAB files and the component.
struct PackageNames {
    // For "My App 2", display stays "My App 2" and file becomes "MyApp2".
    std::string display, file;
    bool fallback = false;  // nothing to name the files after: MyApp
};
constexpr size_t kFileBaseLength = 20;
const char kFallbackName[] = "MyApp";

// From NAME when given, else from the folder's own name.
PackageNames PackageNamesFor(const std::string& dir, const std::string& given) {
    // A NAME is taken as it stands, without the path handling below: "a/b" gives the file name
    // "ab", not "b".
    std::string base = given;
    if (base.empty()) {
        // Trailing separators go first, or the cut below would leave nothing: "work/demo/" becomes
        // "work/demo", then "demo". A bare "/" ends up empty and takes the fallback.
        base = dir;
        while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
        size_t cut = base.find_last_of("/\\");
        if (cut != std::string::npos) base = base.substr(cut + 1);
    }
    PackageNames names;
    names.display = base.substr(0, size_t(package::kAppNameCapacity - 1));
    // Other characters are dropped, not replaced, and the limit counts the characters kept, not
    // those read: "R&D Tools 2" gives "RDTools2". The ranges are spelled out so that the result
    // does not depend on the locale.
    for (char c : base)
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
             c == '-') &&
            names.file.size() < kFileBaseLength)
            names.file += c;
    // A folder given as "." or ".." says nothing about the package. The display name is replaced
    // together with the file name, so the two agree and the flag tells RunInit to explain the
    // choice.
    if (names.file.empty() || base == "." || base == "..") {
        names = PackageNames{kFallbackName, kFallbackName, true};
    }
    return names;
}

// "; Key       what it is (up to N characters)": a key's comment, with
// the characters its field keeps.
std::string KeyComment(const char* key, const std::string& what) {
    // Pads to column 12, where the continuation lines in SetupIniText start their text. The resize
    // also cuts: with "; " in front, a key may have at most 9 characters to keep a blank before
    // the description, and from 11 on it would lose its end.
    std::string text = std::string("; ") + key;
    text.resize(12, ' ');
    return text + what;
}

// One less than the field's capacity, so a capacity of 32 reads "up to 31 characters". Taken from
// the field itself, the note follows when the capacity changes.
std::string UpTo(AppInfoKey key) {
    return "up to " + std::to_string(PackageFieldCapacity(key) - 1) + " characters";
}

// Builds the whole text with CRLF line ends. The file name is used for the data file, the CAB base
// name, the component key and the heading of the last section; the last two must stay equal, since
// the key is what leads to that section.
std::string SetupIniText(const PackageNames& names) {
    const std::string& name = names.file;
    // One device kind supplies both the CAB list and the value of the machine key, so the two
    // agree in a new file. Taking them from different kinds would list CAB files that the chosen
    // kind does not stage.
    const DeviceKind& kind = DeviceKindAt(devicekind::kDefaultIndex);
    std::string cabs;
    // The comma goes in front of each name but the first, so the list neither starts nor ends with
    // one.
    for (int i = 0; i < kind.suffixCount; ++i) cabs += (i ? "," : "") + CabNameOf(name, kind.cabSuffixes[i]);
    std::string kinds;
    // The number shown is the index in the device kind table, which is also what the machine key
    // is set to below.
    for (int i = 0; i < devicekind::kCount; ++i)
        kinds += ";              " + std::to_string(i) + " " + DeviceKindEnglishName(i) + "\r\n";
    // This is the value written into the file. The index the setup falls back on when the key is
    // missing is a separate constant, and the comment in the template quotes that one.
    const std::string defaultKind = std::to_string(devicekind::kDefaultIndex);
    const char* nameKey = PackageKeyName(AppInfoName);
    // Finishes a parenthesis that its users open: "(" with UpTo before it reads "(up to N
    // characters; without this key the ... is used)". It brings its own line end, so the key can
    // follow directly.
    const std::string byName = "; without this key the " + std::string(nameKey) + " is used)\r\n";
    return "; Setup.ini: the package description. The setup program reads [" +
           std::string(package::kSection) +
           "];\r\n"
           "; the application manager reads [" +
           kAppManagerSection +
           "] and the section it names.\r\n"
           "; Files to put beside this one: Setup.bmp (the logo), the device data file\r\n"
           "; named by " +
           PackageKeyName(AppInfoZdx) +
           ", and one CAB file per CAB suffix of the device kind.\r\n"
           "\r\n"
           "[" +
           package::kSection + "]\r\n" +
           KeyComment(nameKey, "the application's name, in the window title and the welcome\r\n") +
           ";           text (" + UpTo(AppInfoName) + ")\r\n" + nameKey + "=" + names.display + "\r\n" +
           KeyComment(PackageKeyName(AppInfoVer),
                      "the version shown in the welcome text (" + UpTo(AppInfoVer) + ")\r\n") +
           PackageKeyName(AppInfoVer) + "=1.0\r\n" +
           KeyComment(PackageKeyName(AppInfoZdx),
                      "the device data file, copied into \\windows\\ on the device\r\n") +
           ";           (" + UpTo(AppInfoZdx) + byName + PackageKeyName(AppInfoZdx) + "=" + name +
           ".zdx\r\n" +
           KeyComment(PackageKeyName(AppInfoCab),
                      "base name of the CAB files, which are named " + CabNameOf("BASE", "SUFFIX") + "\r\n") +
           ";           (" + UpTo(AppInfoCab) + byName + PackageKeyName(AppInfoCab) + "=" + name + "\r\n" +
           KeyComment(package::kMachineKey, "the device kind and with it the CAB suffixes staged\r\n") +
           ";           (without this key " + std::to_string(package::kDefaultDeviceKindIndex) + ")\r\n" +
           kinds + package::kMachineKey + "=" + defaultKind +
           "\r\n"
           "\r\n"
           "[" +
           kAppManagerSection +
           "]\r\n"
           "Version=1.0\r\n"
           "; " +
           kComponentKey + " names the section below.\r\n" + kComponentKey + "=" + name +
           "\r\n"
           "\r\n"
           "[" +
           name +
           "]\r\n"
           "Description=" +
           names.display +
           "\r\n"
           "; " +
           kCabFilesKey + " lists every CAB file staged for the device kind, comma-separated.\r\n" +
           kCabFilesKey + "=" + cabs + "\r\n";
}

// The build settings, every publisher key commented out: until the
// publisher fills them in, the setup keeps the placeholder texts.
std::string BuildSettingsText() {
    // CodePage is the one key left active, and Languages is commented out like the publisher's
    // keys. The text is plain ASCII, so it reads the same whether the publisher saves it as UTF-8
    // or in one of the code pages listed. The std::string around the first literals is what lets
    // the mark be joined with +.
    return std::string(
               "; cepack.ini: the build settings of this package, read by 'cepack build'\r\n"
               "; and never packed into the setup. Save it as UTF-8 or in the code page\r\n"
               "; below.\r\n"
               ";\r\n"
               "; [Publisher] gives your texts of the welcome dialog and of the setup's\r\n"
               "; version information (Explorer's Properties). A key left out, or left\r\n"
               "; commented out as below, keeps the setup's placeholder text, and\r\n"
               "; 'cepack verify' warns that the setup still names the placeholder publisher.\r\n"
               ";\r\n"
               "; Beside this file:\r\n"
               ";   Licence.txt  the licence agreement of the welcome dialog, plain text\r\n"
               ";                (UTF-8 or the code page below), with ") +
           kPackageNameMark +
           " once where\r\n"
           ";                the package name goes: rewrite the placeholder licence there\r\n"
           ";   Setup.ico    the setup's icon: an .ico file of one or more images\r\n"
           ";                (256-pixel PNG images too); without it the setup keeps its own\r\n"
           ";   Texts.ini    the setup's own texts reworded, UTF-8: [Texts] for the first\r\n"
           ";                of Languages below, [Texts.de] for German, KEY=TEXT lines\r\n"
           "\r\n"
           "[Publisher]\r\n"
           "; Name       your full name as the publisher (the company name in Properties)\r\n"
           ";Name=Your Company Ltd.\r\n"
           "; Copyright  the last line of the welcome text (the copyright in Properties)\r\n"
           ";Copyright=Copyright (C) 2026 Your Company Ltd.\r\n"
           "; Web        the support box's first line, after \"User technical support: \"\r\n"
           ";Web=www.yourco.example\r\n"
           "; EMail      its second line, after \"E-mail: \" (give both Web and EMail;\r\n"
           ";            the box shows about 20 characters of each, 111 pixels)\r\n"
           ";EMail=help@yourco.example\r\n"
           "\r\n"
           "[Build]\r\n"
           "; CodePage   the ANSI code page the setup shows the texts in: 1252 Western\r\n"
           ";            European, 1250 Central European, 1251 Cyrillic, 1253 Greek,\r\n"
           ";            1254 Turkish, 1255 Hebrew, 1256 Arabic, 1257 Baltic,\r\n"
           ";            1258 Vietnamese, 874 Thai\r\n"
           "CodePage=1252\r\n"
           "; Languages  the setup's own texts (captions, buttons, messages) in these\r\n"
           ";            languages, the first shown when the user's is not among them:\r\n"
           ";            en de fr es it nl pt-BR (code page 1252), pl cs (1250); left out,\r\n"
           ";            the setup speaks its built-in English\r\n"
           ";Languages=en,de,fr\r\n";
}

// The placeholder licence with the mark where the package name goes: the
// shape the dialog wants, for the publisher to rewrite.
std::string LicenceTemplateText() {
    // Uses the same mark constant that the cepack.ini template describes, so the advice there and
    // the licence text cannot drift apart.
    return std::string(LicenceLeadIn) + kPackageNameMark + LicenceBody + "\r\n";
}

// Writes `text` to `path` as a whole. Returns kExitOk or the exit code of
// the reported failure.
int WriteNewFile(const std::string& path, const std::string& text) {
    // Does not look for an existing file, and the commit would replace one; RunInit has to rule
    // that out from its listing before calling.
    PendingOutput output;
    if (!PendingOutputCreate(&output, path)) return Fail(path, output.reason);
    if (!PayloadFileWrite(output.file, text.data(), uint32_t(text.size()))) {
        PendingOutputAbandon(&output);
        return Fail(path, "cannot be written");
    }
    if (!PendingOutputCommit(&output)) return Fail(path, "cannot be written");
    return kExitOk;
}

}  // namespace

// Refuses before writing when the folder already has a Setup.ini, then writes that file, the
// missing templates and last the advice on what to add. A failed write ends the run at once with
// its exit code.
int RunInit(const Invocation& call) {
    const ParsedArgs& args = call.args;
    if (args.positional.empty() || args.positional.size() > 2)
        return UsageError("init", "needs one DIR and at most one NAME");
    const std::string& dir = args.positional[0];
    PathKind kind = KindOfPath(dir);
    if (kind != PathKind::Missing && kind != PathKind::Folder) return Fail(dir, "exists and is not a folder");
    std::string why;
    // Also called when the folder exists already, so that init can fill a folder the user has
    // prepared.
    if (!MakeFolder(dir, &why)) return Fail(dir, "cannot be created: " + why);
    const std::string iniPath = JoinPath(dir, package::kIniEntryName);
    std::vector<std::string> names;
    // Taken once, before anything is written, and used for both the Setup.ini check and the
    // templates, so it shows what the user had and not what this run adds.
    ListFolder(dir, &names);
    // Compared by the archive's rule for entry names instead of looking up iniPath, and the
    // message gives the name as the folder spells it.
    for (const std::string& n : names)
        if (ArchiveNamesEqual(n.c_str(), package::kIniEntryName))
            return Fail(JoinPath(dir, n), "already exists; left as it is");

    // An empty NAME counts as none given, and the folder's name is used.
    const PackageNames packageNames =
        PackageNamesFor(dir, args.positional.size() == 2 ? args.positional[1] : "");
    const std::string& name = packageNames.file;
    int written = WriteNewFile(iniPath, SetupIniText(packageNames));
    if (written != kExitOk) return written;
    // The branding templates, unless the folder has its own already.
    std::vector<std::string> templates;
    // Each template is decided on its own: a folder with its own licence still gets a cepack.ini,
    // and the user's file is left alone.
    for (const char* file : {kBuildSettingsFile, kLicenceFile}) {
        bool exists = false;
        for (const std::string& n : names) exists = exists || ArchiveNamesEqual(n.c_str(), file);
        if (exists) continue;
        const std::string path = JoinPath(dir, file);
        // This compares addresses, not text. It works because the loop variable holds the very
        // pointer put in the list; a name from elsewhere would need a string comparison.
        written = WriteNewFile(path, file == kLicenceFile ? LicenceTemplateText() : BuildSettingsText());
        if (written != kExitOk) return written;
        templates.push_back(path);
    }

    if (!g_options.quiet) {
        // The same kind SetupIniText used, so the CAB names printed below are those listed in the
        // new file.
        const DeviceKind& row = DeviceKindAt(devicekind::kDefaultIndex);
        printf("wrote %s\n", Printable(iniPath).c_str());
        // The second message appears when the file name lost something, as "My App" does in
        // "MyApp". The fallback sets both names alike, so it needs its own branch to be mentioned
        // at all.
        if (packageNames.fallback)
            printf(
                "named the package %s: nothing in the folder's name makes a file name (give NAME: cepack "
                "init "
                "DIR NAME)\n",
                kFallbackName);
        else if (packageNames.file != packageNames.display)
            printf("named the package \"%s\", its files %s\n", Printable(packageNames.display).c_str(),
                   Printable(packageNames.file).c_str());
        for (const std::string& path : templates)
            printf("wrote %s (branding: fill it in)\n", Printable(path).c_str());
        printf("edit it, then add to %s:\n", Printable(dir).c_str());
        printf("  %-24s the logo of the welcome dialog (a Windows bitmap)\n", package::kLogoEntryName);
        printf("  %-24s the device data file (ZDX)\n", (name + ".zdx").c_str());
        for (int i = 0; i < row.suffixCount; ++i)
            printf("  %-24s the CAB file for %s devices\n", CabNameOf(name, row.cabSuffixes[i]).c_str(),
                   row.cabSuffixes[i]);
        // Quoted for the shell it is pasted into: a folder with blanks is common on Windows.
        const std::string out = ShellWord(name + "-setup.exe");
        // The folder is quoted first and made printable afterwards, since it can hold whatever the
        // user typed. The output name is built from the filtered file name and a fixed ending, so
        // it needs only the quoting.
        printf("then: cepack build %s -o %s && cepack verify %s\n", Printable(ShellWord(dir)).c_str(),
               out.c_str(), out.c_str());
    }
    return kExitOk;
}

}  // namespace cepack
