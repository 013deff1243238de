// The commands of the packing tool, in one table: each command's name, its
// summary for the tool's usage, its help, its options and the function that
// runs it. The tool's usage, `help COMMAND`, the switches each command's
// arguments are read with, and the tests of the man page and the bash
// completion all come from this table, so an option is added in one line.
#pragma once
#include <string>
#include <vector>

#include "support/args.h"

namespace cepack {

struct OptionSpec {
    const char* name;       // "--stub", "-o"
    const char* value;      // the value's placeholder in the usage ("FILE"); nullptr: takes none
    const char* help;       // for the command's help, one sentence or a few
    bool required = false;  // shown without brackets in the usage
};

struct CommandSpec;

// One run of a command: its arguments as read by its options, and the
// path the tool was started by (to find the setup program and scripts
// installed beside it).
struct Invocation {
    const CommandSpec* command;
    ParsedArgs args;
    const char* argv0;
};
typedef int (*CommandRun)(const Invocation& call);

struct CommandSpec {
    const char* name;
    const char* group;     // the heading it is listed under in the usage
    const char* operands;  // "PACKAGE_DIR"; one line for each form of the command
    const char* summary;   // one line, for the usage
    const char* help;      // the description, printed after the usage line
    std::vector<OptionSpec> options;
    CommandRun run;
};

// Every command, in the order the usage lists them.
const std::vector<CommandSpec>& Commands();
// --quiet and --help, which every command takes.
const std::vector<OptionSpec>& CommonOptions();
const CommandSpec* FindCommand(const std::string& name);
// "unknown command" on stderr; returns kExitUsage.
int UnknownCommand(const std::string& name);

// "usage: cepack NAME OPERANDS [OPTION VALUE]...", a line for each form.
std::string CommandUsage(const CommandSpec& command);
// The usage, the description and every option with its help.
std::string CommandHelp(const CommandSpec& command);
// The tool's own usage: every command by group with its options.
std::string ToolUsage();

// Reads the command's arguments by its options and runs it: its help when
// asked for (on stdout, 0), one line on stderr for arguments it cannot read
// (2), otherwise what the command returns (0 done, 1 bad input, 2 usage).
int RunCommand(const CommandSpec& command, int argc, char** argv, const char* argv0);

// The commands themselves, each in its own file under commands/.
int RunInit(const Invocation& call);
int RunBuild(const Invocation& call);
int RunVerify(const Invocation& call);
int RunList(const Invocation& call);
int RunExtract(const Invocation& call);
int RunTry(const Invocation& call);
int RunCompress(const Invocation& call);
int RunDecompress(const Invocation& call);

}  // namespace cepack
