// The mistakes publishers make most, each fed to `cepack build` and, built
// anyway, to `cepack verify`: the exact finding (with its file and line),
// printed once, and the exit codes. Then the CAB files: real cabinets made with gcab,
// with a Windows CE setup header written by the test, and broken ones.
#include <gtest/gtest.h>

#include <functional>

#include "cepack_test_support.h"

namespace {

std::string Q(const std::string& s) { return ShellQuote(s); }

// The cross build's setup program: branding (any cepack.ini) rewrites its
// resources, which the stand-in stub has none of.
const std::string kRealStub = std::string(CESETUP_WIN32_DIR) + "/setup.exe";

// Changes just the first occurrence. If the searched text is absent, the input comes back
// unchanged without any notice, so a case whose pattern no longer occurs in the good INI would
// quietly test the good package.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The results of the three runs, in the order they are made. The verify result belongs to the
// forced setup, not to the plain build.
struct Checked {
    RunResult build, forced, verify;
};

// build; build --force; verify of what --force wrote. From the stand-in
// stub, or the cross-built setup program when `stub` names it.
Checked BuildForceVerify(const ScratchFolder& f, const std::string& extra = "",
                         const std::string& stub = "") {
    // The sample stub is written even when another one is named; a test may go on using stub.exe
    // in the same folder after this call.
    WriteBytes(f / "stub.exe", SampleStub());
    const std::string from = stub.empty() ? f / "stub.exe" : stub;
    // The extra words go to build and to verify alike, so they have to be options that both
    // commands take, such as --strict or --quiet.
    const std::string build = "build " + Q(f / "pkg") + " --stub " + Q(from) + " " + extra;
    Checked c;
    // The plain build has an output name of its own, so verify cannot pick up its file in place of
    // the forced one.
    c.build = Cepack(build + " -o " + Q(f / "plain.exe"));
    // With --force a setup is written despite errors. Without it, verify would have nothing to
    // read in the cases that build refuses.
    c.forced = Cepack(build + " -o " + Q(f / "setup.exe") + " --force");
    c.verify = Cepack("verify " + Q(f / "setup.exe") + " " + extra);
    return c;
}

TEST(PackageChecks, PublishersMistakesGiveOneExactFindingEach) {
    const std::string good = kGoodIni;
    const std::string settings =
        kPublisherSettings;  // [Publisher] on line 1, Name 2, Copyright 3, Web 4, EMail 5
    const Bytes iconBytes = SampleIcon();
    // The files of a case are held as strings, and building this one from a range keeps the icon's
    // zero bytes.
    const std::string icon(iconBytes.begin(), iconBytes.end());
    // Fields with defaults come last, so a simple case gives four values and stops. A case that
    // needs a late field, such as args, has to spell out those before it, since the values are
    // matched by position.
    struct Case {
        const char* label;
        std::string ini;
        int exitCode;         // of build and of verify
        std::string says;     // in both, after the file ("2: warning: ..."; "" for nothing at all)
        // Counts everything verify prints, not just the text in says. It is 2 for the licence and
        // the icon under a wrong name, where the right file is also taken away and verify has one
        // more thing to report.
        size_t findings = 1;  // warnings and errors in verify's output
        std::vector<std::string> removed = {};  // files taken out of the package
        // With the publisher's whole branding, built from the cross-built
        // setup program; these files then written over it (content "" removes).
        bool branded = false;
        // Pairs of file name and content, written last, so they replace the good file or the
        // branding file of the same name.
        std::vector<std::pair<std::string, std::string>> files = {};
        std::string buildFile = "Setup.ini";   // the file build names ("": the folder)
        std::string verifyFile = "Setup.ini";  // the entry verify names ("": the setup; "-": not seen there)
        std::string args = "";                 // for build and verify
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
         Replace(Replace(good, "Machine=1", "Machne=4"), "Demo.mips.CAB,Demo.sh3.CAB,", ""),
         1,
         "6: error: unknown key \"Machne\" in [AppInfo]; did you mean Machine? Without Machine the setup "
         "installs for Pocket PC (Machine 1); so no entry \"Demo.mips.CAB\"",
         1,
         {"Demo.mips.CAB", "Demo.sh3.CAB"}},
        {"an unknown key", Replace(good, "Machine=1\r\n", "Machine=1\r\nLicence=GPL\r\n"), 0,
         "7: warning: unknown key \"Licence\" in [AppInfo]: the setup never reads it"},
        {"a key given twice", Replace(good, "Ver=1.0\r\n", "Ver=1.0\r\nVER=2.0\r\n"), 0,
         "4: warning: VER given again (first on line 3): the setup uses the first, \"1.0\""},
        {"the section misspelt", Replace(good, "[AppInfo]", "[AppInof]"), 1,
         "1: error: [AppInof] is not [AppInfo] (did you mean [AppInfo]?), so Setup.ini has no [AppInfo] "
         "section"},
        {"the section without ']'", Replace(good, "[AppInfo]", "[AppInfo"), 1,
         "1: error: \"[AppInfo\" lacks its closing ']', so Setup.ini has no [AppInfo] section"},
        {"the section twice", Replace(good, "[CEAppManager]", "[AppInfo]\r\nName=Other\r\n[CEAppManager]"), 0,
         "8: warning: [AppInfo] again (first on line 1): the setup reads only the first, so the 1 key line "
         "below "
         "this one are never read"},
        {"Machine in hex", Replace(good, "Machine=1", "Machine=0x1"), 0,
         "6: warning: Machine \"0x1\" is not a plain number; the setup reads it as 1"},
        {"Machine empty", Replace(good, "Machine=1", "Machine="), 0,
         "6: warning: Machine is empty; the setup takes 1 (Pocket PC)"},
        {"a comment after a value", Replace(good, "Ver=1.0", "Ver=1.0 ; new"), 0,
         "3: warning: Ver: a ';' after the value does not start a comment; the setup reads all of "
         "\"1.0 ; new\""},
        {"another letter case is fine", Replace(Replace(good, "Name=", "NAME="), "[AppInfo]", "[appinfo]"), 0,
         "", 0},
        {"quotes are fine", Replace(good, "Name=Demo", "Name=\"Demo\""), 0, "", 0},
        {"--quiet keeps the warnings",
         Replace(good, "Ver=1.0\r\n", ""),
         0,
         "1: warning: [AppInfo] has no Ver: without Ver the welcome text says \"version (ver)\"",
         1,
         {},
         false,
         {},
         "Setup.ini",
         "Setup.ini",
         "--quiet"},
        {"--strict prints each finding once",
         Replace(good, "Ver=1.0\r\n", ""),
         1,
         "1: error: [AppInfo] has no Ver: without Ver the welcome text says \"version (ver)\"",
         1,
         {},
         false,
         {},
         "Setup.ini",
         "Setup.ini",
         "--strict"},
        {"the whole branding", good, 0, "", 0, {}, true},
        {"the [Publisher] section misspelt",
         good,
         0,
         "1: warning: unknown section [Publsher]; did you mean [Publisher]? Its keys are never read",
         1,
         {},
         true,
         {{"cepack.ini", Replace(settings, "[Publisher]", "[Publsher]")}},
         "cepack.ini",
         "-"},
        {"Copyright misspelt",
         good,
         0,
         "3: warning: unknown key \"Copyrite\" in [Publisher]; did you mean Copyright? It is never read",
         1,
         {},
         true,
         {{"cepack.ini", Replace(settings, "Copyright=", "Copyrite=")}},
         "cepack.ini",
         "-"},
        {"EMail misspelt",
         good,
         1,
         "4: error: [Publisher] gives Web but no EMail: the support box would show one line of its two "
         "(\"EMial\" on line 5 is not EMail); give EMail in [Publisher] of cepack.ini",
         1,
         {},
         true,
         {{"cepack.ini", Replace(settings, "EMail=", "EMial=")}},
         "cepack.ini",
         "-"},
        {"an e-mail address too wide for the support box",
         good,
         0,
         "5: warning: the support box cuts its text: \"support@tallyscanner.example\" is 144 pixels wide, 33 "
         "more than the box's 111; shorten Web or EMail in [Publisher] of cepack.ini",
         1,
         {},
         true,
         {{"cepack.ini", Replace(settings, "help@hlsoft.example", "support@tallyscanner.example")}},
         "cepack.ini",
         ""},
        {"the licence under the US spelling",
         good,
         0,
         "warning: packed as an entry the setup never reads; did you mean Licence.txt? Only a file of that "
         "name "
         "gives the setup its licence; rename it to Licence.txt",
         2,
         {"Licence.txt"},
         true,
         {{"License.txt", kPublisherLicence}},
         "License.txt",
         "License.txt"},
        {"the icon under its own name",
         good,
         0,
         "warning: packed as an entry the setup never reads; did you mean Setup.ico? Only a file of that "
         "name "
         "gives the setup its icon; rename it to Setup.ico",
         2,
         {"Setup.ico"},
         true,
         {{"TallyScanner.ico", icon}},
         "TallyScanner.ico",
         "TallyScanner.ico"},
        {"no icon",
         good,
         0,
         "warning: the setup shows the setup program's own icon, not the publisher's; put the publisher's "
         "icon in "
         "the package folder as Setup.ico",
         1,
         {"Setup.ico"},
         true,
         {},
         "",
         ""},
        {"no branding files",
         good,
         0,
         "warning: the setup still names the placeholder publisher \"Example Software Ltd.\" (in the "
         "copyright "
         "notice, the licence, the support text); give your own in cepack.ini [Publisher] and Licence.txt, "
         "then "
         "build again",
         1,
         {"cepack.ini", "Licence.txt"},
         true,
         {},
         "",
         ""},
    };
    // After the file: "FILE:2: warning" or "FILE: warning".
    auto after = [](const std::string& where, const std::string& says) {
        // A finding with a line number follows the file name directly, one without it after a
        // blank: "2: warning" gives "Setup.ini:2: warning", and "warning: packed" gives
        // "License.txt: warning: packed".
        bool line = !says.empty() && says[0] >= '0' && says[0] <= '9';
        return where + (line ? ":" : ": ") + says;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Skips the branded cases alone; the others still run on the sample stub.
        if (c.branded && !FileExists(kRealStub)) continue;  // no cross build: nothing to brand
        ScratchFolder f;
        // The order of these steps matters: the branding goes over the good package, then files
        // are removed, which may be branding files such as Setup.ico, and then the case's own
        // files are written.
        WriteGoodPackage(f / "pkg", c.ini);
        if (c.branded) WritePublisherBranding(f / "pkg");
        for (const std::string& name : c.removed) unlink((f / ("pkg/" + name)).c_str());
        for (const auto& file : c.files) WriteBytes(f / ("pkg/" + file.first), BytesOf(file.second));
        Checked r = BuildForceVerify(f, c.args, c.branded ? kRealStub : "");
        // The exit code is that of the build without --force. Verify has to judge the forced setup
        // with the same code.
        EXPECT_EQ(r.build.exitCode, c.exitCode) << r.build.output;
        EXPECT_EQ(r.verify.exitCode, c.exitCode) << r.verify.output;
        // Such a case expects exit code 0 and no warning from build; the count at the end of the
        // loop covers verify.
        if (c.says.empty()) {
            EXPECT_EQ(r.build.output.find(": warning"), std::string::npos) << r.build.output;
        } else {
            // Each finding once, in build as in verify.
            const std::string built =
                after(c.buildFile.empty() ? f / "pkg" : f / ("pkg/" + c.buildFile), c.says);
            // Exactly one match: zero means the finding is lost or worded differently, two that it
            // was printed by more than one step.
            EXPECT_EQ(Count(r.build.output, built), 1u) << built << "\n" << r.build.output;
            // With "-" the text is not looked for in verify, but the count below still applies. A
            // misspelt [Publisher] thus has to give one finding there too, only not this one.
            if (c.verifyFile != "-") {
                std::string says = c.says;
                // A finding on the setup as a whole has no line, so the number is cut off: in "5:
                // warning: the support box" the first blank is at index 2, and the text from index
                // 3 on is kept.
                if (c.verifyFile.empty() && says[0] >= '0' && says[0] <= '9')
                    says = says.substr(says.find(' ') + 1);
                // The '/' binds before the '+', so the scratch path is joined with "setup.exe: "
                // first and the entry name follows, giving "setup.exe: Setup.ini:2: warning" with
                // the line added.
                const std::string verified =
                    after(c.verifyFile.empty() ? f / "setup.exe" : f / "setup.exe: " + c.verifyFile, says);
                EXPECT_EQ(Count(r.verify.output, verified), 1u) << verified << "\n" << r.verify.output;
            }
        }
        // The colons on both sides keep the closing line, "result: 0 problems, 0 warnings", out of
        // the count.
        EXPECT_EQ(Count(r.verify.output, ": warning: ") + Count(r.verify.output, ": error: "), c.findings)
            << r.verify.output;
    }
}

