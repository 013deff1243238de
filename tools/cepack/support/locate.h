// Where the packing tool finds the Windows programs it works with: the setup
// program it starts every build from (the stub) and the stand-ins that
// `cepack try` runs it with. Searched relative to the running cepack, so a
// build tree, an installed copy and a copy with setup.exe beside it all work:
//   1. the tool's own folder            (cepack.exe with setup.exe beside it)
//   2. <own>/../lib/cesetup/win32       (make install: PREFIX/bin/cepack)
//   3. <own>/../win32                   (the build tree: out/bin/cepack)
#pragma once
#include <string>
#include <vector>

namespace cepack {

// The running cepack program's own file (argv0 when the system cannot
// tell), and its folder ("." when unknown).
std::string OwnPath(const char* argv0);
std::string OwnFolder(const char* argv0);

// The candidate folders, in search order.
std::vector<std::string> WindowsProgramFolders(const char* argv0);

// The first candidate holding `name`, joined with it; when none does, the
// name in the first candidate (so the message names a sensible place).
std::string FindWindowsProgram(const char* argv0, const char* name);

// "setup.exe beside cepack, or ..." for messages: where the stub is looked for.
std::string DescribeStubSearch(const char* argv0);

}  // namespace cepack
