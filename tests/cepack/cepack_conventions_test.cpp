// cepack as command-line tools are expected to behave: --version, help for a
// command, words that say what is wrong, and commands to copy that survive
// being pasted into a shell. The Windows build's own conventions (/?, the
// stub beside cepack.exe, cmd quoting) under Wine.
#include <gtest/gtest.h>

#include <sstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cepack_test_support.h"

namespace {

std::string Q(const std::string& s) { return ShellQuote(s); }

TEST(CepackCli, VersionAndHelpForEachCommand) {
    RunResult v = Cepack("--version");
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.output.rfind("cepack ", 0), 0u) << v.output;
    EXPECT_NE(v.output.find_first_of("0123456789"), std::string::npos) << v.output;
    // And the setup program a build would start from, with its own identity.
    EXPECT_NE(v.output.find("\nsetup program: "), std::string::npos) << v.output;
    if (FileExists(std::string(CESETUP_WIN32_DIR) + "/setup.exe")) {
        EXPECT_NE(v.output.find("win32/setup.exe\n  version "), std::string::npos) << v.output;
    }

    for (const char* command :
         {"init", "build", "verify", "list", "extract", "try", "compress", "decompress"}) {
        SCOPED_TRACE(command);
        RunResult viaHelp = Cepack(std::string("help ") + command);
        RunResult viaFlag = Cepack(std::string(command) + " --help");
        EXPECT_EQ(viaHelp.exitCode, 0);
        EXPECT_EQ(viaHelp.output, viaFlag.output);
        EXPECT_EQ(viaHelp.output.rfind(std::string("usage: cepack ") + command, 0), 0u) << viaHelp.output;
    }
    RunResult all = Cepack("help");
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.output, Cepack("--help").output);
    EXPECT_EQ(Cepack("help frobnicate").exitCode, 2);
    // On Linux "/?" is a file name like any other.
    EXPECT_EQ(Cepack("'/?'").exitCode, 2);
}

