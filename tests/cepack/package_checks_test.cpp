// The mistakes publishers make most, each fed to `cepack build` and, built
// anyway, to `cepack verify`: the exact finding (with its Setup.ini line)
// and the exit codes. Then the CAB files: real cabinets made with gcab,
// with a Windows CE setup header written by the test, and broken ones.
#include <gtest/gtest.h>

#include <functional>

#include "cepack_test_support.h"

namespace {

std::string Q(const std::string& s) { return ShellQuote(s); }

// The cross build's setup program: branding (any cepack.ini) rewrites its
// resources, which the stand-in stub has none of.
const std::string kRealStub = std::string(CESETUP_WIN32_DIR) + "/setup.exe";

// A publisher's whole branding, so that verify has nothing to say of it;
// `settings` goes first in cepack.ini, so that its line numbers hold.
void WritePublisherBranding(const std::string& dir, const std::string& settings) {
    WriteBytes(dir + "/cepack.ini", BytesOf(settings +
                                            "[Publisher]\r\n"
                                            "Name=Harbour Light Software\r\n"
                                            "Copyright=Copyright (C) 2026 Harbour Light Software\r\n"
                                            "Web=www.harbourlight.example\r\n"
                                            "EMail=help@harbourlight.example\r\n"));
    WriteBytes(dir + "/Licence.txt",
               BytesOf("***IMPORTANT-READ CAREFULLY***\r\nThis agreement is between you and Harbour Light "
                       "Software, the manufacturer of {Name} (\"SOFTWARE\").\r\n\r\n***LICENSE***\r\nUse it well."));
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Checked {
    RunResult build, forced, verify;
};

// build; build --force; verify of what --force wrote.
Checked BuildForceVerify(const ScratchFolder& f, const std::string& extra = "") {
    WriteBytes(f / "stub.exe", SampleStub());
    const std::string build = "build " + Q(f / "pkg") + " --stub " + Q(f / "stub.exe") + " " + extra;
    Checked c;
    c.build = Cepack(build + " -o " + Q(f / "plain.exe"));
    c.forced = Cepack(build + " -o " + Q(f / "setup.exe") + " --force");
    c.verify = Cepack("verify " + Q(f / "setup.exe") + " " + extra);
    return c;
}

TEST(PackageChecks, PublishersMistakesGiveOneExactFindingEach) {
    const std::string good = kGoodIni;
    struct Case {
        const char* label;
        std::string ini;
        int exitCode;          // of build and of verify
        std::string says;      // in both, after "Setup.ini:" ("" for nothing at all)
        size_t findings = 1;   // warnings and errors in verify's output
        std::vector<std::string> removed = {};  // files taken out of the package
    } cases[] = {
        {"Name misspelt", Replace(good, "Name=Demo", "Nmae=Demo"), 0,
         "2: warning: unknown key \"Nmae\" in [AppInfo]; did you mean Name? Without Name the setup shows "
         "\"(title)\" as the application's name"},
        {"Ver missing", Replace(good, "Ver=1.0\r\n", ""), 0,
         "1: warning: [AppInfo] has no Ver: without Ver the welcome text says \"version (ver)\""},
        {"Machine misspelt", Replace(good, "Machine=1", "Machne=1"), 0,
         "6: warning: unknown key \"Machne\" in [AppInfo]; did you mean Machine? Without Machine the setup "
         "installs for Pocket PC (Machine 1)"},
        {"Machine misspelt, the default kind lacks CAB files",
         Replace(Replace(good, "Machine=1", "Machne=4"), "Demo.mips.CAB,Demo.sh3.CAB,", ""), 1,
         "6: error: unknown key \"Machne\" in [AppInfo]; did you mean Machine? Without Machine the setup "
         "installs for Pocket PC (Machine 1); so no entry \"Demo.mips.CAB\"", 1, {"Demo.mips.CAB", "Demo.sh3.CAB"}},
        {"an unknown key", Replace(good, "Machine=1\r\n", "Machine=1\r\nLicence=GPL\r\n"), 0,
         "7: warning: unknown key \"Licence\" in [AppInfo]: the setup never reads it"},
        {"a key given twice", Replace(good, "Ver=1.0\r\n", "Ver=1.0\r\nVER=2.0\r\n"), 0,
         "4: warning: VER given again (first on line 3): the setup uses the first, \"1.0\""},
        {"the section misspelt", Replace(good, "[AppInfo]", "[AppInof]"), 1,
         "1: error: [AppInof] is not [AppInfo] (did you mean [AppInfo]?), so Setup.ini has no [AppInfo] section"},
        {"the section without ']'", Replace(good, "[AppInfo]", "[AppInfo"), 1,
         "1: error: \"[AppInfo\" lacks its closing ']', so Setup.ini has no [AppInfo] section"},
        {"the section twice", Replace(good, "[CEAppManager]", "[AppInfo]\r\nName=Other\r\n[CEAppManager]"), 0,
         "8: warning: [AppInfo] again (first on line 1): the setup reads only the first, so the 1 key line below "
         "this one are never read"},
        {"Machine in hex", Replace(good, "Machine=1", "Machine=0x1"), 0,
         "6: warning: Machine \"0x1\" is not a plain number; the setup reads it as 1"},
        {"Machine empty", Replace(good, "Machine=1", "Machine="), 0,
         "6: warning: Machine is empty; the setup takes 1 (Pocket PC)"},
        {"a comment after a value", Replace(good, "Ver=1.0", "Ver=1.0 ; new"), 0,
         "3: warning: Ver: a ';' after the value does not start a comment; the setup reads all of "
         "\"1.0 ; new\""},
        {"another letter case is fine", Replace(Replace(good, "Name=", "NAME="), "[AppInfo]", "[appinfo]"), 0, "", 0},
        {"quotes are fine", Replace(good, "Name=Demo", "Name=\"Demo\""), 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        WriteGoodPackage(f / "pkg", c.ini);
        for (const std::string& name : c.removed) unlink((f / ("pkg/" + name)).c_str());
        Checked r = BuildForceVerify(f);
        EXPECT_EQ(r.build.exitCode, c.exitCode) << r.build.output;
        EXPECT_EQ(r.verify.exitCode, c.exitCode) << r.verify.output;
        if (c.says.empty()) {
            EXPECT_EQ(r.build.output.find(": warning"), std::string::npos) << r.build.output;
        } else {
            EXPECT_NE(r.build.output.find(f / "pkg/Setup.ini:" + c.says), std::string::npos) << r.build.output;
            EXPECT_NE(r.verify.output.find("setup.exe: Setup.ini:" + c.says), std::string::npos) << r.verify.output;
        }
        EXPECT_EQ(Count(r.verify.output, ": warning: ") + Count(r.verify.output, ": error: "), c.findings)
            << r.verify.output;
    }
}

TEST(PackageChecks, StrictMakesWarningsErrors) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg", Replace(kGoodIni, "Ver=1.0\r\n", ""));
    Checked r = BuildForceVerify(f, "--strict");
    EXPECT_EQ(r.build.exitCode, 1) << r.build.output;
    EXPECT_NE(r.build.output.find("Setup.ini:1: error: [AppInfo] has no Ver"), std::string::npos) << r.build.output;
    EXPECT_EQ(r.verify.exitCode, 1) << r.verify.output;
}

// Text and names in the package's code page: converted from UTF-8 and
// UTF-16, refused where the code page lacks a character.
TEST(PackageChecks, TextAndNamesInTheCodePage) {
    const std::string umlauts = "Gr\xC3\xB6\xC3\x9F" "e \xC3\x9C" "bersicht";  // UTF-8
    auto utf16 = [](const std::string& ascii) {
        Bytes b = {0xFF, 0xFE};
        for (char ch : ascii) {
            b.push_back(uint8_t(ch));
            b.push_back(0);
        }
        return b;
    };
    struct Case {
        const char* label;
        Bytes ini;
        std::string settings;  // cepack.ini ("" for none)
        std::string dataName;  // the data file's name in the folder
        int exitCode;
        std::string says;      // in build's output ("" for no finding)
        std::string stored;    // a piece of the stored Setup.ini
    } cases[] = {
        {"UTF-8", BytesOf(Replace(Replace(kGoodIni, "Name=Demo", "Name=" + umlauts), "ZDX=Demo.zdx",
                                  "ZDX=Gr\xC3\xB6\xC3\x9F" "e.zdx")),
         "", "Gr\xC3\xB6\xC3\x9F" "e.zdx", 0, "", "Name=Gr\xF6\xDF" "e \xDC" "bersicht\r\nVer"},
        {"UTF-8 with a byte order mark", BytesOf("\xEF\xBB\xBF" + std::string(kGoodIni)), "", "Demo.zdx", 0, "",
         "[AppInfo]\r\nName=Demo"},
        {"UTF-16 LE", utf16(kGoodIni), "", "Demo.zdx", 0, "", "[AppInfo]\r\nName=Demo"},
        {"Polish in 1252", BytesOf(Replace(kGoodIni, "Name=Demo", "Name=\xC5\x81\xC3\xB3" "d\xC5\xBA")), "", "Demo.zdx",
         1, "Setup.ini:2: error: U+0141 '\xC5\x81' cannot be written in code page 1252", ""},
        {"Polish in 1250", BytesOf(Replace(kGoodIni, "Name=Demo", "Name=\xC5\x81\xC3\xB3" "d\xC5\xBA")),
         "[Build]\r\nCodePage=1250\r\n", "Demo.zdx", 0, "", "Name=\xA3\xF3" "d\x9F\r\n"},
        {"a code page cepack cannot write", BytesOf(kGoodIni), "; settings\r\n[Build]\r\nCodePage=932\r\n", "Demo.zdx",
         1, "cepack.ini:3: error: CodePage \"932\" is not a code page cepack writes (874 and 1250 to 1258)", ""},
        {"a file name the code page lacks", BytesOf(kGoodIni), "", "\xC5\x81.txt", 1,
         "\xC5\x81.txt: the name holds U+0141 '\xC5\x81', which code page 1252 cannot show", ""},
    };
    if (!FileExists(kRealStub)) GTEST_SKIP() << "no cross-built setup.exe at " << kRealStub;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        WriteGoodPackage(f / "pkg");
        WriteBytes(f / "pkg/Setup.ini", c.ini);
        WritePublisherBranding(f / "pkg", c.settings);
        if (c.dataName != "Demo.zdx") {
            Bytes data;
            ReadBytes(f / "pkg/Demo.zdx", &data);
            unlink((f / "pkg/Demo.zdx").c_str());
            WriteBytes(f / ("pkg/" + c.dataName), data);
        }
        RunResult b = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(kRealStub));
        EXPECT_EQ(b.exitCode, c.exitCode) << b.output;
        if (c.says.empty())
            EXPECT_EQ(b.output.find("warning"), std::string::npos) << b.output;
        else
            EXPECT_NE(b.output.find(c.says), std::string::npos) << b.output;
        if (c.exitCode != 0) continue;
        Bytes exe;
        ReadBytes(f / "setup.exe", &exe);
        EXPECT_NE(std::string(exe.begin(), exe.end()).find(c.stored), std::string::npos);
        RunResult v = Cepack("verify " + Q(f / "setup.exe"));
        EXPECT_EQ(v.exitCode, 0) << v.output;
        EXPECT_NE(v.output.find("result: 0 problems, 0 warnings"), std::string::npos) << v.output;
    }
}

