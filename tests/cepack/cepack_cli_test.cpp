// cepack's commands as publishers and scripts call them: results, files
// written (and not written), exit codes.
#include <gtest/gtest.h>

#include "cepack_test_support.h"
#include "common/byte_order.h"

namespace {

std::string Q(const std::string& s) { return ShellQuote(s); }

TEST(CepackCodec, CompressDecompressRoundTrip) {
    std::string text;
    // 37 and 1000 have no common factor, so the numbers run through 1000 different values (0, 37,
    // 74 and so on) before they repeat. The text therefore has short matches close by and long
    // ones a whole round back.
    for (int i = 0; i < 20000; ++i) text += "record " + std::to_string(i * 37 % 1000) + ";";
    struct Case {
        const char* label;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x7F}},
        {"text", BytesOf(text)},
        {"incompressible", PseudoRandomBytes(100000, 3)},
        {"one repeated byte", Bytes(300000, 'a')},
    };
    for (const Case& c : cases) {
        // There is one decompress command for both levels, so a stream made with --best has to be
        // readable without being told so.
        for (const char* level : {"", " --best"}) {
            SCOPED_TRACE(std::string(c.label) + level);
            ScratchFolder f;
            ASSERT_TRUE(WriteBytes(f / "in", c.data));
            RunResult r = Cepack("compress " + Q(f / "in") + " " + Q(f / "in.lz") + level);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            Bytes stream;
            ASSERT_TRUE(ReadBytes(f / "in.lz", &stream));
            ASSERT_GE(stream.size(), 4u);
            // A stream starts with the length of the original data, 4 bytes with the lowest first:
            // 300000 is E0 93 04 00. Empty data has this header too, hence the minimum of 4
            // checked above.
            EXPECT_EQ(ReadLe32(stream.data()), c.data.size());
            r = Cepack("decompress " + Q(f / "in.lz") + " " + Q(f / "out"));
            ASSERT_EQ(r.exitCode, 0) << r.output;
            Bytes back;
            ASSERT_TRUE(ReadBytes(f / "out", &back));
            EXPECT_EQ(back, c.data);
            EXPECT_EQ(ListFolder(f.path), (std::vector<std::string>{"in", "in.lz", "out"}));
        }
    }
}

