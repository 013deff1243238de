// The command table and what is made from it: usages, help, the reading of
// each command's arguments. See commands.h.
#include "commands.h"

#include <cstdio>
#include <cstring>

#include "support/escape.h"
#include "support/report.h"

namespace cepack {

namespace {

// Declared ahead of the table because the "help" row stores its address, while its body reads the
// table back through FindCommand and ToolUsage. The definition further down sits in the same
// unnamed namespace, so the two are one function.
int RunHelp(const Invocation& call);

const char kOutputOptionHelp[] = "the setup program to write (replaced only when whole)";
// Shared by the --format rows of build and verify, so both commands describe the option in the
// same words.
const char kFormatOptionHelp[] =
    "how findings are printed: text (default), one line each, or json, one JSON "
    "object a line with file, line, severity, code, message and fix";

// The row order is the order ToolUsage prints. It writes a heading whenever the group differs from
// the row before, so rows of one group must stay adjacent or the heading appears twice. Operands
// hold one usage form per '\n'-separated line and must not be empty, since a row without a form
// would get no usage line. The long help must end with '\n', because CommandHelp puts "Options:"
// right behind it. In an option, a null value name marks a plain switch, and the trailing true
// only drops the brackets in the usage.
const std::vector<CommandSpec> kCommands = {
    {"init",
     "Packing",
     "DIR [NAME]",
     "write a starting package folder",
     "Creates DIR (when missing) with a commented Setup.ini holding [AppInfo],\n"
     "[CEAppManager] and the component section, the branding templates\n"
     "cepack.ini (the publisher's texts, the code page) and Licence.txt (the\n"
     "placeholder licence to rewrite), and prints which files to add before\n"
     "'cepack build'. NAME, the package's name, is written as Name and makes\n"
     "the names of the data file and the CAB files (default: DIR's own name\n"
     "when it is a short word, else MyApp). An existing Setup.ini is never\n"
     "replaced; an existing cepack.ini or Licence.txt is kept.\n",
     {},
     RunInit},
    {"build",
     "Packing",
     "PACKAGE_DIR -o OUT.exe",
     "turn a package folder into a setup program",
     "Turns a package folder into a setup program: the setup program with the\n"
     "folder's files appended as its payload. Every regular file of the folder\n"
     "becomes an entry under its own name; Setup.ini is stored plain, every other\n"
     "file LZHUF-compressed. Only cepack.ini, Licence.txt and Setup.ico are no\n"
     "entries: they brand the setup with the publisher's texts, icon and version\n"
     "information (cepack init writes templates). The folder is checked first as\n"
     "'cepack verify' checks a setup, with the same findings: a problem that\n"
     "would make the setup fail stops the build (--force builds anyway), a\n"
     "doubtful point is a warning. A finding names the package's file and line:\n"
     "'pkg/Setup.ini:9: warning: ...'. A link in the folder is followed only when\n"
     "it leads to a file inside it.\n"
     "Setup.ini and the file names are written in the package's ANSI code page:\n"
     "1252 unless cepack.ini in the folder names another ([Build] CodePage=1250);\n"
     "UTF-8 and UTF-16 text is converted, a character the code page lacks refused.\n",
     {
         {"-o", "OUT.exe", kOutputOptionHelp, true},
         {"--stub", "FILE",
          "the setup program to start from (default: setup.exe beside cepack, else "
          "../lib/cesetup/win32/setup.exe as installed, else ../win32/setup.exe of the "
          "build tree); the output may not be the stub nor any file of the package"},
         {"--best", nullptr, "compress harder: smaller, slower"},
         {"-j", "N",
          "compress on N threads (default: one per core); the setup is the same byte "
          "for byte whatever N is"},
         {"--force", nullptr, "write the setup even when the checks find a problem"},
         {"--strict", nullptr, "count every warning as a problem"},
         {"--set", "Section.Key=Value",
          "use Value for Key in [Section] of Setup.ini (of cepack.ini for [Publisher] and "
          "[Build]) in this build, checked as if the file said it; a finding on it names the "
          "option; repeatable, the last one for a key wins"},
         {"--sign", "COMMAND",
          "sign the setup before it is put in place: COMMAND ('TOOL ARGS {in} ARGS {out}') "
          "runs without a shell, with {in} the finished setup and {out} where the signed one "
          "goes (without {out}, {in} is signed in place); the signed setup is read back and "
          "checked"},
         {"--format", "text|json", kFormatOptionHelp},
     },
     RunBuild},
    {"verify",
     "Inspecting",
     "SETUP.exe",
     "check a setup program as the setup reads it",
     "Reads the setup program's payload as the setup reads it and prints one line\n"
     "per finding ('error:' the setup would fail for the user, 'warning:' a\n"
     "doubtful point), then a summary. Checks: the archive's records lie inside\n"
     "the file with plain names of 1 to 31 characters, no two equal ignoring case;\n"
     "every compressed entry decodes to exactly its stated length within its\n"
     "block; Setup.ini is stored plain with an [AppInfo] section whose values fit\n"
     "their fields and whose Machine names a device kind; the device data file,\n"
     "Setup.bmp and the device kind's CAB files are present; [CEAppManager] names\n"
     "a component whose CabFiles lists exactly the CAB files the setup stages;\n"
     "the publisher's texts, icon and version information.\n"
     "A finding about an entry names it after the setup: 'setup.exe: Setup.ini:9:'.\n"
     "Exit status: 0 nothing wrong (warnings allowed), 1 a problem, 2 wrong usage.\n",
     {
         {"--strict", nullptr, "count every warning as a problem"},
         {"--format", "text|json", kFormatOptionHelp},
     },
     RunVerify},
    {"list",
     "Inspecting",
     "FILE\n--settings SETUP.exe|PACKAGE_DIR",
     "list the payload archive's records",
     "Lists the payload archive's records from the first to the last: the stored\n"
     "size of each block and, for entries the setup decodes (all but Setup.ini),\n"
     "the stated length at the front of the LZHUF stream. Columns:\n"
     "  stored stated name\n"
     "('-' when an entry is stored plain). A damaged archive exits with 1.\n",
     {
         {"--settings", nullptr,
          "print instead the settings the setup uses, as it reads Setup.ini of the "
          "setup program or of the package folder (converted to the package's code "
          "page, as build stores it), one Key=value line each: Name, ZDX, CAB and Ver "
          "with the setup's defaults and cuts, Machine (the device kind row the setup "
          "uses) and DeviceKind, a Staged line per CAB file the setup stages, Component "
          "and a CabFiles line per CAB file the application manager is told to install. "
          "Control characters, bytes that are not UTF-8 and backslashes are written \\xHH."},
     },
     RunList},
    {"extract",
     "Inspecting",
     "SETUP.exe [NAME...]",
     "write entries as the setup would",
     "Writes the entries of the setup's payload into DIR (default: the current\n"
     "folder) as the setup writes them: Setup.ini as stored, every other entry\n"
     "decoded. NAMEs (case ignored) pick entries; none means all. Where two records\n"
     "share a name, the one nearer the start of the directory is written, as the\n"
     "setup leaves it. Names that are not plain file names are never written.\n",
     {
         {"-C", "DIR", "the folder to write into (made when missing)"},
     },
     RunExtract},
    {"try",
     "Inspecting",
     "SETUP.exe",
     "run a setup under Wine with a device emulator and an application-manager stand-in",
     "Runs the setup program under Wine as a user with a connected device would,\n"
     "in a Wine prefix of its own (made once, under ~/.cache/cepack-try), with a\n"
     "device emulator in place of ActiveSync and a stand-in for the application\n"
     "manager. It answers the welcome dialog with \"I agree\" (with --decline, \"I do\n"
     "not agree\"), then prints what was pushed to the device, what was staged for\n"
     "the application manager and what the application manager was given, and\n"
     "where the screenshots of each step are. With --quiet or --passive the setup\n"
     "itself runs so, with /log: no welcome dialog, no window at all (or progress\n"
     "windows only); it prints the windows seen, the setup's exit code and its log.\n"
     "Needs Wine, Xvfb (when no display is set) and python3.\n"
     "Exit status: 0 the setup ran to its end, 1 it did not.\n",
     {
         {"--decline", nullptr, "answer the welcome dialog with \"I do not agree\""},
         {"--passive", nullptr, "run the setup with /passive: progress windows only, no questions"},
         {"--lang", "ID",
          "run the setup as a user of that language: a code as in Languages (\"de\", "
          "\"pl\") or a Windows language id (1031, 0x0407), so that it shows the texts it "
          "picks for them (needs the Debian package locales)"},
     },
     RunTry},
    {"compress",
     "Codec (bare LZHUF streams)",
     "IN OUT",
     "encode a file into one stream",
     "Encodes the file IN into one LZHUF stream OUT (stated length, then the bit\n"
     "stream), as the setup decodes its compressed entries.\n",
     {
         {"--best", nullptr, "search harder for matches: smaller output, slower"},
     },
     RunCompress},
    {"decompress",
     "Codec (bare LZHUF streams)",
     "IN OUT",
     "decode one stream",
     "Decodes the LZHUF stream IN into OUT. A stream that needs bytes past the end\n"
     "of IN, or decodes to more than its stated length, is refused.\n",
     {},
     RunDecompress},
    {"help",
     "",
     "[COMMAND]",
     "this text, or a command's own",
     "Prints the tool's usage, or the help of COMMAND (as 'cepack COMMAND --help').\n",
     {},
     RunHelp},
};

// CommandUsage and CommandHelp add these to a command's own options. RunCommand builds its switch
// list from the command's row alone, so a row added here changes the printed help but not what is
// handed to ParseArgs.
const std::vector<OptionSpec> kCommonOptions = {
    {"--quiet", nullptr,
     "-q: no progress display and no summary; warnings and errors are printed all the same"},
#ifdef _WIN32
    {"--help", nullptr, "-h or /?: this help"},
#else
    {"--help", nullptr, "-h: this help"},
#endif
};

// "[--stub FILE]", or "-o OUT.exe" for a required one.
std::string OptionInUsage(const OptionSpec& o) {
    std::string word = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
    return o.required ? word : "[" + word + "]";
}

// True when the command's operands spell the option out themselves
// (list --settings, build -o).
bool InOperands(const CommandSpec& c, const OptionSpec& o) {
    // A plain search is not enough, since the name must stand as a whole word between blanks, line
    // breaks or the ends of the text. In "PACKAGE_DIR -o OUT.exe", "-o" is found at 12 with a
    // blank before it and another at 14, so build's usage does not print the option a second time.
    const std::string operands = c.operands;
    const std::string name = o.name;
    // The search resumes one character on after a rejected hit, so a name buried in a longer word
    // (the "-o" inside "--only") does not hide a proper one later in the text.
    for (size_t at = operands.find(name); at != std::string::npos; at = operands.find(name, at + 1)) {
        size_t end = at + name.size();
        bool starts = at == 0 || operands[at - 1] == ' ' || operands[at - 1] == '\n';
        bool ends = end == operands.size() || operands[end] == ' ' || operands[end] == '\n';
        if (starts && ends) return true;
    }
    return false;
}

// Splits at '\n' and drops empty lines, so a trailing line break adds nothing and an empty text
// gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The loop ends because the last piece sets start to size + 1. When the text ends in '\n',
    // start equals size for one more round, which finds an empty piece and skips it.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// `text` in lines of at most `width` columns after `indent` blanks (the
// first line after `first` instead, which must be `indent` wide or wider).
std::string Wrapped(const std::string& first, size_t indent, const std::string& text, size_t width = 79) {
    // The result starts with `first`, and words gather in `line` until the next one would not fit.
    // Breaks fall only at blanks: a word longer than the width gets a line to itself and is not
    // cut.
    std::string out = first, line;
    bool firstLine = true;
    size_t at = 0;
    // Ends the current line. The indent is written only from the second line on, because `first`
    // already fills those columns on the first one.
    auto flush = [&]() {
        if (!firstLine) out += std::string(indent, ' ');
        out += line + "\n";
        line.clear();
        firstLine = false;
    };
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        // Counts the columns taken so far, with the one blank that joins the next word added in
        // the test below. With an indent of 18 and 55 characters gathered, 73 are used: a word of
        // 5 ends exactly at 79 and stays, a word of 6 would reach 80 and moves to the next line.
        size_t used = (firstLine ? first.size() : indent) + line.size();
        if (!line.empty() && used + 1 + word.size() > width) flush();
        line += (line.empty() ? "" : " ") + word;
    }
    // The firstLine test makes an empty text still print `first` with its line break, so a label
    // without a description is not lost.
    if (!line.empty() || firstLine) flush();
    return out;
}

}  // namespace