TEST(CepackCli, SaysWhatIsWrongWithAPath) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WriteBytes(f / "stub.exe", SampleStub());
    WriteBytes(f / "file", BytesOf("x"));
    ASSERT_EQ(Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "good.exe") + " --stub " + Q(f / "stub.exe"))
                  .exitCode,
              0);
    const std::string build = "build " + Q(f / "pkg") + " --stub " + Q(f / "stub.exe") + " -o ";
    struct Case {
        const char* label;
        std::string args;
        std::string says;
    } cases[] = {
        {"build into a folder", build + Q(f / "pkg"), f / "pkg: is a folder"},
        {"build into a missing folder", build + Q(f / "none/setup.exe"),
         f / "none/setup.exe: cannot be created: the folder " + f / "none does not exist"},
        {"build into a folder that is a file", build + Q(f / "file/setup.exe"), f / "file is not a folder"},
        {"init over a file", "init " + Q(f / "file"), f / "file: exists and is not a folder"},
        {"init under a missing folder", "init " + Q(f / "none/deeper"),
         f / "none/deeper: cannot be created: the folder " + f / "none does not exist"},
        {"extract into a file", "extract " + Q(f / "good.exe") + " -C " + Q(f / "file"),
         f / "file: exists and is not a folder"},
        {"compress into a folder", "compress " + Q(f / "file") + " " + Q(f / "pkg"), f / "pkg: is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunResult r = Cepack(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST(CepackInit, SuggestsACommandThatSurvivesTheShell) {
    ScratchFolder f;
    const std::string dir = f / "My Pkg's files";
    RunResult r = Cepack("init " + Q(dir));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t at = r.output.find("then: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    std::string command = r.output.substr(at + 6);
    command = command.substr(0, command.find('\n'));
    EXPECT_NE(command.find("cepack build " + Q(dir) + " -o "), std::string::npos) << command;
    // The shell hands the folder back as one word, as typed.
    RunResult echo =
        RunShell("set -- " + command.substr(std::string("cepack build ").size()) + "; printf '%s' \"$1\"");
    EXPECT_EQ(echo.output, dir);
}

// The Windows build under Wine, in a prefix of this test's own.
struct WineCepack {
    std::string dir = CESETUP_WIN32_DIR;
    bool present() const {
        return FileExists(dir + "/cepack.exe") && RunShell("command -v wine").exitCode == 0;
    }
    std::string prefix = std::string(CEPACK_WINE_PREFIX) + "-conventions";
    std::string command(const std::string& cwd, const std::string& exe, const std::string& args) const {
        return "cd " + Q(cwd) + " && WINEPREFIX=" + Q(prefix) +
               " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= " + "exec wine " + Q(exe) + " " + args +
               " </dev/null";
    }
    RunResult run(const std::string& cwd, const std::string& exe, const std::string& args) const {
        return RunShell(command(cwd, exe, args));
    }
};

TEST(CepackWindows, ConsoleConventions) {
    WineCepack w;
    if (!w.present()) GTEST_SKIP() << "no cross-built cepack.exe in " << w.dir << ", or no wine";
    ScratchFolder f;
    const std::string exe = w.dir + "/cepack.exe";
    RunResult help = w.run(f.path, exe, "'/?'");
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_NE(help.output.find("usage: cepack COMMAND"), std::string::npos) << help.output;
    RunResult buildHelp = w.run(f.path, exe, "build '/?'");
    EXPECT_EQ(buildHelp.exitCode, 0) << buildHelp.output;
    EXPECT_NE(buildHelp.output.find("usage: cepack build"), std::string::npos) << buildHelp.output;

    // The suggested command quotes a folder with a blank as cmd wants it.
    RunResult init = w.run(f.path, exe, "init 'My Pkg'");
    EXPECT_EQ(init.exitCode, 0) << init.output;
    EXPECT_NE(init.output.find("cepack build \"My Pkg\" -o "), std::string::npos) << init.output;

    // A cepack.exe copied alone says that a setup.exe beside it would do;
    // with one beside it, it builds.
    WriteGoodPackage(f / "pkg");
    mkdir((f / "tool").c_str(), 0755);
    RunShell("cp " + Q(exe) + " " + Q(f / "tool/cepack.exe"));
    RunResult alone = w.run(f.path, f / "tool/cepack.exe", "build pkg -o setup.exe");
    EXPECT_EQ(alone.exitCode, 1) << alone.output;
    EXPECT_NE(alone.output.find("setup.exe beside cepack"), std::string::npos) << alone.output;
    if (FileExists(w.dir + "/setup.exe")) {
        RunShell("cp " + Q(w.dir + "/setup.exe") + " " + Q(f / "tool/setup.exe"));
        RunResult beside = w.run(f.path, f / "tool/cepack.exe", "build pkg -o setup.exe");
        EXPECT_EQ(beside.exitCode, 0) << beside.output;
        // And -o naming that very stub is refused, the stub left as it was.
        RunResult over = w.run(f.path, f / "tool/cepack.exe", "build pkg -o tool/SETUP.EXE");
        EXPECT_EQ(over.exitCode, 1) << over.output;
        EXPECT_NE(over.output.find("is the setup program the build starts from"), std::string::npos)
            << over.output;
        Bytes a, b;
        ReadBytes(w.dir + "/setup.exe", &a);
        ReadBytes(f / "tool/setup.exe", &b);
        EXPECT_EQ(a, b);
    }
}

// cepack.exe starts the signing command itself, its paths each one
// argument through the Windows command line, a folder with a blank too:
// cmd's copy gets both whole (and copies without signing, which is caught).
TEST(CepackWindows, SigningCommandGetsWholePaths) {
    WineCepack w;
    if (!w.present() || !FileExists(w.dir + "/setup.exe"))
        GTEST_SKIP() << "no cross build in " << w.dir << ", or no wine";
    w.prefix = std::string(CEPACK_WINE_PREFIX) + "-sign";  // may run beside the other Wine tests
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    mkdir((f / "out dir").c_str(), 0755);
    const std::string build =
        "build pkg -o 'out dir\\setup.exe' --quiet --stub " + Q(w.dir + "/setup.exe") + " --sign ";
    RunResult copied = w.run(f.path, w.dir + "/cepack.exe", build + Q("cmd /c copy {in} {out}"));
    EXPECT_EQ(copied.exitCode, 1) << copied.output;
    EXPECT_NE(copied.output.find("the signed file carries no certificate table"), std::string::npos)
        << copied.output;
    RunResult missing = w.run(f.path, w.dir + "/cepack.exe", build + Q("no-such-signer.exe {in}"));
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_NE(missing.output.find("the signing command no-such-signer.exe cannot be started"),
              std::string::npos)
        << missing.output;
    EXPECT_EQ(ListFolder(f / "out dir"), std::vector<std::string>{});
}

// The checksum cepack build writes is the one the platform computes for the
// whole file: asked of imagehlp under Wine for setups of several sizes and
// contents (each a different sum), at both compression levels.
TEST(CepackWindows, ChecksumIsThePlatformsOwn) {
    WineCepack w;
    const std::string probe = w.dir + "/checksum_probe.exe";
    if (!w.present() || !FileExists(w.dir + "/setup.exe") || !FileExists(probe))
        GTEST_SKIP() << "no cross build in " << w.dir << ", or no wine";
    w.prefix = std::string(CEPACK_WINE_PREFIX) + "-checksum";  // may run beside the other Wine tests
    ScratchFolder f;
    std::string names;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const std::string pkg = f / ("pkg" + std::to_string(seed));
        WriteGoodPackage(pkg);
        WriteBytes(pkg + "/Demo.zdx", PseudoRandomBytes(1000 * seed * seed * seed + seed, seed));
        const std::string out = "setup" + std::to_string(seed) + ".exe";
        RunResult r = Cepack("build " + Q(pkg) + " -o " + Q(f / out) + " --quiet --stub " +
                             Q(w.dir + "/setup.exe") + (seed % 2 ? " --best" : ""));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        names += " " + out;
    }
    RunResult sums = w.run(f.path, probe, names);
    ASSERT_EQ(sums.exitCode, 0) << sums.output;
    // The probe's lines among whatever Wine says as it makes its prefix.
    std::istringstream lines(sums.output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the console's CR LF
        if (line.size() != 17 || line[8] != ' ' ||
            line.find_first_not_of("0123456789abcdef ") != std::string::npos)
            continue;
        SCOPED_TRACE("setup" + std::to_string(++count) + ".exe");
        EXPECT_EQ(line.substr(0, 8), line.substr(9));
        EXPECT_NE(line.substr(0, 8), "00000000");
    }
    EXPECT_EQ(count, 6) << sums.output;
}

// Ctrl+C while cepack.exe writes: Wine hands SIGINT to the console's
// handlers as CTRL_C_EVENT. The temporary files go, the old output stays.
TEST(CepackWindows, CtrlCRemovesTheTemporaryFiles) {
    WineCepack w;
    if (!w.present() || !FileExists(w.dir + "/setup.exe"))
        GTEST_SKIP() << "no cross build in " << w.dir << ", or no wine";
    w.prefix = std::string(CEPACK_WINE_PREFIX) + "-interrupt";  // may run beside the other Wine tests
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    const std::string exe = w.dir + "/cepack.exe";
    const std::string args = "build pkg -o setup.exe --stub " + Q(w.dir + "/setup.exe");
    RunResult first = w.run(f.path, exe, args);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    Bytes old;
    ReadBytes(f / "setup.exe", &old);
    WriteBytes(f / "pkg/Demo.arm.CAB", SampleCabinet({{"DEMO.000", CeSetupHeader(ProcessorOfSuffix("arm"))},
                                                      {"DEMO.001", PseudoRandomBytes(48 << 20, 7)}}));

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        std::string command = w.command(f.path, exe, args) + " >/dev/null 2>&1";
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    bool caught = false;
    for (int i = 0; i < 6000 && !caught; ++i) {
        for (const std::string& n : ListFolder(f.path)) {
            struct stat st;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0 && stat((f / n).c_str(), &st) == 0 &&
                st.st_size > 0)
                caught = true;
        }
        if (!caught) usleep(10000);
    }
    EXPECT_TRUE(caught) << "no temporary file seen";
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::vector<std::string> left = ListFolder(f.path);
    EXPECT_EQ(left, (std::vector<std::string>{"pkg", "setup.exe"}));
    Bytes now;
    ReadBytes(f / "setup.exe", &now);
    EXPECT_EQ(now, old);
}

}  // namespace
