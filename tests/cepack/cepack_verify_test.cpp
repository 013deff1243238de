// cepack verify: one failing package per finding, the summary of a sound
// one, signed setups, and the Windows build of the tool.
#include <gtest/gtest.h>

#include <functional>

#include "cepack_test_support.h"

namespace {

// Paths and the build macros' folders go into command lines that a shell parses, so each one
// passes through here first; an unquoted blank or backslash would split or change the argument.
std::string Q(const std::string& s) { return ShellQuote(s); }

// Replaces the first occurrence of `from` only and leaves later ones as they are. Text that does
// not occur gives the INI back unchanged, with no failure here, so `from` must match kGoodIni
// exactly or a case quietly runs on the sound INI. An empty `to` deletes the text, as the row
// without a ZDX line does.
std::string WithLine(std::string ini, const std::string& from, const std::string& to) {
    size_t at = ini.find(from);
    if (at != std::string::npos) ini.replace(at, from.size(), to);
    return ini;
}

// Builds the package in `f/pkg` (with --force, so that packages with
// problems still give a setup) and verifies it.
RunResult BuildAndVerify(const ScratchFolder& f, const std::function<void(Bytes*)>& patch = nullptr) {
    // The tests that go through this helper get a sample stub, so they need no cross-built
    // setup.exe.
    WriteBytes(f / "stub.exe", SampleStub());
    RunResult b = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " +
                         Q(f / "stub.exe") + " --force");
    // A failed build hands back its own result in place of verify's. Callers print r.output with
    // each check, so the build's message shows up there.
    if (b.exitCode != 0) return b;
    // Patching comes after the build: the setup is already complete with its digest, and the
    // change is damage done to a finished file. A null patch leaves the built file untouched.
    if (patch) {
        Bytes exe;
        ReadBytes(f / "setup.exe", &exe);
        patch(&exe);
        WriteBytes(f / "setup.exe", exe);
    }
    return Cepack("verify " + Q(f / "setup.exe"));
}

TEST(CepackVerify, SoundPackageHasASummaryAndNoFindings) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    RunResult r = BuildAndVerify(f);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The six records are Setup.ini, Setup.bmp, Demo.zdx and the mips, sh3 and arm CABs. The
    // digest is not among them; the damaged directory case below counts seven with it.
    for (const char* says : {"package: Demo, version 1.0, for Pocket PC (Machine 1)", "entries: 6 records",
                             "% of decoded", "result: 0 problems, 0 warnings"})
        EXPECT_NE(r.output.find(says), std::string::npos) << says << "\n" << r.output;
}

