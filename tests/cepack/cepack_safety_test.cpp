// cepack on a machine shared with someone hostile, and when it is stopped:
// temporary files made only where nothing is, interrupted builds that leave
// nothing behind, links out of the package folder, outputs that would
// overwrite what the build reads, and names that would command a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "cepack_test_support.h"

namespace {

std::string Q(const std::string& s) { return ShellQuote(s); }

std::string LinkTarget(const std::string& path) {
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::vector<std::string> TemporaryFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& n : ListFolder(dir))
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) names.push_back(n);
    return names;
}

// The first name cepack tries for each temporary file is "<file>.<tag>-<pid>.tmp".
// A shell that plants links under those names and then becomes cepack
// (exec keeps the pid) gets the names right without guessing.
TEST(CepackTemporaryFiles, PlantedLinksLeaveTheirTargetsAlone) {
    struct Case {
        const char* label;
        std::vector<std::string> planted;  // "$$" stands for the pid
        std::string args;                  // "F/" stands for the scratch folder
        std::vector<std::string> written;  // files that must come out whole
    } cases[] = {
        {"build: the blocks, each entry's block, the branded stub and the output",
         {"setup.exe.blocks-$$.tmp", "setup.exe.part-$$.tmp", "setup.exe.stub-$$.tmp",
          "setup.exe.block0-$$.tmp", "setup.exe.block1-$$.tmp", "setup.exe.block2-$$.tmp",
          "setup.exe.block3-$$.tmp", "setup.exe.block4-$$.tmp"},
         "build F/pkg -o F/setup.exe --stub F/stub.exe",
         {"setup.exe"}},
        {"extract: every entry",
         {"out/Setup.ini.part-$$.tmp", "out/Demo.zdx.part-$$.tmp"},
         "extract F/good.exe -C F/out",
         {"out/Setup.ini", "out/Demo.zdx"}},
        {"compress", {"data.lz.part-$$.tmp"}, "compress F/pkg/Demo.zdx F/data.lz", {"data.lz"}},
        {"decompress", {"back.part-$$.tmp"}, "decompress F/good.lz F/back", {"back"}},
        {"init", {"new/Setup.ini.part-$$.tmp"}, "init F/new", {"new/Setup.ini"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        WriteGoodPackage(f / "pkg");
        WriteBytes(f / "stub.exe", SampleStub());
        ASSERT_EQ(
            Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "good.exe") + " --stub " + Q(f / "stub.exe"))
                .exitCode,
            0);
        ASSERT_EQ(Cepack("compress " + Q(f / "pkg/Demo.zdx") + " " + Q(f / "good.lz")).exitCode, 0);
        mkdir((f / "out").c_str(), 0755);
        mkdir((f / "new").c_str(), 0755);
        const Bytes secret = BytesOf("the victim's own bytes\n");
        WriteBytes(f / "victim", secret);

        std::string script = "cd " + Q(f.path) + " && ";
        for (const std::string& p : c.planted) {
            std::string name = p;
            name.replace(name.find("$$"), 2, "\"$$\"");
            script += "ln -s " + Q(f / "victim") + " " + name + " && ";
        }
        std::string args = c.args;
        for (size_t at = 0; (at = args.find("F/", at)) != std::string::npos; at += f.path.size() + 1)
            args.replace(at, 2, f.path + "/");
        RunResult r = RunShell("sh -c " + Q(script + "exec " + Q(CEPACK_PATH) + " " + args + " </dev/null"));
        ASSERT_EQ(r.exitCode, 0) << r.output;

        Bytes victim;
        ASSERT_TRUE(ReadBytes(f / "victim", &victim));
        EXPECT_EQ(victim, secret);
        for (const std::string& w : c.written) {
            SCOPED_TRACE(w);
            struct stat st;
            ASSERT_EQ(lstat((f / w).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            Bytes out;
            ReadBytes(f / w, &out);
            EXPECT_NE(out, secret);
            EXPECT_FALSE(out.empty());
        }
        // The planted links are still links to the victim, and cepack left
        // no temporary file of its own.
        size_t planted = 0;
        for (const std::string& dir : {f.path, f / "out", f / "new"})
            for (const std::string& n : TemporaryFiles(dir)) {
                EXPECT_EQ(LinkTarget(dir + "/" + n), f / "victim") << n;
                ++planted;
            }
        EXPECT_EQ(planted, c.planted.size());
    }
}

// Every compressed entry waits in a temporary file of its own: a folder of
// many files must not run out of room to track them.
TEST(CepackTemporaryFiles, APackageOfManyFilesBuilds) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    for (int i = 0; i < 600; ++i)
        WriteBytes(f / ("pkg/extra" + std::to_string(i) + ".txt"), BytesOf(std::to_string(i)));
    WriteBytes(f / "stub.exe", SampleStub());
    RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " +
                         Q(f / "stub.exe") + " --force --quiet");
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 2000);
    RunResult list = Cepack("list " + Q(f / "setup.exe"));
    EXPECT_NE(list.output.find("606 records"), std::string::npos)
        << list.output.substr(list.output.size() - 200);
    EXPECT_TRUE(TemporaryFiles(f.path).empty());
}