// The missing Ver, a warning with exit code 0 by default, has to become an error with exit code 1
// in both commands. The severity word in the printed line changes along with the exit code.
TEST(PackageChecks, StrictMakesWarningsErrors) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg", Replace(kGoodIni, "Ver=1.0\r\n", ""));
    Checked r = BuildForceVerify(f, "--strict");
    EXPECT_EQ(r.build.exitCode, 1) << r.build.output;
    EXPECT_NE(r.build.output.find("Setup.ini:1: error: [AppInfo] has no Ver"), std::string::npos)
        << r.build.output;
    EXPECT_EQ(r.verify.exitCode, 1) << r.verify.output;
}

// What build leaves out of the package is a finding like any other: in the
// one form, and counted by --strict.
TEST(PackageChecks, WhatBuildLeavesOutIsAFinding) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    // A folder inside the package is the simplest thing that is not a regular file. Build passes
    // over it and goes on, so the plain run still ends with 0.
    mkdir((f / "pkg/docs").c_str(), 0755);
    Checked plain = BuildForceVerify(f);
    EXPECT_EQ(plain.build.exitCode, 0) << plain.build.output;
    EXPECT_EQ(Count(plain.build.output, f / "pkg/docs: warning: not a regular file; left out"), 1u)
        << plain.build.output;
    // The same scratch folder is used again; the outputs of the plain run are still there, so only
    // the exit code and the text are checked here, not the files.
    Checked strict = BuildForceVerify(f, "--strict");
    EXPECT_EQ(strict.build.exitCode, 1) << strict.build.output;
    EXPECT_EQ(Count(strict.build.output, f / "pkg/docs: error: not a regular file; left out"), 1u)
        << strict.build.output;
    // A Setup.ini the build cannot store ends it: the findings so far are
    // printed with its own, each once.
    WriteBytes(f / "pkg/Setup.ini", BytesOf(Replace(kGoodIni, "Name=Demo", "Name=Demo \xE6\xB8\xAF")));
    // Takes the stub.exe that BuildForceVerify left in the folder. The output name x.exe is new,
    // so its absence at the end shows that this build wrote nothing.
    RunResult refused =
        Cepack("build " + Q(f / "pkg") + " --stub " + Q(f / "stub.exe") + " -o " + Q(f / "x.exe"));
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_EQ(Count(refused.output, f / "pkg/docs: warning: not a regular file; left out"), 1u)
        << refused.output;
    EXPECT_EQ(Count(refused.output, f / "pkg/Setup.ini:2: error: U+6E2F"), 1u) << refused.output;
    EXPECT_FALSE(FileExists(f / "x.exe"));
}

