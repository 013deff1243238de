// cepack: builds, inspects and checks setup programs with a payload archive.
#include <cstdio>
#include <cstring>

#include "cepack_commands.h"
#include "cepack_common.h"

namespace {

// Picks the command by its first argument and hands the remaining ones to that command's Run
// function, whose return value becomes the exit status. The commands parse their own options, so a
// new command needs a line in this text and a comparison in main.
const char kUsage[] =
    "usage: cepack COMMAND [ARGS...]\n"
    "\n"
    "Packing:\n"
    "  init DIR                      write a starting package folder\n"
    "  build DIR -o OUT.exe          turn a package folder into a setup program\n"
    "                                [--stub FILE] [--best] [--force] [--quiet]\n"
    "Inspecting:\n"
    "  verify SETUP.exe              check a setup program as the setup reads it\n"
    "  list FILE                     list the payload archive's records\n"
    "  extract SETUP.exe [-C DIR] [NAME...]\n"
    "                                write entries as the setup would\n"
    "Codec (bare LZHUF streams):\n"
    "  compress IN OUT [--best]      encode a file into one stream\n"
    "  decompress IN OUT             decode one stream\n"
    "\n"
    "Every command takes --help. Exit status: 0 done, 1 bad input, 2 wrong usage.\n";

}  // namespace

int main(int argc, char** argv) {
    // A missing command is wrong usage and goes to stderr; the same text asked for by a help flag
    // goes to stdout with success.
    if (argc < 2) {
        fputs(kUsage, stderr);
        return cepack::kExitUsage;
    }
    const char* command = argv[1];
    if (cepack::IsHelpFlag(command)) {
        fputs(kUsage, stdout);
        return cepack::kExitOk;
    }
    // Program and command names are dropped: "cepack list a.exe" leaves rest 1 and args[0]
    // "a.exe".
    int rest = argc - 2;
    char** args = argv + 2;
    if (strcmp(command, "compress") == 0) return cepack::RunCompress(rest, args);
    if (strcmp(command, "decompress") == 0) return cepack::RunDecompress(rest, args);
    if (strcmp(command, "list") == 0) return cepack::RunList(rest, args);
    if (strcmp(command, "build") == 0) return cepack::RunBuild(rest, args, argv[0]);
    if (strcmp(command, "verify") == 0) return cepack::RunVerify(rest, args);
    if (strcmp(command, "extract") == 0) return cepack::RunExtract(rest, args);
    if (strcmp(command, "init") == 0) return cepack::RunInit(rest, args);
    // Names are matched exactly, so "List" ends here too.
    fprintf(stderr, "cepack: unknown command '%s' (see 'cepack --help')\n", command);
    return cepack::kExitUsage;
}