// A build interrupted while it writes: the signal ends it as signals do, the
// temporary files are gone, and the output of the last build is whole.
TEST(CepackTemporaryFiles, InterruptedBuildLeavesNothingAndTheOldOutputWhole) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WriteBytes(f / "stub.exe", SampleStub());
    const std::string build =
        "build " + Q(f / "pkg") + " -o " + Q(f / "out/setup.exe") + " --stub " + Q(f / "stub.exe");
    mkdir((f / "out").c_str(), 0755);
    ASSERT_EQ(Cepack(build).exitCode, 0);
    Bytes old;
    ReadBytes(f / "out/setup.exe", &old);
    // A CAB large enough that encoding it takes a while.
    WriteBytes(f / "pkg/Demo.arm.CAB", SampleCabinet({{"DEMO.000", CeSetupHeader(ProcessorOfSuffix("arm"))},
                                                      {"DEMO.001", PseudoRandomBytes(48 << 20, 5)}}));

    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A shell started in the background ignores SIGINT; this child does not.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            std::string command =
                "exec " + Q(CEPACK_PATH) + " " + build + " --quiet </dev/null >/dev/null 2>&1";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait until a temporary file has data in it: the build is mid-write.
        bool caught = false;
        for (int i = 0; i < 3000 && !caught; ++i) {
            for (const std::string& n : TemporaryFiles(f / "out")) {
                struct stat st;
                if (stat((f / ("out/" + n)).c_str(), &st) == 0 && st.st_size > 0) caught = true;
            }
            if (!caught) usleep(10000);
        }
        EXPECT_TRUE(caught) << "no temporary file seen";
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(ListFolder(f / "out"), std::vector<std::string>{"setup.exe"});
        Bytes now;
        ReadBytes(f / "out/setup.exe", &now);
        EXPECT_EQ(now, old);
    }
}

TEST(CepackBuild, FollowsOnlyLinksThatStayInsideTheFolder) {
    struct Case {
        const char* label;
        std::string name;
        std::string target;  // "F/" stands for the scratch folder
        bool packed;
        const char* says;  // for a refused link
    } cases[] = {
        {"relative link to a file of the folder", "Extra.txt", "Demo.zdx", true, ""},
        {"absolute link into a subfolder", "Notes.txt", "F/pkg/sub/notes.txt", true, ""},
        {"link out of the folder", "Extra.txt", "../secret.txt", false, "outside the package folder"},
        {"absolute link elsewhere", "Extra.txt", "F/secret.txt", false, "outside the package folder"},
        {"link through a subfolder back out", "Extra.txt", "sub/../../secret.txt", false,
         "outside the package folder"},
        {"link that leads nowhere", "Extra.txt", "missing.txt", false, "does not exist"},
    };
    for (const Case& c : cases) {
        for (const char* force : {"", "--force"}) {
            SCOPED_TRACE(std::string(c.label) + " " + force);
            ScratchFolder f;
            WriteGoodPackage(f / "pkg");
            mkdir((f / "pkg/sub").c_str(), 0755);
            WriteBytes(f / "pkg/sub/notes.txt", BytesOf("inside notes"));
            WriteBytes(f / "secret.txt", BytesOf("private"));
            std::string target = c.target;
            if (target.rfind("F/", 0) == 0) target = f / target.substr(2);
            ASSERT_EQ(symlink(target.c_str(), (f / ("pkg/" + c.name)).c_str()), 0);
            WriteBytes(f / "stub.exe", SampleStub());
            RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " +
                                 Q(f / "stub.exe") + " " + force);
            if (c.packed) {
                ASSERT_EQ(r.exitCode, 0) << r.output;
                RunResult x = Cepack("extract " + Q(f / "setup.exe") + " -C " + Q(f / "x") + " " + c.name);
                ASSERT_EQ(x.exitCode, 0) << x.output;
                Bytes packed, real;
                ReadBytes(f / ("x/" + c.name), &packed);
                ReadBytes(f / ("pkg/" + c.name), &real);
                EXPECT_EQ(packed, real);
                continue;
            }
            EXPECT_EQ(r.exitCode, 1) << r.output;
            // The message names the link and where it leads.
            EXPECT_NE(r.output.find(f / ("pkg/" + c.name) + ": a link to " + target), std::string::npos)
                << r.output;
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
            EXPECT_FALSE(FileExists(f / "setup.exe"));
        }
    }
}

