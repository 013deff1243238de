// cepack: builds, inspects and checks setup programs with a payload archive.
#include <cstdio>
#include <cstring>

#include "support/args.h"
#include "commands.h"
#include "support/escape.h"
#include "support/locate.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/tempfile.h"
#include "image/stub_identity_reader.h"
#include "setup/stub_identity.h"

namespace {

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
    "  list --settings SETUP.exe|DIR the settings the setup uses, Key=value lines\n"
    "  extract SETUP.exe [-C DIR] [NAME...]\n"
    "                                write entries as the setup would\n"
    "  try SETUP.exe [--decline]     run a setup under Wine with a device emulator\n"
    "                                and an application-manager stand-in\n"
    "Codec (bare LZHUF streams):\n"
    "  compress IN OUT [--best]      encode a file into one stream\n"
    "  decompress IN OUT             decode one stream\n"
    "\n"
    "  help [COMMAND]                this text, or a command's own\n"
    "  --version                     the version of cepack and of the setup\n"
    "                                program it builds from\n"
    "\n"
#ifdef _WIN32
    "Every command takes --help (or /?). "
#else
    "Every command takes --help. "
#endif
    "Exit status: 0 done, 1 bad input, 2 wrong usage.\n";

typedef int (*CommandFn)(int argc, char** argv, const char* argv0);

int Compress(int argc, char** argv, const char*) { return cepack::RunCompress(argc, argv); }
int Decompress(int argc, char** argv, const char*) { return cepack::RunDecompress(argc, argv); }
int List(int argc, char** argv, const char*) { return cepack::RunList(argc, argv); }
int Verify(int argc, char** argv, const char*) { return cepack::RunVerify(argc, argv); }
int Extract(int argc, char** argv, const char*) { return cepack::RunExtract(argc, argv); }
int Init(int argc, char** argv, const char*) { return cepack::RunInit(argc, argv); }

struct Command {
    const char* name;
    CommandFn run;
};
const Command kCommands[] = {
    {"init", Init},       {"build", cepack::RunBuild}, {"verify", Verify},         {"list", List},
    {"extract", Extract}, {"try", cepack::RunTry},     {"compress", Compress},     {"decompress", Decompress},
};

const Command* FindCommand(const char* name) {
    for (const Command& c : kCommands)
        if (strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// The version of this cepack, and which setup program a build without
// --stub would start from, as that program's own identity record says.
int PrintVersion(const char* argv0) {
    printf("cepack %s (payload format %u)\n", stubid::kProjectVersion, unsigned(stubid::kPayloadFormat));
    const std::string stubPath = cepack::FindWindowsProgram(argv0, "setup.exe");
    PayloadFile* stub = cepack::KindOfPath(stubPath) == cepack::PathKind::File ? PayloadFileOpenRead(stubPath.c_str())
                                                                               : nullptr;
    if (!stub) {
        printf("setup program: none found (%s)\n", cepack::Printable(cepack::DescribeStubSearch(argv0)).c_str());
        return cepack::kExitOk;
    }
    cepack::StubFacts facts;
    cepack::InspectStub(stub, &facts);
    std::string problem = cepack::StubProblem(stub);
    PayloadFileClose(stub);
    printf("setup program: %s\n", cepack::Printable(stubPath).c_str());
    if (facts.kind == cepack::StubKind::Stub || facts.kind == cepack::StubKind::BuiltSetup)
        printf("  version %s, payload format %u\n", cepack::Printable(facts.identity.projectVersion).c_str(),
               unsigned(facts.identity.payloadFormat));
    if (!problem.empty()) printf("  %s\n", cepack::Printable(problem).c_str());
    return cepack::kExitOk;
}

int UnknownCommand(const char* name) {
    fprintf(stderr, "cepack: unknown command '%s' (see 'cepack --help')\n", cepack::Printable(name).c_str());
    return cepack::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    cepack::TempFilesInstallCleanup();
    if (argc < 2) {
        fputs(kUsage, stderr);
        return cepack::kExitUsage;
    }
    const char* command = argv[1];
    if (cepack::IsHelpFlag(command) || (strcmp(command, "help") == 0 && argc == 2)) {
        fputs(kUsage, stdout);
        return cepack::kExitOk;
    }
    if (strcmp(command, "--version") == 0) return PrintVersion(argv[0]);
    if (strcmp(command, "help") == 0) {
        const Command* c = FindCommand(argv[2]);
        if (!c || argc > 3) return c ? cepack::UsageError("help", "takes one COMMAND") : UnknownCommand(argv[2]);
        char flag[] = "--help";
        char* args[] = {flag, nullptr};
        return c->run(1, args, argv[0]);
    }
    const Command* c = FindCommand(command);
    if (!c) return UnknownCommand(command);
    return c->run(argc - 2, argv + 2, argv[0]);
}