TEST(CepackVerify, ReportsEachFinding) {
    const std::string good = kGoodIni;
    using Patch = std::function<void(Bytes*)>;
    // Gives a patch that renames a record in the built setup, for names that the package folder
    // could not supply. The lambda copies the two pointers, not the text, so both names must
    // outlive the patch; string literals do.
    auto renameRecord = [](const char* from, const char* to) {
        return Patch([=](Bytes* e) {
            // The record is looked up by its old name, so this has to come before the name field
            // is overwritten.
            size_t at = RecordOffset(*e, from);
            // The name field is the 32 bytes from offset 4 of the record. Clearing it first
            // removes the rest of a longer old name and supplies the NUL after the new one, so
            // `to` must stay under 32 characters; "..\Demo.zdx" takes 11.
            memset(&(*e)[at + 4], 0, 32);
            memcpy(&(*e)[at + 4], to, strlen(to));
        });
    };
    // One row per finding. To add one, start from the sound package and change a single thing
    // through ini, removed or patch, so that the expected text can be traced to that change.
    struct Case {
        const char* label;
        std::string ini;                   // Setup.ini written ("" for none)
        // Deleted from the package folder before the build, so the setup is made without them and
        // its digest agrees with what is left.
        std::vector<std::string> removed;  // files taken out of the sound package
        // Offsets are relative to a record or its block. A block begins with its stated length,
        // low byte first: taking 1 from byte 0 turns 100 into 99, and setting byte 2 to 0x01
        // states at least 65,536 bytes, more than the stream can supply. In a record the size
        // comes before the name at offset 4.
        Patch patch;                       // bytes changed in the built setup
        // 1 where the finding is a problem. Rows such as a cut Name, a missing Setup.bmp or an
        // unlisted CAB expect 0, because verify reports them and still succeeds.
        int exitCode;
        // Looked for anywhere in the output, so a row may quote just the part that sets its
        // finding apart, and other findings may stand beside it.
        std::string says;
    } cases[] = {
        {"directory past the start of the file",
         good,
         {},
         [](Bytes* e) { (*e)[e->size() - 2] = 0x40; },
         1,
         "does not fit inside the file"},
        {"record whose block lies outside",
         good,
         {},
         [](Bytes* e) { (*e)[RecordOffset(*e, "Demo.arm.CAB") + 3] = 0x20; },
         1,
         "would start before the file"},
        {"name without a NUL",
         good,
         {},
         [](Bytes* e) { memset(&(*e)[RecordOffset(*e, "Demo.zdx") + 4], 'z', 32); },
         1,
         "holds no NUL"},
        {"name that is not plain",
         good,
         {},
         renameRecord("Demo.zdx", "..\\Demo.zdx"),
         1,
         "not a plain file name"},
        {"names equal ignoring case",
         good,
         {},
         renameRecord("Demo.sh3.CAB", "demo.ARM.cab"),
         1,
         "differ only in case"},
        {"stream that runs past its block",
         good,
         {},
         [](Bytes* e) { (*e)[BlockOffset(*e, RecordOffset(*e, "Demo.mips.CAB")) + 2] = 0x01; },
         1,
         "Demo.mips.CAB: error: LZHUF stream runs past its block"},
        {"stream shorter than it states",
         good,
         {},
         [](Bytes* e) { (*e)[BlockOffset(*e, RecordOffset(*e, "Demo.zdx"))] -= 1; },
         1,
         "Demo.zdx: error: LZHUF stream decodes to 100 bytes, not its stated 99"},
        {"a byte flipped inside a block",
         good,
         {},
         [](Bytes* e) { (*e)[BlockOffset(*e, RecordOffset(*e, "Demo.sh3.CAB")) + 9] ^= 0x20; },
         1,
         "(Demo.sh3.CAB): damaged in transit: download or copy it again"},
        {"a record's size changed",
         good,
         {},
         [](Bytes* e) { (*e)[RecordOffset(*e, "Setup.bmp")] ^= 1; },
         1,
         "the payload directory (7 records with the digest): damaged in transit"},
        {"no Setup.ini", "", {}, nullptr, 1, "no Setup.ini entry"},
        {"Setup.ini not plain text",
         std::string("\x10\x00\x00\x00\x9c\x42", 6),
         {},
         nullptr,
         1,
         "not plain INI text"},
        {"no [AppInfo]", WithLine(good, "[AppInfo]", "[Info]"), {}, nullptr, 1, "no [AppInfo] section"},
        {"Name cut",
         WithLine(good, "Name=Demo", "Name=" + std::string(60, 'N') + "TAIL"),
         {},
         nullptr,
         0,
         "Name is 64 characters; the setup keeps 63: \"" + std::string(60, 'N') + "TAI\""},
        {"Ver cut",
         WithLine(good, "Ver=1.0", "Ver=1.0.0.0-beta-long"),
         {},
         nullptr,
         0,
         "Ver is 17 characters; the setup keeps 15: \"1.0.0.0-beta-lo\""},
        {"ZDX too long",
         WithLine(good, "ZDX=Demo.zdx", "ZDX=" + std::string(60, 'z')),
         {},
         nullptr,
         1,
         "ZDX is 60 characters, more than the setup's 59: the setup refuses it and pushes no data file"},
        {"CAB too long",
         WithLine(good, "CAB=Demo", "CAB=" + std::string(70, 'c')),
         {},
         nullptr,
         1,
         "CAB is 70 characters, more than the setup's 63: the setup refuses it and stages nothing"},
        {"ZDX naming the digest",
         WithLine(good, "ZDX=Demo.zdx", "ZDX=~PAYLOAD.crc"),
         {},
         nullptr,
         1,
         "is the name of the payload digest"},
        {"CAB of the run folder's form",
         WithLine(good, "CAB=Demo", "CAB=~cs1A2f"),
         {},
         nullptr,
         1,
         "CAB \"~cs1A2f\" has the form of the setup's own run folders"},
        {"Machine outside the table",
         WithLine(good, "Machine=1", "Machine=7"),
         {},
         nullptr,
         1,
         "Machine 7 is outside the device kind table"},
        {"Machine not a number",
         WithLine(good, "Machine=1", "Machine=one"),
         {},
         nullptr,
         1,
         "not a plain number; the setup reads it as 0"},
        {"ZDX a device name",
         WithLine(good, "ZDX=Demo.zdx", "ZDX=COM1"),
         {},
         nullptr,
         1,
         "ZDX \"COM1\" is not a plain file name"},
        {"ZDX a wildcard",
         WithLine(good, "ZDX=Demo.zdx", "ZDX=a*b?"),
         {},
         nullptr,
         1,
         "ZDX \"a*b?\" is not a plain file name"},
        {"CAB a device name",
         WithLine(good, "CAB=Demo", "CAB=lpt1"),
         {},
         nullptr,
         1,
         "CAB \"lpt1\" is not a plain file name"},
        {"CAB ending in a dot",
         WithLine(good, "CAB=Demo", "CAB=Demo."),
         {},
         nullptr,
         1,
         "CAB \"Demo.\" is not a plain file name"},
        {"no data file entry",
         good,
         {"Demo.zdx"},
         nullptr,
         1,
         "no entry \"Demo.zdx\" for the device data file"},
        {"data file defaults to the Name",
         WithLine(good, "ZDX=Demo.zdx\r\n", ""),
         {},
         nullptr,
         1,
         "no entry \"Demo\" for the device data file named by ZDX (by default the Name)"},
        {"no Setup.bmp", good, {"Setup.bmp"}, nullptr, 0, "warning: no Setup.bmp"},
        {"Setup.bmp unreadable", good, {}, [](Bytes*) {}, 0, ""},  // replaced below with a damaged bitmap
        {"CAB of the device kind missing",
         good,
         {"Demo.sh3.CAB"},
         nullptr,
         1,
         "no entry \"Demo.sh3.CAB\" for device kind Pocket PC"},
        {"no [CEAppManager]",
         WithLine(good, "[CEAppManager]", "[Other]"),
         {},
         nullptr,
         1,
         "no [CEAppManager] section"},
        {"Component names no section",
         WithLine(good, "Component=DemoApp", "Component=Missing"),
         {},
         nullptr,
         1,
         "Component \"Missing\" names no section"},
        {"no CabFiles",
         WithLine(good, "CabFiles=", "Files="),
         {},
         nullptr,
         1,
         "[DemoApp] has no CabFiles list"},
        {"CabFiles lists a CAB that is not staged",
         WithLine(good, "Demo.arm.CAB\r\n", "Demo.arm.CAB,Demo.x86.CAB\r\n"),
         {},
         nullptr,
         1,
         "lists \"Demo.x86.CAB\", which the setup does not stage"},
        {"a staged CAB not in CabFiles",
         WithLine(good, ",Demo.arm.CAB", ""),
         {},
         nullptr,
         0,
         "warning: \"Demo.arm.CAB\" is staged but not listed"},
    };
    // Each row works in a scratch folder of its own, so files removed or bytes patched for one
    // cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        // The whole sound package is written first and then reduced. The deletions below depend on
        // this order, since writing it later would bring the files back.
        WriteGoodPackage(f / "pkg", c.ini);
        // An empty ini means that the entry is absent, not that it is an empty file, so whatever
        // was written for it is deleted.
        if (c.ini.empty()) unlink((f / "pkg/Setup.ini").c_str());
        for (const std::string& name : c.removed) unlink((f / ("pkg/" + name)).c_str());
        // A copy, because the damaged bitmap row sets its text below. Its table entry is empty,
        // and an empty string is found in any output, so without the replacement that check would
        // prove nothing.
        std::string says = c.says;
        // Two rows need special file contents and are picked by their label. Rewording either
        // label without the comparison here would drop its setup step.
        if (std::string(c.label) == "Setup.bmp unreadable") {
            Bytes bmp = SampleBitmap();
            bmp.resize(bmp.size() - 10);  // the last rows are missing
            WriteBytes(f / "pkg/Setup.bmp", bmp);
            says = "warning: Setup.bmp cannot be shown (its pixel rows run past the end of the file)";
        }
        // Long runs end in a match, which then carries the decoder past a
        // stated length made one shorter.
        if (std::string(c.label) == "stream shorter than it states")
            WriteBytes(f / "pkg/Demo.zdx", Bytes(100, 'a'));
        RunResult r = BuildAndVerify(f, c.patch);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        // The exit code is 1 for many different findings, so the text is what ties the row to its
        // own.
        EXPECT_NE(r.output.find(says), std::string::npos) << r.output;
    }
}

