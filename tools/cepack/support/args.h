// A command's arguments as getopt_long reads them (glibc and MinGW-w64 both
// have it): its switches, --quiet (-q) and --help (-h; also /? on Windows)
// everywhere, the other words positional, and every word after "--"
// positional too. A switch's value is the next word or follows an '=' (a
// short one's may follow it directly: -j4); short switches may be bundled
// (-qC DIR). A long switch is only known by its whole name: an abbreviation
// is an unknown option, so that a new switch never changes what a script's
// words mean.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace cepack {

// Global switches every command accepts.
struct Options {
    bool quiet = false;
};
extern Options g_options;

// "--help" or "-h", and on Windows "/?" as well.
bool IsHelpFlag(const char* arg);

// One switch of a command.
struct SwitchSpec {
    const char* name;  // "--best", "-o"
    bool takesValue;
};
struct ParsedArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> switches;  // in order given, by their SwitchSpec names
    bool help = false;
    std::string error;  // the first reason the arguments cannot be read
    bool Has(const char* name) const;
    std::string Value(const char* name) const;  // the last one given, or ""
};
ParsedArgs ParseArgs(int argc, char** argv, const std::vector<SwitchSpec>& spec);

}  // namespace cepack
