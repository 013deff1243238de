// --set Section.Key=Value: how a value from the command line is written into
// the package's INI text, where its findings go, and that a build carries it
// into the payload and the version information.
#include <gtest/gtest.h>

#include "cepack_test_support.h"
#include "image/branding.h"
#include "image/pe_resources.h"
#include "checks/findings.h"
#include "package/overrides.h"

namespace {

using cepack::ApplyOverrides;
using cepack::Finding;
using cepack::OverriddenText;
using cepack::Override;
using cepack::ParseOverride;
using cepack::Severity;

// Each word gets its element in the list before it is parsed, so a refused word fails the test but
// still leaves an entry behind. The list keeps the order of the words, which matters where two of
// them set the same key. The pointer into the list is used just for that call, because the next
// emplace_back may move the elements.
std::vector<Override> Parsed(const std::vector<std::string>& words) {
    std::vector<Override> list;
    for (const std::string& w : words) {
        std::string problem;
        EXPECT_TRUE(ParseOverride(w, &list.emplace_back(), &problem)) << w << ": " << problem;
    }
    return list;
}

// The first '=' ends the name, so "appinfo.Name=A=B" has the value "A=B"; the last '.' before it
// parts section from key, so "My.App.CabFiles" is key CabFiles in "My.App". "AppInfo=2.1" is
// refused because its one dot lies in the value.
TEST(Overrides, WordsNameASectionAKeyAndAFile) {
    struct Case {
        const char* word;
        bool ok;
        const char *file, *section, *key, *value;
    };
    // The section picks the file whatever its letter case: Publisher and build go to cepack.ini,
    // the other accepted ones to Setup.ini. An empty value is accepted. Refused are an empty
    // section or key, and characters that would change how the INI line reads: a bracket, a
    // leading ';' or space, or a line break that would start a section of its own.
    const Case cases[] = {
        {"AppInfo.Ver=2.1", true, "Setup.ini", "AppInfo", "Ver", "2.1"},
        {"appinfo.Name=A=B", true, "Setup.ini", "appinfo", "Name", "A=B"},
        {"My.App.CabFiles=x.CAB", true, "Setup.ini", "My.App", "CabFiles", "x.CAB"},
        {"Publisher.Web=", true, "cepack.ini", "Publisher", "Web", ""},
        {"build.CodePage=1250", true, "cepack.ini", "build", "CodePage", "1250"},
        {"AppInfo=2.1", false, "", "", "", ""},
        {"AppInfo.Ver", false, "", "", "", ""},
        {".Ver=1", false, "", "", "", ""},
        {"AppInfo.=1", false, "", "", "", ""},
        {"[AppInfo].Ver=1", false, "", "", "", ""},
        {"AppInfo.;Ver=1", false, "", "", "", ""},
        {"AppInfo. Ver=1", false, "", "", "", ""},
        {"AppInfo.Ver=1\n[Other]", false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Override o;
        std::string problem;
        // An ASSERT leaves the whole test, so a wrong verdict on one word also ends the checks of
        // the words after it.
        ASSERT_EQ(ParseOverride(c.word, &o, &problem), c.ok) << problem;
        if (!c.ok) {
            // A refused word leaves nothing worth comparing in the Override; its message has to
            // mention the option, and the four empty strings of the case go unused.
            EXPECT_NE(problem.find("--set"), std::string::npos) << problem;
            continue;
        }
        EXPECT_EQ(o.file, c.file);
        EXPECT_EQ(o.section, c.section);
        EXPECT_EQ(o.key, c.key);
        EXPECT_EQ(o.value, c.value);
        // The word is kept as typed, since findings print this text in place of a file name and
        // line.
        EXPECT_EQ(o.option, std::string("--set ") + c.word);
    }
}

TEST(Overrides, WrittenWhereTheSetupReadsThem) {
    struct Case {
        const char* label;
        std::vector<std::string> words;
        std::string text, expected;
    };
    // In the first case "VER = 1.0" becomes "VER=2.5": the key's spelling and the CRLF stay, the
    // blanks around '=' go. New lines copy the text's own line break, and an empty text gets CRLF.
    // In the case of two values the line has the first word's spelling, Ver, and the second word's
    // value, 3. The last literal is split because "\xDFe" would be read as one hex escape.
    const Case cases[] = {
        {"a key replaced in place, its spelling and line end kept",
         {"AppInfo.Ver=2.5"},
         "[AppInfo]\r\nName=A\r\nVER = 1.0\r\nZDX=a.zdx\r\n",
         "[AppInfo]\r\nName=A\r\nVER=2.5\r\nZDX=a.zdx\r\n"},
        {"only the first key of a name, as the setup reads only that",
         {"AppInfo.Ver=2"},
         "[AppInfo]\nVer=1\nVer=0\n",
         "[AppInfo]\nVer=2\nVer=0\n"},
        {"only the first section of a name",
         {"AppInfo.Ver=2"},
         "[AppInfo]\nName=A\n[AppInfo]\nVer=1\n",
         "[AppInfo]\nVer=2\nName=A\n[AppInfo]\nVer=1\n"},
        {"a missing key added after its section's header, in the text's line breaks",
         {"AppInfo.Machine=4"},
         "[AppInfo]\nName=A\n",
         "[AppInfo]\nMachine=4\nName=A\n"},
        {"a missing section added at the end of a text without a last line break",
         {"Extra.Key=v"},
         "[AppInfo]\r\nName=A",
         "[AppInfo]\r\nName=A\r\n[Extra]\r\nKey=v\r\n"},
        {"an empty text", {"AppInfo.Ver=3"}, "", "[AppInfo]\r\nVer=3\r\n"},
        {"a later value for the same key wins",
         {"AppInfo.Ver=2", "AppInfo.ver=3"},
         "[AppInfo]\n",
         "[AppInfo]\nVer=3\n"},
        {"cepack.ini's sections are left to cepack.ini",
         {"Publisher.Name=X"},
         "[AppInfo]\nName=A\n",
         "[AppInfo]\nName=A\n"},
        {"a UTF-8 value in the package's code page",
         {"AppInfo.Name=Größe"},
         "[AppInfo]\n",
         "[AppInfo]\nName=Gr\xF6\xDF"
         "e\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The overrides are state shared by the process: ApplyOverrides takes no list and reads
        // the one set here, which stays in force until the next call replaces it.
        cepack::SetBuildOverrides(Parsed(c.words));
        OverriddenText out;
        Finding refusal;
        ASSERT_TRUE(ApplyOverrides(c.text, "Setup.ini", 1252, &out, &refusal)) << refusal.message;
        EXPECT_EQ(out.text, c.expected);
    }
    // Code page 1252 has ó but neither Ł nor ź, and the refusal names the first character that
    // fails. The option stands where the path would, so "pkg" does not show up in the text.
    cepack::SetBuildOverrides(Parsed({"AppInfo.Name=Łódź"}));
    OverriddenText out;
    Finding refusal;
    EXPECT_FALSE(ApplyOverrides("[AppInfo]\n", "Setup.ini", 1252, &out, &refusal));
    EXPECT_EQ(cepack::FindingText(cepack::FindingsOutput{"pkg"}, refusal),
              "--set AppInfo.Name=Łódź: error: U+0141 'Ł' cannot be written in code page 1252");
    // Empties the shared list, so that tests run later in the same process start without
    // overrides.
    cepack::SetBuildOverrides({});
}

// The findings on an override's line name the option; the others keep the
// file's own line numbers although lines were added above them.
TEST(Overrides, FindingsOnTheirLinesNameTheOption) {
    cepack::SetBuildOverrides(Parsed({"AppInfo.Machine=9", "AppInfo.Ver=2"}));
    OverriddenText out;
    Finding refusal;
    ASSERT_TRUE(ApplyOverrides("[AppInfo]\nName=A\nVer=1\nZDX=a.zdx\n", "Setup.ini", 1252, &out, &refusal));
    // The line numbers in the findings below count lines of exactly this text, so the test stops
    // here if it differs.
    ASSERT_EQ(out.text, "[AppInfo]\nMachine=9\nName=A\nVer=2\nZDX=a.zdx\n");
    auto on = [](const char* file, uint32_t line, const char* message) {
        return Finding{file, line, Severity::Warning, "x", message, ""};
    };
    std::vector<Finding> findings = {on("Setup.ini", 2, "on Machine"), on("setup.ini", 3, "on Name"),
                                     on("Setup.ini", 4, "on Ver"),     on("Setup.ini", 5, "on ZDX"),
                                     on("", 0, "of the folder"),       on("cepack.ini", 2, "another file")};
    cepack::AttributeOverrideFindings(out, "Setup.ini", &findings);
    const cepack::FindingsOutput output{"pkg"};
    std::vector<std::string> printed;
    for (const Finding& f : findings) printed.push_back(cepack::FindingText(output, f));
    const std::vector<std::string> expected = {
        "--set AppInfo.Machine=9: warning: on Machine",
        "pkg/setup.ini:2: warning: on Name",  // line 2 of the file
        "--set AppInfo.Ver=2: warning: on Ver",
        "pkg/Setup.ini:4: warning: on ZDX",
        "pkg: warning: of the folder",
        "pkg/cepack.ini:2: warning: another file",
    };
    EXPECT_EQ(printed, expected);
    cepack::SetBuildOverrides({});
}

// Through the built program: the payload's Setup.ini and the version
// information carry the value, and the checks judge it as a line of the file.
TEST(Overrides, BuildCarriesTheValuesAndChecksThem) {
    const std::string dir = testing::TempDir() + "overrides_build";
    // Clears what an earlier run left, so that the check for a missing b.exe further down speaks
    // of this run.
    RunShell("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir));
    WriteGoodPackage(dir + "/pkg");
    const std::string stub = std::string(CESETUP_WIN32_DIR) + "/setup.exe";
    // Without the cross-built setup program the test goes on with a sample stub, but drops the
    // Publisher value and the look at the version resource.
    const bool realStub = FileExists(stub);
    if (!realStub) WriteBytes(dir + "/stub.exe", SampleStub());
    const std::string common =
        ShellQuote(dir + "/pkg") + " --stub " + ShellQuote(realStub ? stub : dir + "/stub.exe");

    // A publisher's value is branding, which only a real setup program carries.
    RunResult r =
        Cepack("build " + common + " -o " + ShellQuote(dir + "/a.exe") + " --set AppInfo.Ver=7.3.1" +
               (realStub ? " --set 'Publisher.Name=CI Build Ltd'" : ""));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = Cepack("list --settings " + ShellQuote(dir + "/a.exe"));
    // The line breaks on both sides make this a match of the whole line; "Ver=7.3.10" would not
    // pass.
    EXPECT_NE(r.output.find("\nVer=7.3.1\n"), std::string::npos) << r.output;
    if (realStub) {
        Bytes exe;
        ASSERT_TRUE(ReadBytes(dir + "/a.exe", &exe));
        std::vector<cepack::Resource> resources;
        // ReadPeResources returns its error as text, so an empty string means success.
        ASSERT_EQ(cepack::ReadPeResources(exe, &resources), "");
        const cepack::Resource* version = cepack::FindResource(resources, cepack::kRtVersion, 1);
        ASSERT_NE(version, nullptr);
        // Version resources hold UTF-16 LE text, so each ASCII character is followed by a zero
        // byte: "7" is 37 00. The zero is added as a char, because a "\0" literal would count as
        // an empty string and add nothing.
        std::string utf16;
        for (char c : std::string("7.3.1")) utf16 += std::string(1, c) + '\0';
        std::string company;
        for (char c : std::string("CI Build Ltd")) company += std::string(1, c) + '\0';
        const std::string data(version->data.begin(), version->data.end());
        EXPECT_NE(data.find(utf16), std::string::npos);
        EXPECT_NE(data.find(company), std::string::npos);
    }

    // The same checks as a line of the file, the finding naming the option.
    r = Cepack("build " + common + " -o " + ShellQuote(dir + "/b.exe") + " --set AppInfo.Machine=9");
    // Exit code 1 stands for a package refused over a finding, and no output file may be left
    // behind.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("--set AppInfo.Machine=9: error: Machine 9 is outside the device kind table"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(FileExists(dir + "/b.exe"));
    // A script reading JSON gets the option as the finding's file.
    r = Cepack("build " + common + " -o " + ShellQuote(dir + "/b.exe") +
               " --set AppInfo.Machine=9 --format json");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("{\"file\":\"--set AppInfo.Machine=9\",\"line\":null,\"severity\":\"error\""),
              std::string::npos)
        << r.output;
    // A value for [Publisher] lands in cepack.ini even without one, and a
    // doubtful value there is said of the option too.
    r = Cepack("build " + common + " -o " + ShellQuote(dir + "/b.exe") + " --set Publisher.Nmae=X");
    // Just the finding is checked here, not the exit code.
    EXPECT_NE(r.output.find("--set Publisher.Nmae=X: warning: unknown key \"Nmae\" in [Publisher]"),
              std::string::npos)
        << r.output;
    r = Cepack("build " + common + " -o " + ShellQuote(dir + "/b.exe") + " --set Build.CodePage=77");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("--set Build.CodePage=77: error: CodePage \"77\""), std::string::npos)
        << r.output;
    r = Cepack("build " + common + " -o " + ShellQuote(dir + "/b.exe") + " --set Ver=1");
    // A word without a section is a mistake in the command line itself, hence exit code 2 and not
    // the 1 of a finding.
    EXPECT_EQ(r.exitCode, 2) << r.output;
}

}  // namespace
