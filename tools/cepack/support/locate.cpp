/*
 * Turns the place of the running program into a fixed list of folders and looks for a named file
 * in them. Nothing is cached: each call works the list out again from argv0. The lookup and the
 * message about it share that list, so both follow the same order.
 */
#include "support/locate.h"

#include "support/paths.h"
#include "support/system.h"

namespace cepack {

std::string OwnPath(const char* argv0) {
    std::string self = RunningProgramPath();
    if (self.empty() && argv0) self = argv0;
    return self;
}

std::string OwnFolder(const char* argv0) { return FolderOf(OwnPath(argv0)); }

std::vector<std::string> WindowsProgramFolders(const char* argv0) {
    std::string own = OwnFolder(argv0);
    std::string up = JoinPath(own, "..");
    return {own, JoinPath(JoinPath(JoinPath(up, "lib"), "cesetup"), "win32"), JoinPath(up, "win32")};
}

std::string FindWindowsProgram(const char* argv0, const char* name) {
    std::vector<std::string> folders = WindowsProgramFolders(argv0);
    for (const std::string& folder : folders) {
        std::string path = JoinPath(folder, name);
        if (KindOfPath(path) == PathKind::File) return path;
    }
    // The list has three entries whatever argv0 is, so front() exists.
    return JoinPath(folders.front(), name);
}

std::string DescribeStubSearch(const char* argv0) {
    std::vector<std::string> folders = WindowsProgramFolders(argv0);
    std::string text = "looked for setup.exe in";
    for (size_t i = 0; i < folders.size(); ++i) text += (i ? ", " : " ") + folders[i];
    return text;
}

}  // namespace cepack