// Hands back the exit status instead of ending the program, so callers return its result. The name
// is whatever the user typed, which is why it passes through Printable before it is printed.
int UnknownCommand(const std::string& name) {
    fprintf(stderr, "cepack: unknown command '%s' (see 'cepack --help')\n", Printable(name).c_str());
    return kExitUsage;
}

namespace {

// Without a word it prints the whole tool's usage, with one word that command's help. The latter
// comes from CommandHelp, which RunCommand also uses for --help, so both ways print the same text.
int RunHelp(const Invocation& call) {
    const std::vector<std::string>& words = call.args.positional;
    if (words.empty()) {
        fputs(ToolUsage().c_str(), stdout);
        return kExitOk;
    }
    if (words.size() > 1) return UsageError("help", "takes one COMMAND");
    const CommandSpec* c = FindCommand(words[0]);
    if (!c) return UnknownCommand(words[0]);
    fputs(CommandHelp(*c).c_str(), stdout);
    return kExitOk;
}

}  // namespace

const std::vector<CommandSpec>& Commands() { return kCommands; }
const std::vector<OptionSpec>& CommonOptions() { return kCommonOptions; }

// Compares the whole name with letter case counting, so "Build" finds nothing. The pointer leads
// into the constant table and is not the caller's to free; nullptr means no such command.
const CommandSpec* FindCommand(const std::string& name) {
    for (const CommandSpec& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Repeats the options after every operand form and lines later forms up under the first. For list,
// --settings is left out of the options because the operands spell it, which gives "usage: cepack
// list FILE [--quiet]" and then "cepack list --settings SETUP.exe|PACKAGE_DIR [--quiet]" behind
// seven blanks.
std::string CommandUsage(const CommandSpec& c) {
    std::string options;
    for (const OptionSpec& o : c.options)
        if (!InOperands(c, o)) options += " " + OptionInUsage(o);
    // The common options but --help, which the help itself needs no word on.
    if (strcmp(c.name, "help") != 0)
        for (const OptionSpec& o : kCommonOptions)
            if (strcmp(o.name, "--help") != 0) options += " " + OptionInUsage(o);
    std::string usage;
    const char* lead = "usage: ";
    for (const std::string& form : Lines(c.operands)) {
        usage += std::string(lead) + "cepack " + c.name + " " + form + options + "\n";
        lead = "       ";
    }
    return usage;
}

// Joins the usage, the row's long text and an aligned option list, the command's own options
// before the common ones. The help command returns before the list.
std::string CommandHelp(const CommandSpec& c) {
    std::string help = CommandUsage(c) + c.help;
    std::vector<OptionSpec> all = c.options;
    all.insert(all.end(), kCommonOptions.begin(), kCommonOptions.end());
    if (strcmp(c.name, "help") == 0) return help;
    help += "Options:\n";
    constexpr size_t kColumn = 18;
    for (const OptionSpec& o : all) {
        std::string tag = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
        // Keeps at least two blanks between an option and its description. "  --stub FILE" is 13
        // wide and is padded to 18; "  --format text|json" is 20 wide, so it takes its own line
        // and the description starts below it. The test also keeps the unsigned subtraction
        // further down from wrapping round.
        if (tag.size() + 2 > kColumn) {
            help += tag + "\n";
            tag.clear();
        }
        help += Wrapped(tag + std::string(kColumn - tag.size(), ' '), kColumn, o.help);
    }
    return help;
}

std::string ToolUsage() {
    std::string usage = "usage: cepack COMMAND [ARGS...]\n";
    const char* group = nullptr;
    constexpr size_t kColumn = 32;
    for (const CommandSpec& c : kCommands) {
        // Headings are compared by content, not by address. The null start forces one before the
        // first row, and an empty group, as help has, gives just a blank line.
        if (!group || strcmp(group, c.group) != 0) {
            usage += *c.group ? std::string("\n") + c.group + ":\n" : std::string("\n");
            group = c.group;
        }
        std::vector<std::string> forms = Lines(c.operands);
        for (size_t i = 0; i < forms.size(); ++i) {
            std::string tag = std::string("  ") + c.name + " " + forms[i];
            // The summary belongs to the first form; further forms of the same command are listed
            // bare beneath it.
            if (i > 0) {
                usage += tag + "\n";
                continue;
            }
            // One blank between form and summary is enough here. "  build PACKAGE_DIR -o OUT.exe"
            // is 30 wide and still shares its line with the summary; from 32 on the summary would
            // move to the next line, and the padding is computed only for tags that fit.
            usage += tag.size() + 1 > kColumn
                         ? tag + "\n" + std::string(kColumn, ' ') + c.summary + "\n"
                         : Wrapped(tag + std::string(kColumn - tag.size(), ' '), kColumn, c.summary);
        }
        std::string options;
        for (const OptionSpec& o : c.options)
            if (!InOperands(c, o)) options += (options.empty() ? "" : " ") + OptionInUsage(o);
        if (!options.empty()) usage += Wrapped(std::string(kColumn, ' '), kColumn, options);
    }
    // Written out by hand because --version is no row of either table; its blanks must be kept in
    // step with kColumn.
    usage +=
        "  --version                     the version of cepack and of the setup\n"
        "                                program it builds from\n"
        "\n";
#ifdef _WIN32
    const std::string help = "--help (or /?)";
#else
    const std::string help = "--help";
#endif
    return usage + Wrapped("", 0,
                           "Every command takes " + help +
                               " and --quiet. Exit status: 0 done, 1 bad input, 2 wrong usage.");
}

// Turns the command's row into the parser's switch list, parses, and calls the row's function only
// when neither help was asked for nor an error found. The call keeps a pointer to `command`, so
// that must outlive the run, as the table's rows do.
int RunCommand(const CommandSpec& command, int argc, char** argv, const char* argv0) {
    std::vector<SwitchSpec> switches;
    for (const OptionSpec& o : command.options) switches.push_back(SwitchSpec{o.name, o.value != nullptr});
    Invocation call{&command, ParseArgs(argc, argv, switches), argv0};
    // Help is tested before the error, so a command line that sets both prints the help and exits
    // with kExitOk.
    if (call.args.help) {
        fputs(CommandHelp(command).c_str(), stdout);
        return kExitOk;
    }
    if (!call.args.error.empty()) return UsageError(command.name, call.args.error);
    return command.run(call);
}

}  // namespace cepack