// verify meets setups packed by other means: Setup.ini left in UTF-8.
TEST(PackageChecks, VerifyTellsTextTheSetupWouldMisread) {
    struct Case {
        const char* label;
        std::string patch;  // replaces "XXXXXXX" (line 2) or ";;;" (line 1)
        int exitCode;
        const char* says;
    } cases[] = {
        {"UTF-8 without a mark", "Gr\xC3\xB6\xC3\x9F" "e", 0, "warning: Setup.ini holds UTF-8 text"},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF", 1, "error: Setup.ini starts with a UTF-8 byte order mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        WriteGoodPackage(f / "pkg", ";;;\r\n" + Replace(kGoodIni, "Name=Demo", "Name=XXXXXXX"));
        WriteBytes(f / "stub.exe", SampleStub());
        ASSERT_EQ(Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(f / "stub.exe")).exitCode, 0);
        Bytes exe;
        ReadBytes(f / "setup.exe", &exe);
        std::string text(exe.begin(), exe.end());
        std::string from = c.patch.size() == 3 ? ";;;" : "XXXXXXX";
        size_t at = text.find(from + (from == ";;;" ? "\r\n[AppInfo]" : ""));
        ASSERT_NE(at, std::string::npos);
        std::copy(c.patch.begin(), c.patch.end(), exe.begin() + at);
        ResealPayloadDigest(&exe);
        WriteBytes(f / "setup.exe", exe);
        RunResult v = Cepack("verify " + Q(f / "setup.exe"));
        EXPECT_EQ(v.exitCode, c.exitCode) << v.output;
        EXPECT_NE(v.output.find(c.says), std::string::npos) << v.output;
    }
}