// --format json: one object a line on stdout for each finding, with the
// fields of the text line, and nothing else there (no summary).
TEST(PackageChecks, JsonFindingsForScripts) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg", Replace(Replace(kGoodIni, "Ver=1.0\r\n", ""), "Name=Demo", "Nmae=Demo"));
    WriteBytes(f / "stub.exe", SampleStub());
    // Each line of stdout read back by Python's json module: its fields, tab-separated.
    const std::string read =
        " 2>/dev/null | /usr/bin/python3 -c 'import json,sys\nfor l in sys.stdin:\n o=json.loads(l)\n "
        "print(\"\\t\".join(str(o.get(k)) for k in "
        "(\"setup\",\"file\",\"line\",\"severity\",\"code\",\"fix\")))'";
    // The command is put together by hand because its output has to go through a pipe. Stderr is
    // thrown away first, so just what stands on stdout reaches Python.
    RunResult build = RunShell(ShellQuote(CEPACK_PATH) + " build " + Q(f / "pkg") + " --stub " +
                               Q(f / "stub.exe") + " -o " + Q(f / "setup.exe") + " --format json" + read);
    // A pipeline ends with the exit code of its last command, so this is Python's: it fails if a
    // line is not valid JSON.
    EXPECT_EQ(build.exitCode, 0) << build.output;
    const std::string ini = f / "pkg/Setup.ini";
    // Python prints None for a field that is null or absent, which is the case for "setup" in a
    // build. The line ends with a tab because "fix" is an empty string.
    EXPECT_EQ(build.output, "None\t" + ini +
                                "\t2\twarning\tmisspelt-key\t\n"
                                "None\t" +
                                ini + "\t1\twarning\tno-ver\t\n");
    RunResult verify =
        RunShell(ShellQuote(CEPACK_PATH) + " verify " + Q(f / "setup.exe") + " --format json" + read);
    // For verify the setup's path fills "setup", and "file" is the bare entry name, where build
    // gives the path in the package folder.
    EXPECT_EQ(verify.output, f / "setup.exe" + "\tSetup.ini\t2\twarning\tmisspelt-key\t\n" + f / "setup.exe" +
                                 "\tSetup.ini\t1\twarning\tno-ver\t\n");
    // The same findings as text, on stderr for build.
    RunResult text = RunShell("{ " + ShellQuote(CEPACK_PATH) + " build " + Q(f / "pkg") + " --stub " +
                              Q(f / "stub.exe") + " -o " + Q(f / "setup.exe") + " 2>&1 >/dev/null; }");
    EXPECT_EQ(Count(text.output, ini + ":2: warning: unknown key \"Nmae\""), 1u) << text.output;
    // An unknown format is a mistake in the command line and gives exit code 2, not the 1 of a
    // finding.
    EXPECT_EQ(Cepack("build " + Q(f / "pkg") + " -o x.exe --format xml").exitCode, 2);
}