// Checks the table from device kind to processor suffixes by building a package with just the CABs
// of that kind. Suffix and count both matter: kind 4 takes arm alone, while kind 6 takes four,
// among them e100, which the sound package lacks.
TEST(CepackVerify, DeviceKindChoosesTheCabFiles) {
    struct Case {
        int machine;
        std::vector<std::string> cabs;
        const char* kind;
    } cases[] = {
        {0, {"mips", "sh3"}, "PalmSize PC"},
        {4, {"arm"}, "iPaq"},
        {6, {"mips", "sh3", "arm", "e100"}, "E10X/PocketPC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        std::string list;
        // Joins the names with commas and puts none before the first: kind 0 gives
        // "Demo.mips.CAB,Demo.sh3.CAB".
        for (const std::string& s : c.cabs) list += (list.empty() ? "" : ",") + ("Demo." + s + ".CAB");
        std::string ini = WithLine(kGoodIni, "Machine=1", "Machine=" + std::to_string(c.machine));
        // CabFiles has to name the same CABs as the kind stages. With the old list left in place,
        // kind 4 would list mips and sh3, which it does not stage, and verify would report a
        // problem.
        ini = WithLine(ini, "Demo.mips.CAB,Demo.sh3.CAB,Demo.arm.CAB", list);
        ScratchFolder f;
        mkdir((f / "pkg").c_str(), 0755);
        WriteGoodPackage(f / "pkg", ini);
        // The CABs of the sound package go first, so that only those of the row are in the folder;
        // kind 4 would otherwise still have its mips and sh3 files.
        for (const char* s : {"mips", "sh3", "arm"})
            unlink((f / ("pkg/Demo." + std::string(s) + ".CAB")).c_str());
        for (const std::string& s : c.cabs) WriteBytes(f / ("pkg/Demo." + s + ".CAB"), SampleCeCabinet(s));
        RunResult r = BuildAndVerify(f);
        // Success shows that the kind asks for no CAB beyond the row's, since a missing one is a
        // problem with exit code 1.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(std::string("for ") + c.kind), std::string::npos) << r.output;
    }
}

// A real setup program, signed with a certificate made for the test: the
// signer appends its table after the payload, and both the signature and the
// payload stay readable.
TEST(CepackVerify, SignedSetupStaysReadable) {
    // Signing needs a real PE file, so this test uses the cross-built setup program where the
    // others use the sample stub. Without it, or without the signing tools, the test is skipped
    // and does not fail.
    const std::string stub = std::string(CESETUP_WIN32_DIR) + "/setup.exe";
    if (!FileExists(stub)) GTEST_SKIP() << "no cross-built setup.exe at " << stub;
    if (RunShell("command -v osslsigncode && command -v openssl").exitCode != 0)
        GTEST_SKIP() << "osslsigncode or openssl missing";
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    // No --force here: the package is sound and has to build without it.
    RunResult b = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(stub));
    ASSERT_EQ(b.exitCode, 0) << b.output;
    // Makes a self-signed certificate, valid for two days. -nodes leaves the key without a
    // passphrase, so that the signing step does not stop to ask for one. The doubled backslash
    // reaches the shell as one and keeps the blank inside the subject.
    RunResult key = RunShell(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Test\\ Publisher"
        " -keyout " +
        Q(f / "key.pem") + " -out " + Q(f / "cert.pem"));
    ASSERT_EQ(key.exitCode, 0) << key.output;
    RunResult sign = RunShell("osslsigncode sign -certs " + Q(f / "cert.pem") + " -key " + Q(f / "key.pem") +
                              " -n Demo -in " + Q(f / "setup.exe") + " -out " + Q(f / "signed.exe"));
    // The later steps read signed.exe, so a failed signing ends the test here.
    ASSERT_EQ(sign.exitCode, 0) << sign.output;
    Bytes unsignedExe, signedExe;
    ReadBytes(f / "setup.exe", &unsignedExe);
    ReadBytes(f / "signed.exe", &signedExe);
    // Makes sure that the signer really added bytes, so that the payload no longer ends the file.
    // Otherwise the checks below would only repeat those of an unsigned setup.
    ASSERT_GT(signedExe.size(), unsignedExe.size());

    // The certificate signed itself, so it is also given as the authority to which the chain must
    // lead.
    RunResult check =
        RunShell("osslsigncode verify -CAfile " + Q(f / "cert.pem") + " -in " + Q(f / "signed.exe"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    RunResult v = Cepack("verify " + Q(f / "signed.exe"));
    EXPECT_EQ(v.exitCode, 0) << v.output;
    EXPECT_NE(v.output.find("signed: a certificate table of"), std::string::npos) << v.output;
    // Goes further than verify: one entry is taken out of the signed file and compared with the
    // CAB that went in, byte for byte.
    RunResult x = Cepack("extract " + Q(f / "signed.exe") + " -C " + Q(f / "out") + " Demo.arm.CAB");
    EXPECT_EQ(x.exitCode, 0) << x.output;
    Bytes a, c;
    ReadBytes(f / "pkg/Demo.arm.CAB", &a);
    ReadBytes(f / "out/Demo.arm.CAB", &c);
    EXPECT_EQ(a, c);
}

// The Windows build of the tool, under Wine: one package built and verified.
TEST(CepackWindows, BuildsAndVerifiesUnderWine) {
    const std::string dir = CESETUP_WIN32_DIR;
    // Both programs are needed: cepack.exe is run, and setup.exe is the stub that the native build
    // below is given for the comparison.
    if (!FileExists(dir + "/cepack.exe") || !FileExists(dir + "/setup.exe"))
        GTEST_SKIP() << "no cross-built cepack.exe and setup.exe in " << dir;
    if (RunShell("command -v wine").exitCode != 0) GTEST_SKIP() << "wine missing";
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    // A prefix of the test's own in the build folder, never the user's ~/.wine.
    const std::string wine = "WINEPREFIX=" + Q(CEPACK_WINE_PREFIX) +
                             " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine " +
                             Q(dir + "/cepack.exe") + " ";
    // The output may not lie in the package folder, by any spelling Windows
    // takes for it, also when no earlier output is there.
    for (const char* out : {"PKG\\setup.exe", ".\\Pkg\\..\\pKg\\setup.exe"}) {
        // The first spelling differs from pkg only in case. The second enters the folder, leaves
        // it by ".." and enters it again, so a plain comparison of path text would miss it.
        SCOPED_TRACE(out);
        // Changing to the scratch folder lets the paths stay relative, and standard input from
        // /dev/null keeps the program from waiting for a key.
        RunResult inside =
            RunShell("cd " + Q(f.path) + " && " + wine + "build pkg -o " + Q(out) + " </dev/null");
        EXPECT_EQ(inside.exitCode, 1) << inside.output;
        EXPECT_NE(inside.output.find("lies inside the package folder it is built from"), std::string::npos)
            << inside.output;
    }
    // The six files of the sound package and nothing more: the refused builds left no setup.exe or
    // partial file behind.
    EXPECT_EQ(ListFolder(f / "pkg").size(), 6u);
    RunResult b = RunShell("cd " + Q(f.path) + " && " + wine + "build pkg -o setup.exe </dev/null");
    ASSERT_EQ(b.exitCode, 0) << b.output;
    RunResult v = RunShell("cd " + Q(f.path) + " && " + wine + "verify setup.exe </dev/null");
    EXPECT_EQ(v.exitCode, 0) << v.output;
    EXPECT_NE(v.output.find("result: 0 problems"), std::string::npos) << v.output;
    // Byte for byte what the native tool makes from the same stub, under the
    // same name (the version information names the file).
    mkdir((f / "native").c_str(), 0755);
    // Built from the same folder as under Wine, but into a folder of its own, so that the two
    // outputs can share a name without one replacing the other.
    RunResult n = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "native/setup.exe") + " --stub " +
                         Q(dir + "/setup.exe"));
    ASSERT_EQ(n.exitCode, 0) << n.output;
    Bytes w, m;
    ReadBytes(f / "setup.exe", &w);
    ReadBytes(f / "native/setup.exe", &m);
    EXPECT_EQ(w, m);
}

}  // namespace