TEST(CepackCodec, RefusesBadStreamsWithOneLineAndNoOutput) {
    ScratchFolder f;
    ASSERT_TRUE(WriteBytes(f / "data", PseudoRandomBytes(5000, 9)));
    ASSERT_EQ(Cepack("compress " + Q(f / "data") + " " + Q(f / "good.lz")).exitCode, 0);
    // The damaged streams are made from this one, so they are valid up to the one thing each row
    // changes.
    Bytes good;
    ReadBytes(f / "good.lz", &good);
    struct Case {
        const char* label;
        Bytes stream;
        const char* says;
    } cases[] = {
        {"cut in the middle", Bytes(good.begin(), good.begin() + good.size() / 2), "runs past the end"},
        {"header cut short", Bytes{1, 2}, "header"},
        {"stated length too large",
         [&] {
             Bytes s = good;
             // The top byte of the stated length. 5000 becomes 0x10001388, about 268 million, and
             // the stream runs out long before that much has been decoded.
             s[3] = 0x10;
             return s;
         }(),
         "runs past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(WriteBytes(f / "bad.lz", c.stream));
        RunResult r = Cepack("decompress " + Q(f / "bad.lz") + " " + Q(f / "out"));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(f / "bad.lz"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // Exactly one line break: the message is a single line, with nothing printed before or
        // after it.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        // The cut stream starts out valid, so this also covers a failure that comes after decoding
        // has begun.
        EXPECT_FALSE(FileExists(f / "out"));
    }
    EXPECT_EQ(ListFolder(f.path), (std::vector<std::string>{"bad.lz", "data", "good.lz"}));
}

TEST(CepackCli, UsageAndHelp) {
    struct Case {
        std::string args;
        // 2 is for commands that cannot be understood: an unknown name, too few or too many
        // arguments, an unknown option, or -o with nothing after it. The last two rows are well
        // formed and fail on a file that does not exist, which is 1.
        int exitCode;
    } cases[] = {
        {"", 2},
        {"--help", 0},
        {"frobnicate", 2},
        {"compress", 2},
        {"compress a", 2},
        {"compress a b --fast", 2},
        {"decompress a b c", 2},
        {"list", 2},
        {"build", 2},
        {"build dir", 2},
        {"build dir -o", 2},
        {"verify", 2},
        {"extract", 2},
        {"init", 2},
        {"compress /nonexistent/in /tmp/out", 1},
        {"list /nonexistent/setup.exe", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Cepack(c.args).exitCode, c.exitCode);
    }
    for (const char* command : {"compress", "decompress", "list", "build", "verify", "extract", "init"}) {
        SCOPED_TRACE(command);
        // --help takes effect before the arguments are counted, so a command that would otherwise
        // be refused for missing ones returns 0.
        RunResult r = Cepack(std::string(command) + " --help");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.output.find(std::string("usage: cepack ") + command), std::string::npos);
    }
}

// The bytes are worth looking at after `run` has been checked for exit code 0.
struct Built {
    RunResult run;
    Bytes exe;
};

// `dir` is a full path, so a test can pack a folder of any name, or one that does not exist.
// `extra` is put on the command line unquoted, which lets it carry several options at once. The
// output is always setup.exe in the scratch folder, so a second call replaces the first setup.
Built Build(const ScratchFolder& f, const std::string& dir, const std::string& extra = "") {
    WriteBytes(f / "stub.exe", SampleStub());
    Built b;
    b.run = Cepack("build " + Q(dir) + " -o " + Q(f / "setup.exe") + " --stub " + Q(f / "stub.exe") + " " +
                   extra);
    ReadBytes(f / "setup.exe", &b.exe);
    return b;
}

TEST(CepackBuild, PacksTheFolderAsTheSetupReadsIt) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    Built b = Build(f, f / "pkg");
    ASSERT_EQ(b.run.exitCode, 0) << b.run.output;
    EXPECT_EQ(b.run.output.find("warning"), std::string::npos) << b.run.output;

    // The stub comes first, the file length suits a signer, and a second build
    // gives the same bytes.
    Bytes stub = SampleStub();
    // Must stop the test when it fails, because std::equal below reads as many bytes from the
    // setup as the stub has.
    ASSERT_GT(b.exe.size(), stub.size());
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), b.exe.begin()));
    // Signature data in a Windows program starts on an 8-byte boundary; a file that already ends
    // on one needs no padding.
    EXPECT_EQ(b.exe.size() % 8, 0u);
    Bytes first = b.exe;
    EXPECT_EQ(Build(f, f / "pkg").exe, first);

    // Sorted by name; Setup.ini stored plain, everything else compressed.
    RunResult list = Cepack("list " + Q(f / "setup.exe"));
    ASSERT_EQ(list.exitCode, 0) << list.output;
    std::vector<std::string> names;
    std::vector<bool> stored;
    std::istringstream lines(list.output);
    std::string line;
    std::getline(lines, line);  // column heads
    // Six is the number of files in the package. Stopping there keeps whatever follows the entries
    // out of the two lists.
    for (int i = 0; i < 6 && std::getline(lines, line); ++i) {
        std::istringstream fields(line);
        std::string size, stated, name;
        fields >> size >> stated >> name;
        names.push_back(name);
        // The second column gives a size for compressed entries and "-" for one stored plain.
        // Splitting at blanks works because no name in this package contains one.
        stored.push_back(stated == "-");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Demo.arm.CAB", "Demo.mips.CAB", "Demo.sh3.CAB", "Demo.zdx",
                                               "Setup.bmp", "Setup.ini"}));
    EXPECT_EQ(stored, (std::vector<bool>{false, false, false, false, false, true}));
    Bytes ini;
    ReadBytes(f / "pkg/Setup.ini", &ini);
    // RecordOffset finds the entry's record in the directory, with 0 standing for not found, and
    // BlockOffset goes from the record to the data. As Setup.ini is stored plain, its bytes can be
    // compared in the setup itself without unpacking.
    size_t at = RecordOffset(b.exe, "Setup.ini");
    ASSERT_NE(at, 0u);
    size_t block = BlockOffset(b.exe, at);
    EXPECT_EQ(Bytes(b.exe.begin() + block, b.exe.begin() + block + ini.size()), ini);

    // Everything comes back out byte for byte, and nothing else is written.
    ExpectExtractsAsTheFolder(f / "setup.exe", f / "pkg", f / "out");
    EXPECT_EQ(ListFolder(f / "out"), ListFolder(f / "pkg"));
    EXPECT_EQ(ListFolder(f.path), (std::vector<std::string>{"out", "pkg", "setup.exe", "stub.exe"}));
}

