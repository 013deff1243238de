// cepack init: a starting package folder with a commented Setup.ini, and a
// note of the files to put beside it.
#include <cstdio>
#include <string>

#include "cepack_commands.h"
#include "cepack_common.h"
#include "cepack_escape.h"
#include "payload/archive.h"
#include "setup/device_kinds.h"

namespace cepack {

namespace {

// Turns one folder argument into a package folder to fill in. RunInit checks the arguments and the
// folder, derives a single name from the folder's path, writes the generated text through a
// pending output and prints the next steps. The same name and the same default device kind feed
// both SetupIniText and the printed list, so the files the user is told to add are the ones
// Setup.ini names. Nothing is written until the folder has been searched for an existing
// Setup.ini.
const char kInitHelp[] =
    "usage: cepack init DIR [--quiet]\n"
    "Creates DIR (when missing) with a commented Setup.ini holding [AppInfo],\n"
    "[CEAppManager] and the component section, and prints which files to add\n"
    "before 'cepack build'. An existing Setup.ini is never replaced.\n";

// A name for the example values: the folder's own name when it is a short
// word, "MyApp" otherwise.
std::string PackageNameFor(const std::string& dir) {
    // Trailing separators go first, or the cut below would leave nothing: "out/Game/" becomes
    // "out/Game" and then "Game". A path of separators alone ends up empty and gets "MyApp".
    std::string base = dir;
    while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    size_t cut = base.find_last_of("/\\");
    if (cut != std::string::npos) base = base.substr(cut + 1);
    // With ".zdx" added, 20 characters make 24, well inside the 59 that the generated text allows
    // for ZDX.
    if (base.empty() || base.size() > 20) return "MyApp";
    // The name goes unescaped into keys, a section header and file names, so blanks, brackets, "="
    // and dots must not get through. "my.app", "." and ".." therefore all give "MyApp".
    for (char c : base)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return "MyApp";
    return base;
}

std::string SetupIniText(const std::string& name) {
    const DeviceKind& kind = DeviceKindAt(devicekind::kDefaultIndex);
    std::string cabs;
    // The comma precedes every suffix but the first: name "Game" with suffixes A and B gives
    // "Game.A.CAB,Game.B.CAB".
    for (int i = 0; i < kind.suffixCount; ++i)
        cabs += (i ? "," : "") + name + "." + kind.cabSuffixes[i] + ".CAB";
    std::string kinds;
    // The printed index is the value the Machine key takes. Each row starts with ";" so that the
    // list stays a comment in the file.
    for (int i = 0; i < devicekind::kCount; ++i)
        kinds += ";              " + std::to_string(i) + " " + DeviceKindTable[i].displayName + "\r\n";
    // Component and the last section header must carry the same string, since the one refers to
    // the other.
    return
        "; Setup.ini: the package description. The setup program reads [AppInfo];\r\n"
        "; the application manager reads [CEAppManager] and the section it names.\r\n"
        "; Files to put beside this one: Setup.bmp (the logo), the device data file\r\n"
        "; named by ZDX, and one CAB file per CAB suffix of the device kind.\r\n"
        "\r\n"
        "[AppInfo]\r\n"
        "; Name      the application's name, in the window title and the welcome\r\n"
        ";           text (up to 63 characters)\r\n"
        "Name=" + name + "\r\n"
        "; Ver       the version shown in the welcome text (up to 15 characters)\r\n"
        "Ver=1.0\r\n"
        "; ZDX       the device data file, copied into \\windows\\ on the device\r\n"
        ";           (up to 59 characters; without this key the Name is used)\r\n"
        "ZDX=" + name + ".zdx\r\n"
        "; CAB       base name of the CAB files, which are named BASE.SUFFIX.CAB\r\n"
        ";           (up to 63 characters; without this key the Name is used)\r\n"
        "CAB=" + name + "\r\n"
        "; Machine   the device kind and with it the CAB suffixes staged\r\n"
        ";           (without this key 1)\r\n" + kinds +
        "Machine=" + std::to_string(devicekind::kDefaultIndex) + "\r\n"
        "\r\n"
        "[CEAppManager]\r\n"
        "Version=1.0\r\n"
        "; Component names the section below.\r\n"
        "Component=" + name + "\r\n"
        "\r\n"
        "[" + name + "]\r\n"
        "Description=" + name + "\r\n"
        "; CabFiles lists every CAB file staged for the device kind, comma-separated.\r\n"
        "CabFiles=" + cabs + "\r\n";
}

}  // namespace

int RunInit(int argc, char** argv) {
    ParsedArgs args = ParseArgs(argc, argv, {});
    // Help is looked at before the parse error, so --help still answers when another argument is
    // wrong.
    if (args.help) {
        fputs(kInitHelp, stdout);
        return kExitOk;
    }
    if (!args.error.empty()) return UsageError("init", args.error);
    if (args.positional.size() != 1) return UsageError("init", "needs one DIR");
    const std::string& dir = args.positional[0];
    PathKind kind = KindOfPath(dir);
    // An existing folder is welcome, as its files may already be in place; only a path taken by
    // something else is refused.
    if (kind != PathKind::Missing && kind != PathKind::Folder) return Fail(dir, "exists and is not a folder");
    std::string why;
    // This succeeds for a folder that is already there. Only the last level is created: for "a/b"
    // without "a" it fails and the reason names "a".
    if (!MakeFolder(dir, &why)) return Fail(dir, "cannot be created: " + why);
    const std::string iniPath = JoinPath(dir, "Setup.ini");
    std::vector<std::string> names;
    ListFolder(dir, &names);
    // The entries are compared by the archive's rule for equal names, and the message shows the
    // name as the folder spells it.
    for (const std::string& n : names)
        if (ArchiveNamesEqual(n.c_str(), "Setup.ini")) return Fail(JoinPath(dir, n), "already exists; left as it is");

    const std::string name = PackageNameFor(dir);
    const std::string text = SetupIniText(name);
    // Once created, the output must end in either an abandon or a commit; a return between them
    // would skip both.
    PendingOutput output;
    if (!PendingOutputCreate(&output, iniPath)) return Fail(iniPath, output.reason);
    if (!PayloadFileWrite(output.file, text.data(), uint32_t(text.size()))) {
        PendingOutputAbandon(&output);
        return Fail(iniPath, "cannot be written");
    }
    if (!PendingOutputCommit(&output)) return Fail(iniPath, "cannot be written");

    if (!g_options.quiet) {
        const DeviceKind& row = DeviceKindAt(devicekind::kDefaultIndex);
        printf("wrote %s\n", Printable(iniPath).c_str());
        printf("edit it, then add to %s:\n", Printable(dir).c_str());
        printf("  %-24s the logo of the welcome dialog (a Windows bitmap)\n", "Setup.bmp");
        printf("  %-24s the device data file (ZDX)\n", (name + ".zdx").c_str());
        for (int i = 0; i < row.suffixCount; ++i)
            printf("  %-24s the CAB file for %s devices\n",
                   (name + "." + row.cabSuffixes[i] + ".CAB").c_str(), row.cabSuffixes[i]);
        // Quoted for the shell it is pasted into: a folder with blanks is common on Windows.
        const std::string out = ShellWord(name + "-setup.exe");
        // Both commands take the output name without a folder, so the setup program lands in the
        // current directory, and verify runs only if build succeeded.
        printf("then: cepack build %s -o %s && cepack verify %s\n", Printable(ShellWord(dir)).c_str(),
               out.c_str(), out.c_str());
    }
    return kExitOk;
}

}  // namespace cepack
