// cepack: builds, inspects and checks setup programs with a payload archive.
// The commands and their options are in the table of commands.h; this reads
// the first word and hands the rest to its command.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "image/stub_identity_reader.h"
#include "setup/stub_identity.h"
#include "support/escape.h"
#include "support/locate.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/tempfile.h"

namespace {

// The version of this cepack, and which setup program a build without
// --stub would start from, as that program's own identity record says.
int PrintVersion(const char* argv0) {
    printf("cepack %s (payload format %u)\n", stubid::kProjectVersion, unsigned(stubid::kPayloadFormat));
    const std::string stubPath = cepack::FindWindowsProgram(argv0, "setup.exe");
    PayloadFile* stub = cepack::KindOfPath(stubPath) == cepack::PathKind::File
                            ? PayloadFileOpenRead(stubPath.c_str())
                            : nullptr;
    if (!stub) {
        printf("setup program: none found (%s)\n",
               cepack::Printable(cepack::DescribeStubSearch(argv0)).c_str());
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

}  // namespace

int main(int argc, char** argv) {
    cepack::TempFilesInstallCleanup();
    if (argc < 2) {
        fputs(cepack::ToolUsage().c_str(), stderr);
        return cepack::kExitUsage;
    }
    const char* command = argv[1];
    if (cepack::IsHelpFlag(command)) {
        fputs(cepack::ToolUsage().c_str(), stdout);
        return cepack::kExitOk;
    }
    if (strcmp(command, "--version") == 0) return PrintVersion(argv[0]);
    const cepack::CommandSpec* c = cepack::FindCommand(command);
    if (!c) return cepack::UnknownCommand(command);
    return cepack::RunCommand(*c, argc - 2, argv + 2, argv[0]);
}