TEST(CepackBuild, RefusesBadInputWithoutLeavingAFile) {
    struct Case {
        const char* label;
        // Gets the path of a folder that does not exist yet, so the first row leaves it missing
        // and the second makes it empty. The others start from a good package and spoil one thing.
        void (*prepare)(const std::string& dir);
        const char* says;
    } cases[] = {
        {"missing folder", [](const std::string&) {}, "no such folder"},
        {"empty folder", [](const std::string& d) { mkdir(d.c_str(), 0755); }, "no files"},
        {"name of 32 characters",
         [](const std::string& d) {
             WriteGoodPackage(d);
             // 28 letters and ".CAB" make 32 characters, one more than a name may have.
             WriteBytes(d + "/" + std::string(28, 'n') + ".CAB", Bytes{1});
         },
         "1 to 31 characters"},
        {"names equal ignoring case",
         [](const std::string& d) {
             WriteGoodPackage(d);
             WriteBytes(d + "/demo.ZDX", Bytes{1});
         },
         "differ only in case"},
        {"name that is not plain",
         [](const std::string& d) {
             WriteGoodPackage(d);
             WriteBytes(d + "/C:evil", Bytes{1});
         },
         "not a plain file name"},
        {"unreadable file",
         [](const std::string& d) {
             WriteGoodPackage(d);
             chmod((d + "/Demo.zdx").c_str(), 0);
         },
         "Demo.zdx: cannot be read"},
        {"a problem the setup would fail on",
         [](const std::string& d) {
             WriteGoodPackage(d);
             // The settings still ask for this cabinet. Unlike a bad name, this is a problem the
             // publisher may override, so the message has to mention --force.
             unlink((d + "/Demo.arm.CAB").c_str());
         },
         "--force"},
    };
    // File permissions do not hold root back, so a file with mode 0 would still be read and the
    // build would succeed.
    const bool root = geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (root && std::string(c.label) == "unreadable file") continue;  // root reads anything
        ScratchFolder f;
        c.prepare(f / "pkg");
        Built b = Build(f, f / "pkg");
        EXPECT_EQ(b.run.exitCode, 1) << b.run.output;
        EXPECT_NE(b.run.output.find(c.says), std::string::npos) << b.run.output;
        std::vector<std::string> left = ListFolder(f.path);
        // The folder is taken out of the list because the first row has none. What remains must be
        // the stub that Build itself wrote, with no setup and no temporary file.
        left.erase(std::remove(left.begin(), left.end(), "pkg"), left.end());
        EXPECT_EQ(left, std::vector<std::string>{"stub.exe"});
    }
    // A missing stub names itself.
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    // Calls cepack directly, since Build would first write the stub that has to be missing here.
    RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "s.exe") + " --stub " + Q(f / "none.exe"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find(f / "none.exe"), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(f / "s.exe"));
}

TEST(CepackBuild, ForceWritesWhatVerifyThenRejects) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    unlink((f / "pkg/Demo.sh3.CAB").c_str());
    Built b = Build(f, f / "pkg", "--force");
    // With --force the problem is still printed as an error, but the file is written and the exit
    // code is 0. The setup stays faulty, so verify, which finds the same gap, returns 1.
    EXPECT_EQ(b.run.exitCode, 0) << b.run.output;
    EXPECT_NE(b.run.output.find("error: no entry \"Demo.sh3.CAB\""), std::string::npos) << b.run.output;
    RunResult v = Cepack("verify " + Q(f / "setup.exe"));
    EXPECT_EQ(v.exitCode, 1);
    EXPECT_NE(v.output.find("Demo.sh3.CAB"), std::string::npos) << v.output;
}