TEST(CepackBuild, OutputMayBeNeitherTheStubNorAFileItReads) {
    struct Case {
        const char* label;
        std::string out;  // relative to the scratch folder
        const char* says;
    } cases[] = {
        {"the stub", "stub.exe", "is the setup program the build starts from"},
        {"the stub by another spelling", "./sub/../stub.exe", "is the setup program the build starts from"},
        {"a hard link to the stub", "stub-link.exe", "is the setup program the build starts from"},
        {"a package file", "pkg/Setup.ini", "is the package's own Setup.ini"},
        {"a hard link to a package file", "cab-link", "is the package's own Demo.arm.CAB"},
        {"a folder", "pkg", "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        WriteGoodPackage(f / "pkg");
        mkdir((f / "sub").c_str(), 0755);
        WriteBytes(f / "stub.exe", SampleStub());
        ASSERT_EQ(link((f / "stub.exe").c_str(), (f / "stub-link.exe").c_str()), 0);
        ASSERT_EQ(link((f / "pkg/Demo.arm.CAB").c_str(), (f / "cab-link").c_str()), 0);
        Bytes stubBefore, iniBefore, cabBefore;
        ReadBytes(f / "stub.exe", &stubBefore);
        ReadBytes(f / "pkg/Setup.ini", &iniBefore);
        ReadBytes(f / "pkg/Demo.arm.CAB", &cabBefore);
        RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / c.out) + " --stub " +
                             Q(f / "stub.exe") + " --force");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        Bytes stubAfter, iniAfter, cabAfter;
        ReadBytes(f / "stub.exe", &stubAfter);
        ReadBytes(f / "pkg/Setup.ini", &iniAfter);
        ReadBytes(f / "pkg/Demo.arm.CAB", &cabAfter);
        EXPECT_EQ(stubAfter, stubBefore);
        EXPECT_EQ(iniAfter, iniBefore);
        EXPECT_EQ(cabAfter, cabBefore);
        EXPECT_TRUE(TemporaryFiles(f.path).empty());
    }
}

// Entry names holding ESC, BEL, CR or LF reach the terminal as escapes.
TEST(CepackPrinting, ControlCharactersInNamesAreEscaped) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WriteBytes(f / "stub.exe", SampleStub());
    ASSERT_EQ(Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "good.exe") + " --stub " + Q(f / "stub.exe"))
                  .exitCode,
              0);
    Bytes exe;
    ReadBytes(f / "good.exe", &exe);
    size_t at = RecordOffset(exe, "Demo.zdx");
    ASSERT_NE(at, 0u);
    // Same length as "Demo.zdx": ESC ] 0 ; x BEL (a window title), then CR LF.
    memcpy(&exe[at + 4], "\x1b]0;x\x07\r\n", 8);
    WriteBytes(f / "odd.exe", exe);
    const char* escaped = "\\x1B]0;x\\x07\\x0D\\x0A";
    for (std::string command : {"list", "verify", "extract"}) {
        SCOPED_TRACE(command);
        std::string args = command + " " + Q(f / "odd.exe");
        if (command == "extract") args += " -C " + Q(f / "x");
        RunResult r = Cepack(args);
        EXPECT_EQ(r.output.find_first_of("\x1b\x07\r"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(escaped), std::string::npos) << r.output;
    }
    // extract writes no file under such a name: the name rule refuses
    // control characters, as Windows does.
    for (const std::string& n : ListFolder(f / "x"))
        EXPECT_EQ(n.find_first_of("\x1b\x07\r\n"), std::string::npos) << "extract wrote " << n;
    // A link whose name holds them, from a package folder.
    WriteBytes(f / "secret", BytesOf("x"));
    ASSERT_EQ(symlink((f / "secret").c_str(), (f / "pkg/a\x1b[2Jb").c_str()), 0);
    RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "s.exe") + " --stub " + Q(f / "stub.exe"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("a\\x1B[2Jb: a link to"), std::string::npos) << r.output;
}

}  // namespace