TEST(PackageChecks, OutputAndUnreadEntries) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WriteBytes(f / "stub.exe", SampleStub());
    // Inside the folder, on the first build, by any path to it.
    mkdir((f / "pkg/sub").c_str(), 0755);
    for (const std::string& out : {f / "pkg/setup.exe", f / "pkg/sub/../setup.exe", f / "pkg/./setup.exe"}) {
        SCOPED_TRACE(out);
        RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(out) + " --stub " + Q(f / "stub.exe"));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("lies inside the package folder it is built from"), std::string::npos) << r.output;
        EXPECT_FALSE(FileExists(f / "pkg/setup.exe"));
    }
    rmdir((f / "pkg/sub").c_str());
    // A file the setup never reads: a warning in build and verify.
    WriteBytes(f / "pkg/ReadMe.txt", BytesOf("notes"));
    RunResult b = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(f / "stub.exe"));
    EXPECT_EQ(b.exitCode, 0) << b.output;
    RunResult v = Cepack("verify " + Q(f / "setup.exe"));
    for (const RunResult* r : {&b, &v})
        EXPECT_NE(r->output.find("warning: entry \"ReadMe.txt\" is never read by the setup"), std::string::npos)
            << r->output;
}

// CAB files: real cabinets made with gcab (compressed and not), with a CE
// setup header the test writes into them, and cabinets that are not.
TEST(CabChecks, RealCabinetsAcceptedBrokenAndMismatchedOnesRejected) {
    if (RunShell("command -v gcab").exitCode != 0) GTEST_SKIP() << "gcab missing";
    ScratchFolder work;
    auto gcab = [&](const std::string& name, uint32_t processor, bool header, bool compress) {
        std::string dir = work / ("src-" + name);
        mkdir(dir.c_str(), 0755);
        WriteBytes(dir + "/App.exe", PseudoRandomBytes(5000, 3));
        std::string files = Q(dir + "/App.exe");
        if (header) {
            WriteBytes(dir + "/APPLIC~1.000", CeSetupHeader(processor, 180));
            files = Q(dir + "/APPLIC~1.000") + " " + files;
        }
        std::string out = work / name;
        RunResult r = RunShell("gcab -c -n " + std::string(compress ? "-z " : "") + Q(out) + " " + files);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        Bytes cab;
        ReadBytes(out, &cab);
        return cab;
    };
    Bytes arm = gcab("arm", kProcessorArm, true, true);
    Bytes cut = arm;
    cut.resize(cut.size() / 2);
    Bytes zip = BytesOf("PK\x03\x04");
    zip.resize(200, 0);
    struct Case {
        const char* label;
        Bytes cab;  // Demo.arm.CAB of a package for Machine 4 (iPaq, arm alone)
        int exitCode;
        std::string says;
    } cases[] = {
        {"gcab, MSZIP", arm, 0, ""},
        {"gcab, stored", gcab("arm-plain", kProcessorArm, true, false), 0, ""},
        {"gcab, any processor", gcab("any", 0, true, true), 0, ""},
        {"gcab, a MIPS header", gcab("mips", kProcessorMips, true, true), 1,
         "error: Demo.arm.CAB: its Windows CE setup header declares processor 4000 (mips), but the name says arm"},
        {"gcab, an unknown processor", gcab("odd", 12345, true, true), 1,
         "error: Demo.arm.CAB: its Windows CE setup header declares processor 12345, which is none of mips, sh3 and arm"},
        {"gcab, no CE header", gcab("bare", 0, false, true), 0,
         "warning: Demo.arm.CAB: a cabinet without a Windows CE setup header"},
        {"cut in half", cut, 1, "error: Demo.arm.CAB: its cabinet header gives"},
        {"empty", Bytes(), 1, "error: Demo.arm.CAB: empty: not a cabinet"},
        {"a ZIP archive renamed", zip, 1, "error: Demo.arm.CAB: not a cabinet (no \"MSCF\" signature; it is a ZIP archive)"},
        {"a cabinet of no files", SampleCabinet({}), 1, "error: Demo.arm.CAB: a cabinet that holds no files"},
    };
    std::string ini = Replace(Replace(kGoodIni, "Machine=1", "Machine=4"), "Demo.mips.CAB,Demo.sh3.CAB,", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        WriteGoodPackage(f / "pkg", ini);
        unlink((f / "pkg/Demo.mips.CAB").c_str());
        unlink((f / "pkg/Demo.sh3.CAB").c_str());
        WriteBytes(f / "pkg/Demo.arm.CAB", c.cab);
        Checked r = BuildForceVerify(f);
        EXPECT_EQ(r.build.exitCode, c.exitCode) << r.build.output;
        EXPECT_EQ(r.verify.exitCode, c.exitCode) << r.verify.output;
        if (c.says.empty()) {
            EXPECT_NE(r.verify.output.find("result: 0 problems, 0 warnings"), std::string::npos) << r.verify.output;
        } else {
            EXPECT_NE(r.build.output.find(c.says), std::string::npos) << r.build.output;
            EXPECT_NE(r.verify.output.find(c.says), std::string::npos) << r.verify.output;
        }
    }
}

}  // namespace