// Text and names in the package's code page: converted from UTF-8 and
// UTF-16, refused where the code page lacks a character.
TEST(PackageChecks, TextAndNamesInTheCodePage) {
    // The literal is cut after \x9F and \x9C because the letters that follow, 'e' and 'b', are hex
    // digits and would be read as part of the escape.
    const std::string umlauts =
        "Gr\xC3\xB6\xC3\x9F"
        "e \xC3\x9C"
        "bersicht";  // UTF-8
    // Puts the byte order mark FF FE in front and a zero after each character, so 'N' becomes 4E
    // 00. This is right for ASCII text only.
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
        std::string says;    // in build's output ("" for no finding)
        // Looked for just where the build succeeds, so refused cases leave it empty.
        std::string stored;  // a piece of the stored Setup.ini
    } cases[] = {
        {"UTF-8",
         BytesOf(Replace(Replace(kGoodIni, "Name=Demo", "Name=" + umlauts), "ZDX=Demo.zdx",
                         "ZDX=Gr\xC3\xB6\xC3\x9F"
                         "e.zdx")),
         "",
         "Gr\xC3\xB6\xC3\x9F"
         "e.zdx",
         0, "",
         "Name=Gr\xF6\xDF"
         "e \xDC"
         "bersicht\r\nVer"},
        {"UTF-8 with a byte order mark", BytesOf("\xEF\xBB\xBF" + std::string(kGoodIni)), "", "Demo.zdx", 0,
         "", "[AppInfo]\r\nName=Demo"},
        {"UTF-16 LE", utf16(kGoodIni), "", "Demo.zdx", 0, "", "[AppInfo]\r\nName=Demo"},
        {"Polish in 1252",
         BytesOf(Replace(kGoodIni, "Name=Demo",
                         "Name=\xC5\x81\xC3\xB3"
                         "d\xC5\xBA")),
         "", "Demo.zdx", 1, "Setup.ini:2: error: U+0141 '\xC5\x81' cannot be written in code page 1252", ""},
        {"Polish in 1250",
         BytesOf(Replace(kGoodIni, "Name=Demo",
                         "Name=\xC5\x81\xC3\xB3"
                         "d\xC5\xBA")),
         "[Build]\r\nCodePage=1250\r\n", "Demo.zdx", 0, "",
         "Name=\xA3\xF3"
         "d\x9F\r\n"},
        {"a code page cepack cannot write", BytesOf(kGoodIni), "; settings\r\n[Build]\r\nCodePage=932\r\n",
         "Demo.zdx", 1,
         "cepack.ini:3: error: CodePage \"932\" is not a code page cepack writes (874 and 1250 to 1258)", ""},
        {"a file name the code page lacks", BytesOf(kGoodIni), "", "\xC5\x81.txt", 1,
         "\xC5\x81.txt: the name holds U+0141 '\xC5\x81', which code page 1252 cannot show", ""},
    };
    // Each case here writes branding, so without the cross-built setup program the whole test is
    // skipped, not single cases.
    if (!FileExists(kRealStub)) GTEST_SKIP() << "no cross-built setup.exe at " << kRealStub;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        WriteGoodPackage(f / "pkg");
        WriteBytes(f / "pkg/Setup.ini", c.ini);
        // Passes the case's own settings, so that the [Build] section with its CodePage reaches
        // the package as cepack.ini.
        WritePublisherBranding(f / "pkg", c.settings);
        // Moves the data file to another name with its content unchanged. The bytes have to be
        // read before the old file is unlinked.
        if (c.dataName != "Demo.zdx") {
            Bytes data;
            ReadBytes(f / "pkg/Demo.zdx", &data);
            unlink((f / "pkg/Demo.zdx").c_str());
            WriteBytes(f / ("pkg/" + c.dataName), data);
        }
        RunResult b =
            Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(kRealStub));
        EXPECT_EQ(b.exitCode, c.exitCode) << b.output;
        if (c.says.empty())
            EXPECT_EQ(b.output.find("warning"), std::string::npos) << b.output;
        else
            EXPECT_NE(b.output.find(c.says), std::string::npos) << b.output;
        // A refused build leaves no setup to look into.
        if (c.exitCode != 0) continue;
        Bytes exe;
        ReadBytes(f / "setup.exe", &exe);
        // The piece is searched for as raw bytes in the whole program, so this checks the
        // converted text as it is stored, not as some command prints it back.
        EXPECT_NE(std::string(exe.begin(), exe.end()).find(c.stored), std::string::npos);
        RunResult v = Cepack("verify " + Q(f / "setup.exe"));
        EXPECT_EQ(v.exitCode, 0) << v.output;
        EXPECT_NE(v.output.find("result: 0 problems, 0 warnings"), std::string::npos) << v.output;
    }
}

