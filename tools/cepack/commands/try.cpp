// cepack try: runs a publisher's setup program under Wine, in a prefix of its
// own, with the device emulator (rapi.dll) and the application-manager
// stand-in (ceappmgr.exe), presses its button through the UI driver
// (uidriver.exe), and reports what reached the device, what was staged and
// what the application manager was given. The run itself is the Python
// program try_wine.py (standard library only), which this command finds
// and starts with the places of the Windows programs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/args.h"
#include "commands.h"
#include "support/escape.h"
#include "support/locate.h"
#include "support/paths.h"
#include "support/report.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace cepack {

namespace {

const char kWineMissing[] =
    "cepack try: Wine is not installed; it runs the setup. On Debian or Ubuntu:\n"
    "  sudo dpkg --add-architecture i386 && sudo apt-get update\n"
    "  sudo apt-get install wine wine32:i386 xvfb xauth\n";

#ifndef _WIN32
bool OnPath(const char* program) {
    const char* path = getenv("PATH");
    std::string rest = path ? path : "";
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        std::string dir = rest.substr(start, end - start);
        std::string candidate = JoinPath(dir.empty() ? "." : dir, program);
        if (access(candidate.c_str(), X_OK) == 0 && KindOfPath(candidate) == PathKind::File) return true;
        start = end + 1;
    }
    return false;
}

// The Python half and the harness package it imports (winharness): both
// installed beside the Windows programs' folder, or in the source tree this
// cepack was built from. `packages` is the folder that holds the package.
bool FindScripts(const char* argv0, std::string* script, std::string* packages) {
    std::string installed = JoinPath(JoinPath(JoinPath(OwnFolder(argv0), ".."), "lib"), "cesetup");
    installed = JoinPath(installed, "python");
    auto whole = [](const std::string& file, const std::string& folder) {
        return KindOfPath(file) == PathKind::File &&
               KindOfPath(JoinPath(JoinPath(folder, "winharness"), "__init__.py")) == PathKind::File;
    };
    if (whole(JoinPath(installed, "try_wine.py"), installed)) {
        *script = JoinPath(installed, "try_wine.py");
        *packages = installed;
        return true;
    }
#ifdef CESETUP_SOURCE_DIR
    std::string source = CESETUP_SOURCE_DIR;
    std::string inSource =
        JoinPath(JoinPath(JoinPath(JoinPath(source, "tools"), "cepack"), "commands"), "try_wine.py");
    std::string packageDir = JoinPath(source, "python");
    if (whole(inSource, packageDir)) {
        *script = inSource;
        *packages = packageDir;
        return true;
    }
#endif
    *script = JoinPath(installed, "try_wine.py");
    return false;
}

// PYTHONPATH with `folder` first, so the script imports our package whatever
// else the user's environment puts there.
void PutOnPythonPath(const std::string& folder) {
    const char* before = getenv("PYTHONPATH");
    std::string value = folder;
    if (before && *before) value += std::string(":") + before;
    setenv("PYTHONPATH", value.c_str(), 1);
}
#endif

}  // namespace

int RunTry(const Invocation& call) {
    const ParsedArgs& args = call.args;
    const char* argv0 = call.argv0;
    if (args.positional.size() != 1) return UsageError("try", "needs one SETUP.exe");
    const std::string& setup = args.positional[0];
#ifdef _WIN32
    (void)argv0;
    return Fail(setup, "cepack try runs a setup under Wine on Linux; on Windows, run the setup itself");
#else
    if (KindOfPath(setup) != PathKind::File) return Fail(setup, "no such file");
    if (!OnPath("wine") || !OnPath("wineserver")) {
        fputs(kWineMissing, stderr);
        return kExitBadInput;
    }
    if (!OnPath("python3")) return Fail("try", "needs python3 (sudo apt-get install python3)");
    std::string script, packages;
    if (!FindScripts(argv0, &script, &packages))
        return Fail(script, "missing: this cepack is not installed whole");
    const std::string programs = FolderOf(FindWindowsProgram(argv0, "uidriver.exe"));
    for (const char* name : {"rapi.dll", "ceappmgr.exe", "uidriver.exe"}) {
        std::string path = JoinPath(programs, name);
        if (KindOfPath(path) != PathKind::File)
            return Fail(path, "missing: the stand-ins come with cepack (make win32, or make install)");
    }
    std::string self = OwnPath(argv0);
    PutOnPythonPath(packages);
    // -B: no __pycache__ beside the installed or the source tree's scripts.
    std::vector<std::string> words = {"python3", "-B",       script, "--programs",
                                      programs,  "--cepack", self,   setup};
    if (args.Has("--decline")) words.push_back("--decline");
    if (args.Has("--lang")) {
        words.push_back("--lang");
        words.push_back(args.Value("--lang"));
    }
    if (g_options.quiet) words.push_back("--quiet");
    if (args.Has("--passive")) words.push_back("--passive");
    std::vector<char*> exec;
    for (std::string& w : words) exec.push_back(w.data());
    exec.push_back(nullptr);
    fflush(stdout);
    execvp("python3", exec.data());
    return Fail(script, "cannot be started");
#endif
}

}  // namespace cepack