TEST(CepackExtract, PicksNamesAndStaysInsideItsFolder) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    Built b = Build(f, f / "pkg");
    ASSERT_EQ(b.run.exitCode, 0) << b.run.output;

    // Names on the command line match whatever their letter case, while the files are written with
    // the spelling stored in the setup. Names not asked for are left out.
    RunResult r = Cepack("extract " + Q(f / "setup.exe") + " -C " + Q(f / "one") + " setup.INI demo.zdx");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ListFolder(f / "one"), (std::vector<std::string>{"Demo.zdx", "Setup.ini"}));

    r = Cepack("extract " + Q(f / "setup.exe") + " -C " + Q(f / "two") + " nothing.cab");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("nothing.cab"), std::string::npos);

    // A record renamed to climb out of the folder is never written.
    Bytes exe = b.exe;
    size_t at = RecordOffset(exe, "Demo.zdx");
    ASSERT_NE(at, 0u);
    // The name starts 4 bytes into the record. "../x.zdx" has the same 8 characters as "Demo.zdx",
    // so the name's length and the rest of the directory stay valid and the name alone is at
    // fault.
    memcpy(&exe[at + 4], "../x.zdx", 8);
    WriteBytes(f / "evil.exe", exe);
    mkdir((f / "three").c_str(), 0755);
    // Extracts one level further down, so a file that climbed out of `inner` would turn up in
    // `three`, whose listing is checked next.
    r = Cepack("extract " + Q(f / "evil.exe") + " -C " + Q(f / "three/inner"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("not a plain file name"), std::string::npos) << r.output;
    EXPECT_EQ(ListFolder(f / "three"), std::vector<std::string>{"inner"});
    // The other five of the six entries are still written: a bad name costs its own file and the
    // exit code, not the rest of the extraction.
    EXPECT_EQ(ListFolder(f / "three/inner").size(), 5u);
    EXPECT_FALSE(FileExists(f / "x.zdx"));
}

