// The packing tool's POSIX calls; see support/system.h.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/file_io.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/system.h"

namespace cepack {

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The mask each thread had before its create held the signals.
thread_local sigset_t t_heldMask;

void OnSignal(int signal) {
    TempFilesStopAndSweep();
    // End as the signal would have ended the tool, so the caller sees it.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

int RunProgram(const std::vector<std::string>& words, std::string* problem) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        *problem = "cannot be started: " + std::string(strerror(error));
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *problem = "cannot be waited for: " + std::string(strerror(errno));
            return -1;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    *problem = WIFSIGNALED(status) ? "was ended by signal " + std::to_string(WTERMSIG(status))
                                   : "did not end by itself";
    return -1;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat x, y;
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

LinkCheck CheckLink(const std::string& path, const std::string& folder, std::string* target) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return LinkCheck::NotALink;
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    *target = n > 0 ? std::string(buffer, size_t(n)) : std::string("?");
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return LinkCheck::Broken;
    char* base = realpath(folder.c_str(), nullptr);
    std::string r = real, b = base ? base : "";
    free(real);
    free(base);
    if (b.empty()) return LinkCheck::Outside;
    if (b.back() != '/') b += '/';
    // The folder itself counts as inside (a link "." is then left out as a folder).
    bool inside = r + "/" == b || (r.size() > b.size() && r.compare(0, b.size(), b) == 0);
    return inside ? LinkCheck::Inside : LinkCheck::Outside;
}

std::string RunningProgramPath() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

bool SameFolder(const std::string& a, const std::string& b) { return SameFile(a, b); }

void InstallInterruptHandler() {
    for (int s : kSignals) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals) sigaddset(&action.sa_mask, other);
        // A signal ignored by whoever started the tool (nohup) stays ignored.
        struct sigaction previous;
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

void RemoveNameNow(const char* path) { unlink(path); }

void PauseBriefly() {
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);  // async-signal-safe
}

void HoldInterrupts() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &t_heldMask);
}

void ReleaseInterrupts() { sigprocmask(SIG_SETMASK, &t_heldMask, nullptr); }

FILE* CreateExclusive(const std::string& path, bool* taken, std::string* reason) {
    // O_EXCL with O_CREAT fails on any existing name, a link included;
    // O_NOFOLLOW says the same once more for systems that need it.
    // Read access too: a build reads its output back for the checksum.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *taken = errno == EEXIST || errno == ELOOP;
        *reason = strerror(errno);
        return nullptr;
    }
    FILE* f = fdopen(fd, "w+b");
    if (!f) {
        *taken = false;
        *reason = strerror(errno);
        close(fd);
        unlink(path.c_str());
    }
    return f;
}

FILE* OpenExistingForRead(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

}  // namespace cepack
