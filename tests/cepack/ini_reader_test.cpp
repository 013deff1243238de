// The INI reader answers as the Windows profile calls answer the setup.
#include <gtest/gtest.h>

#include "ini_reader.h"

namespace {

const std::string kIni =
    "; comment = not a key\r\n"
    "[AppInfo]\r\n"
    "  Name  =  Demo App  \r\n"
    "ver=\"1.0 beta\"\r\n"
    "Machine = 4\r\n"
    "Machine = 5\r\n"
    "Empty=\r\n"
    "Bare\r\n"
    "[other]\r\n"
    "Name=Other\n"
    "[ Spaced ]\n"
    "Key='x'\n";

TEST(IniReader, ReadsAsTheProfileCallsDo) {
    struct Case {
        const char* section;
        const char* key;
        bool found;
        const char* value;
    } cases[] = {
        {"AppInfo", "Name", true, "Demo App"},     // blanks around key and value dropped
        {"appinfo", "NAME", true, "Demo App"},     // names without regard to case
        {"AppInfo", "Ver", true, "1.0 beta"},      // enclosing quotes removed
        {"AppInfo", "Machine", true, "4"},         // the first occurrence wins
        {"AppInfo", "Empty", true, ""},
        {"AppInfo", "Bare", true, ""},
        {"AppInfo", "ZDX", false, ""},
        {"other", "Name", true, "Other"},          // LF line ends too
        {"Spaced", "Key", true, "x"},
        {"Missing", "Name", false, ""},
        {"AppInfo", "; comment", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        std::string value;
        EXPECT_EQ(IniFindValue(kIni, c.section, c.key, &value), c.found);
        if (c.found) {
            EXPECT_EQ(value, c.value);
        }
    }
    EXPECT_TRUE(IniHasSection(kIni, "appINFO"));
    EXPECT_FALSE(IniHasSection(kIni, "CEAppManager"));
}

TEST(IniReader, CutsToTheFieldAndReadsIntegers) {
    EXPECT_EQ(IniReadString(kIni, "AppInfo", "Name", "(title)", 5), "Demo");
    EXPECT_EQ(IniReadString(kIni, "AppInfo", "ZDX", "Demo App", 60), "Demo App");
    EXPECT_EQ(IniReadString(kIni, "AppInfo", "ZDX", std::string(70, 'd'), 60), std::string(59, 'd'));
    EXPECT_EQ(IniReadString("", "AppInfo", "Ver", "(ver)", 16), "(ver)");

    struct Case {
        const char* value;
        int32_t result;
        bool numeric;
    } cases[] = {{"6", 6, true}, {"-2", -2, true}, {"12abc", 12, false}, {"abc", 0, false}, {"", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        bool numeric = false;
        EXPECT_EQ(IniReadInt(std::string("[AppInfo]\nMachine=") + c.value + "\n", "AppInfo", "Machine", 1, &numeric),
                  c.result);
        EXPECT_EQ(numeric, c.numeric);
    }
    EXPECT_EQ(IniReadInt("[AppInfo]\n", "AppInfo", "Machine", 1, nullptr), 1);
    EXPECT_EQ(IniSplitList(" a.CAB , b.CAB,,c.CAB "), (std::vector<std::string>{"a.CAB", "b.CAB", "c.CAB"}));
}

}  // namespace