// verify meets setups packed by other means: Setup.ini left in UTF-8.
TEST(PackageChecks, VerifyTellsTextTheSetupWouldMisread) {
    // Build would convert such text itself, so each case packs a placeholder and overwrites it in
    // the finished setup.
    struct Case {
        const char* label;
        // Has to be as long as its placeholder, so that no size or offset in the setup changes.
        // The UTF-8 name takes 7 bytes, G r C3 B6 C3 9F e, like the seven X; the byte order mark
        // takes 3, like ";;;".
        std::string patch;  // replaces "XXXXXXX" (line 2) or ";;;" (line 1)
        int exitCode;
        const char* says;
    } cases[] = {
        {"UTF-8 without a mark",
         "Gr\xC3\xB6\xC3\x9F"
         "e",
         0, "warning: Setup.ini holds UTF-8 text"},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF", 1,
         "error: Setup.ini starts with a UTF-8 byte order mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        // The extra ";;;" is a comment line at the very start of the text, the one place where a
        // byte order mark counts as such.
        WriteGoodPackage(f / "pkg", ";;;\r\n" + Replace(kGoodIni, "Name=Demo", "Name=XXXXXXX"));
        WriteBytes(f / "stub.exe", SampleStub());
        ASSERT_EQ(
            Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(f / "stub.exe"))
                .exitCode,
            0);
        Bytes exe;
        ReadBytes(f / "setup.exe", &exe);
        std::string text(exe.begin(), exe.end());
        // The length of the patch tells which placeholder it is for: 3 means the comment line,
        // else the name.
        std::string from = c.patch.size() == 3 ? ";;;" : "XXXXXXX";
        // Three semicolons may also occur elsewhere in the program, so the search goes on into the
        // next line. The position found is still that of the first semicolon.
        size_t at = text.find(from + (from == ";;;" ? "\r\n[AppInfo]" : ""));
        // Without a match the copy below would write far outside the buffer, so the test has to
        // stop here.
        ASSERT_NE(at, std::string::npos);
        std::copy(c.patch.begin(), c.patch.end(), exe.begin() + at);
        // The bytes of the payload have changed, so its digest is renewed; otherwise verify would
        // have a digest mismatch to report besides the text.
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
    // Three spellings of one file. Comparing the paths as text would catch the first at most,
    // since the others hold ".." or "." on the way.
    for (const std::string& out : {f / "pkg/setup.exe", f / "pkg/sub/../setup.exe", f / "pkg/./setup.exe"}) {
        SCOPED_TRACE(out);
        RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(out) + " --stub " + Q(f / "stub.exe"));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("lies inside the package folder it is built from"), std::string::npos)
            << r.output;
        EXPECT_FALSE(FileExists(f / "pkg/setup.exe"));
    }
    // Left in place, the folder would be reported as not a regular file in the builds that follow.
    rmdir((f / "pkg/sub").c_str());
    // A file the setup never reads: a warning in build and verify.
    WriteBytes(f / "pkg/ReadMe.txt", BytesOf("notes"));
    // An unread entry is a warning, so the build still ends with 0 and writes the setup that
    // verify reads next.
    RunResult b =
        Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(f / "stub.exe"));
    EXPECT_EQ(b.exitCode, 0) << b.output;
    RunResult v = Cepack("verify " + Q(f / "setup.exe"));
    for (const RunResult* r : {&b, &v})
        EXPECT_NE(r->output.find("warning: entry \"ReadMe.txt\" is never read by the setup"),
                  std::string::npos)
            << r->output;
}

