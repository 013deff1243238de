// The publisher's branding as cepack takes it from a package folder.
#include <gtest/gtest.h>

#include "cepack_test_support.h"
#include "package_files.h"

namespace {

std::string Q(const std::string& s) { return ShellQuote(s); }

TEST(PackageFiles, BuildOnlyNamesIgnoreCase) {
    struct Case {
        const char* name;
        bool buildOnly;
    } cases[] = {
        {"cepack.ini", true},  {"CEPACK.INI", true}, {"Licence.txt", true}, {"licence.TXT", true},
        {"Setup.ico", true},   {"SETUP.ICO", true},  {"Setup.ini", false},  {"Setup.bmp", false},
        {"License.txt", false}, {"cepack.ini.bak", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cepack::IsBuildOnlyFile(c.name), c.buildOnly);
    }
}

TEST(PackageFiles, BuildLeavesThemOutOfThePayload) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WriteBytes(f / "pkg/CEPACK.INI", BytesOf("[Build]\r\nCodePage=1252\r\n"));
    WriteBytes(f / "stub.exe", SampleStub());
    RunResult b = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(f / "stub.exe"));
    ASSERT_EQ(b.exitCode, 0) << b.output;
    RunResult list = Cepack("list " + Q(f / "setup.exe"));
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(list.output.find("CEPACK.INI"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("Setup.ini"), std::string::npos) << list.output;
}

}  // namespace