TEST(CepackList, ReportsDamagedArchives) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    Built b = Build(f, f / "pkg");
    ASSERT_EQ(b.run.exitCode, 0);
    ASSERT_GT(b.exe.size(), 2u);
    struct Case {
        const char* label;
        Bytes file;
        const char* says;
    } cases[] = {
        {"not an archive", SampleStub(), "no payload archive"},
        {"directory past the start",
         [&] {
             // The count's third byte: the built file is far longer than
             // that, and saying so keeps the compiler from seeing a write
             // before the start of an empty vector.
             Bytes e = b.exe;
             // The count takes up the last four bytes of the file, lowest first. Setting the third
             // turns 6 into 0x100006, over a million records, which cannot lie in a file of this
             // size.
             if (e.size() >= 4) e[e.size() - 2] = 0x10;
             return e;
         }(),
         "does not fit"},
        {"block before the file",
         [&] {
             Bytes e = b.exe;
             size_t at = RecordOffset(e, "Demo.arm.CAB");
             // The four bytes before the record's name lead to its data, counted backwards. With
             // 0x10 in the top byte the distance is at least 256 MB, more than the file has in
             // front of it.
             e[at + 3] = 0x10;
             return e;
         }(),
         "would start before the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(f / "bad.exe", c.file);
        RunResult r = Cepack("list " + Q(f / "bad.exe"));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

// What `list --settings` prints is what the setup uses: the same for the
// package folder and for the setup built from it.
TEST(CepackList, SettingsAreWhatTheSetupReads) {
    const std::string manager = "[CEAppManager]\r\nComponent=App\r\n[App]\r\nCabFiles=A.arm.CAB, B.CAB\r\n";
    struct Case {
        const char* label;
        std::string ini;
        // One setting to a line; lists repeat their key, as Staged and CabFiles do. Missing ZDX
        // and CAB take the Name, and Ver is cut to 15 characters. Machine picks the device kind
        // and with it the cabinets: 4 needs the arm one alone, 6 needs four, and a number outside
        // the table counts as 1. Bytes that are not plain ASCII are printed as \\x and two digits,
        // and so is the backslash itself, so the output can be read one way only.
        std::string settings;
    } cases[] = {
        {"defaults", "[AppInfo]\r\n",
         "Name=(title)\nZDX=(title)\nCAB=(title)\nVer=(ver)\nMachine=1\nDeviceKind=Pocket PC\n"
         "Staged=(title).mips.CAB\nStaged=(title).sh3.CAB\nStaged=(title).arm.CAB\nComponent=\n"},
        {"quotes, cuts, ZDX and CAB after the Name",
         "[AppInfo]\r\nName=\"Demo App\"\r\nVer='2.0 beta release candidate'\r\nMachine=0x4\r\n" + manager,
         "Name=Demo App\nZDX=Demo App\nCAB=Demo App\nVer=2.0 beta releas\nMachine=4\nDeviceKind=iPaq\n"
         "Staged=Demo App.arm.CAB\nComponent=App\nCabFiles=A.arm.CAB\nCabFiles=B.CAB\n"},
        {"a device kind of four CAB files", "[appinfo]\r\nNAME=N\r\nCAB=Base\r\nZDX=d.zdx\r\nMachine=6\r\n",
         "Name=N\nZDX=d.zdx\nCAB=Base\nVer=(ver)\nMachine=6\nDeviceKind=E10X/PocketPC\n"
         "Staged=Base.mips.CAB\nStaged=Base.sh3.CAB\nStaged=Base.arm.CAB\nStaged=Base.e100.CAB\nComponent="
         "\n"},
        {"Machine outside the table", "[AppInfo]\r\nName=N\r\nMachine=9\r\nMachine=0\r\n",
         "Name=N\nZDX=N\nCAB=N\nVer=(ver)\nMachine=1\nDeviceKind=Pocket PC\n"
         "Staged=N.mips.CAB\nStaged=N.sh3.CAB\nStaged=N.arm.CAB\nComponent=\n"},
        {"odd characters, UTF-8 in the package's code page",
         "[AppInfo]\r\nName=Gr\xC3\xB6\xC3\x9F\x65\\x41\x1B[2J\r\nCAB=C\r\nZDX=z\r\nVer=1\r\nMachine=3\r\n",
         "Name=Gr\\xF6\\xDFe\\x5Cx41\\x1B[2J\nZDX=z\nCAB=C\nVer=1\nMachine=3\nDeviceKind=HP54x\n"
         "Staged=C.sh3.CAB\nComponent=\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        mkdir((f / "pkg").c_str(), 0755);
        ASSERT_TRUE(WriteBytes(f / "pkg/Setup.ini", BytesOf(c.ini)));
        RunResult folder = Cepack("list --settings " + Q(f / "pkg"));
        EXPECT_EQ(folder.exitCode, 0) << folder.output;
        EXPECT_EQ(folder.output, c.settings);
        // --force is needed because the folder holds Setup.ini and nothing else, so the cabinets
        // it asks for are missing.
        Built b = Build(f, f / "pkg", "--force --quiet");
        ASSERT_EQ(b.run.exitCode, 0) << b.run.output;
        RunResult setup = Cepack("list --settings " + Q(f / "setup.exe"));
        EXPECT_EQ(setup.exitCode, 0) << setup.output;
        EXPECT_EQ(setup.output, c.settings);
    }
    // Without Setup.ini the setup runs on its defaults; without a payload
    // there are no settings to tell.
    ScratchFolder f;
    mkdir((f / "empty").c_str(), 0755);
    RunResult empty = Cepack("list --settings " + Q(f / "empty"));
    EXPECT_EQ(empty.exitCode, 0);
    // Uses the expected text of the first row, so the defaults have to stay at the head of the
    // table.
    EXPECT_EQ(empty.output, cases[0].settings);
    WriteBytes(f / "stub.exe", SampleStub());
    RunResult bare = Cepack("list --settings " + Q(f / "stub.exe"));
    EXPECT_EQ(bare.exitCode, 1);
    EXPECT_NE(bare.output.find("no payload archive"), std::string::npos) << bare.output;
    // The option alone names nothing to list, which is a mistake in the command line and not a
    // failed read.
    EXPECT_EQ(Cepack("list --settings").exitCode, 2);
}

TEST(CepackInit, StartsAPackageThatBuildsOnceItsFilesAreAdded) {
    ScratchFolder f;
    RunResult r = Cepack("init " + Q(f / "Tool"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ListFolder(f / "Tool"), (std::vector<std::string>{"Licence.txt", "Setup.ini", "cepack.ini"}));
    // The branding templates need a real setup program to carry them; the
    // branding tests build them. The stand-in stub here takes the rest.
    unlink((f / "Tool/Licence.txt").c_str());
    unlink((f / "Tool/cepack.ini").c_str());
    // The note names every file still to add; add them as named.
    for (const char* name : {"Setup.bmp", "Tool.zdx", "Tool.mips.CAB", "Tool.sh3.CAB", "Tool.arm.CAB"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(r.output.find(name), std::string::npos) << r.output;
        std::string suffix = CabSuffixOfName(name);
        // The kind of content follows from the name: a bitmap for Setup.bmp, a cabinet for the
        // processor named in the suffix, and random bytes for the .zdx file, whose suffix comes
        // back empty.
        WriteBytes(f / (std::string("Tool/") + name), std::string(name) == "Setup.bmp" ? SampleBitmap()
                                                      : suffix.empty() ? PseudoRandomBytes(100, 1)
                                                                       : SampleCeCabinet(suffix));
    }
    Built b = Build(f, f / "Tool");
    EXPECT_EQ(b.run.exitCode, 0) << b.run.output;
    EXPECT_EQ(b.run.output.find("warning"), std::string::npos) << b.run.output;
    RunResult v = Cepack("verify " + Q(f / "setup.exe"));
    EXPECT_EQ(v.exitCode, 0) << v.output;
    EXPECT_NE(v.output.find("result: 0 problems, 0 warnings"), std::string::npos) << v.output;

    // A second init leaves the edited file alone.
    Bytes before;
    ReadBytes(f / "Tool/Setup.ini", &before);
    // Setup.ini is still there although both branding templates were deleted, and that is enough
    // for init to refuse. The comparison below shows that it fails before it writes to the file.
    EXPECT_EQ(Cepack("init " + Q(f / "Tool")).exitCode, 1);
    Bytes after;
    ReadBytes(f / "Tool/Setup.ini", &after);
    EXPECT_EQ(before, after);
}

// The package's name in the templates: the folder's own, or NAME; its
// letters, digits, '_' and '-' name the files; MyApp, said so, when none.
TEST(CepackInit, NamesThePackageAfterTheFolderOrNameGiven) {
    struct Case {
        const char* label;
        // Put on the command line as it stands, so a row brings its own leading blank and its own
        // quotes around a name with a blank in it.
        std::string args;  // after the folder
        const char* folder;
        // These differ when the name holds characters not used in file names: "Tally Scanner"
        // loses its blank and gives TallyScanner. "+++" has no usable character, so MyApp stands
        // in for both.
        std::string name, files;  // Name=, and the base of the data and CAB files
        const char* says;         // in the note ("" for nothing)
    } cases[] = {
        {"a short word", "", "Tool", "Tool", "Tool", ""},
        {"a name with a blank", "", "Tally Scanner", "Tally Scanner", "TallyScanner",
         "named the package \"Tally Scanner\", its files TallyScanner"},
        {"NAME given", " 'Tally Scanner'", "pkg", "Tally Scanner", "TallyScanner", "its files TallyScanner"},
        {"nothing to name files after", "", "+++", "MyApp", "MyApp", "named the package MyApp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        RunResult r = Cepack("init " + Q(f / c.folder) + c.args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Bytes ini;
        ReadBytes(f / (std::string(c.folder) + "/Setup.ini"), &ini);
        const std::string text(ini.begin(), ini.end());
        // The line breaks on both sides pin down the whole line, so neither a longer value nor a
        // commented-out key can match, and they show that the template uses CR LF. CAB is the base
        // name without an extension, while ZDX is a complete file name.
        EXPECT_NE(text.find("\r\nName=" + c.name + "\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\r\nZDX=" + c.files + ".zdx\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\r\nCAB=" + c.files + "\r\n"), std::string::npos) << text;
        EXPECT_NE(r.output.find(c.files + ".arm.CAB"), std::string::npos) << r.output;
        // A name that can be used unchanged needs no remark, so in that row the note must not
        // mention naming at all.
        if (*c.says)
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        else
            EXPECT_EQ(r.output.find("named the package"), std::string::npos) << r.output;
    }
}

}  // namespace