// CAB files: real cabinets made with gcab (compressed and not), with a CE
// setup header the test writes into them, and cabinets that are not.
TEST(CabChecks, RealCabinetsAcceptedBrokenAndMismatchedOnesRejected) {
    if (RunShell("command -v gcab").exitCode != 0) GTEST_SKIP() << "gcab missing";
    ScratchFolder work;
    // Makes one cabinet and returns its bytes. The name also names the source folder, so each call
    // needs one of its own. Without a header the processor is not used, as in the "bare" case.
    auto gcab = [&](const std::string& name, uint32_t processor, bool header, bool compress) {
        std::string dir = work / ("src-" + name);
        mkdir(dir.c_str(), 0755);
        WriteBytes(dir + "/App.exe", PseudoRandomBytes(5000, 3));
        std::string files = Q(dir + "/App.exe");
        if (header) {
            // The setup header is an ordinary member of the cabinet, here put before the program
            // file.
            WriteBytes(dir + "/APPLIC~1.000", CeSetupHeader(processor, 180));
            files = Q(dir + "/APPLIC~1.000") + " " + files;
        }
        std::string out = work / name;
        // With -n the members are stored without their folders, so the header keeps its bare name;
        // -z turns on MSZIP compression.
        RunResult r = RunShell("gcab -c -n " + std::string(compress ? "-z " : "") + Q(out) + " " + files);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        Bytes cab;
        ReadBytes(out, &cab);
        return cab;
    };
    // Made before the table because the truncated cabinet is cut from it.
    Bytes arm = gcab("arm", kProcessorArm, true, true);
    Bytes cut = arm;
    // The header at the front stays whole and still gives the full size, which no longer agrees
    // with the bytes present.
    cut.resize(cut.size() / 2);
    // Starts with the ZIP signature and is filled with zeros to 200 bytes, so it is told by its
    // first bytes and not for being too short.
    Bytes zip = BytesOf("PK\x03\x04");
    zip.resize(200, 0);
    // The name Demo.arm.CAB stays the same while the content varies, so the processor in the
    // header is measured against the "arm" in the name. Processor 0 passes as any processor; a
    // known but different one and an unknown one are both errors, while a missing header is only a
    // warning.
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
         "Demo.arm.CAB: error: its Windows CE setup header declares processor 4000 (mips), but the name says "
         "arm"},
        {"gcab, an unknown processor", gcab("odd", 12345, true, true), 1,
         "Demo.arm.CAB: error: its Windows CE setup header declares processor 12345, which is none of mips, "
         "sh3 and arm"},
        {"gcab, no CE header", gcab("bare", 0, false, true), 0,
         "Demo.arm.CAB: warning: a cabinet without a Windows CE setup header"},
        {"cut in half", cut, 1, "Demo.arm.CAB: error: its cabinet header gives"},
        {"empty", Bytes(), 1, "Demo.arm.CAB: error: empty: not a cabinet"},
        {"a ZIP archive renamed", zip, 1,
         "Demo.arm.CAB: error: not a cabinet (no \"MSCF\" signature; it is a ZIP archive)"},
        {"a cabinet of no files", SampleCabinet({}), 1, "Demo.arm.CAB: error: a cabinet that holds no files"},
    };
    // Machine 4 needs the arm cabinet alone, so the other two names are taken out of the list;
    // otherwise Setup.ini would name files that the cases remove.
    std::string ini = Replace(Replace(kGoodIni, "Machine=1", "Machine=4"), "Demo.mips.CAB,Demo.sh3.CAB,", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        WriteGoodPackage(f / "pkg", ini);
        // The good package comes with all three cabinets. The two that Setup.ini no longer lists
        // have to go, or they would add findings of their own.
        unlink((f / "pkg/Demo.mips.CAB").c_str());
        unlink((f / "pkg/Demo.sh3.CAB").c_str());
        WriteBytes(f / "pkg/Demo.arm.CAB", c.cab);
        // The forced build is what lets verify see the broken cabinets, which the plain build
        // refuses.
        Checked r = BuildForceVerify(f);
        EXPECT_EQ(r.build.exitCode, c.exitCode) << r.build.output;
        EXPECT_EQ(r.verify.exitCode, c.exitCode) << r.verify.output;
        if (c.says.empty()) {
            // For a sound cabinet the closing line must show no finding at all, so an unexpected
            // warning fails the case even though the exit code would stay 0.
            EXPECT_NE(r.verify.output.find("result: 0 problems, 0 warnings"), std::string::npos)
                << r.verify.output;
        } else {
            // The expected text begins with the bare file name, so it matches both the path that
            // build prints and the entry name that verify prints.
            EXPECT_NE(r.build.output.find(c.says), std::string::npos) << r.build.output;
            EXPECT_NE(r.verify.output.find(c.says), std::string::npos) << r.verify.output;
        }
    }
}

}  // namespace
