// The INI reader answers as the Windows profile calls answer the setup. The
// rows below were each checked against GetPrivateProfileStringA and
// GetPrivateProfileIntA under Wine (tests/e2e/setup_ini_scenarios.py makes
// the same comparison on every Wine test run).
#include <gtest/gtest.h>

#include "package/ini_reader.h"

namespace {

// Each row looks up one key in [AppInfo] and compares both the answer and whether there was one.
// Several rows separate an empty value from a missing one: "Name=" is found and empty, while
// "Name" without '=' counts as missing and still hides a later "Name=X".
TEST(IniReader, ReadsStringsAsTheProfileCallsDo) {
    struct Case {
        const char* label;
        // The whole INI text, with its line ends written out, because CR, LF and CRLF are each
        // under test.
        std::string ini;
        const char* key;
        const char* value;  // null: missing, the caller's default applies
    } cases[] = {
        {"blanks around key and value", "[AppInfo]\r\n  Name  =  A B  \r\n", "Name", "A B"},
        {"names without regard to case", "[appinfo]\r\nNAME=lower\r\n", "name", "lower"},
        {"enclosing double quotes", "[AppInfo]\r\nName=\"Quoted\"\r\n", "Name", "Quoted"},
        {"enclosing single quotes", "[AppInfo]\r\nName='1.0'\r\n", "Name", "1.0"},
        {"blanks inside quotes kept", "[AppInfo]\r\nName= \" spaced \" \r\n", "Name", " spaced "},
        {"one pair only", "[AppInfo]\r\nName=\"A\"B\"\r\n", "Name", "A\"B"},
        {"a lone quote", "[AppInfo]\r\nName=\"\r\n", "Name", "\""},
        {"quotes that do not match", "[AppInfo]\r\nName=\"A'\r\n", "Name", "\"A'"},
        {"no inline comments", "[AppInfo]\r\nName=A ; comment\r\n", "Name", "A ; comment"},
        {"first key wins", "[AppInfo]\r\nName=A\r\nName=B\r\n", "Name", "A"},
        {"a key without '=' blocks later ones", "[AppInfo]\r\nName\r\nName=X\r\n", "Name", nullptr},
        {"an empty value is a value", "[AppInfo]\r\nName=\r\nName=X\r\n", "Name", ""},
        {"only the first section", "[AppInfo]\r\nName=A\r\n[AppInfo]\r\nVer=2\r\n", "Ver", nullptr},
        {"header without ']' opens nothing", "[AppInfo\r\nName=A\r\n", "Name", nullptr},
        {"... and its lines stay in the section before", "[AppInfo]\r\nName=A\r\n[Other\r\nVer=2\r\n", "Ver",
         "2"},
        {"text after ']' ignored", "[AppInfo] ; c\r\nName=A\r\n", "Name", "A"},
        {"blanks inside the brackets dropped", "  [ AppInfo ]  \r\nName=A\r\n", "Name", "A"},
        {"the name runs to the last ']'", "[App]Info]\r\nName=A\r\n", "Name", nullptr},
        {"keys before any section", "Name=Top\r\n[AppInfo]\r\nVer=1\r\n", "Name", nullptr},
        {"LF line ends", "[AppInfo]\nName=LF only\n", "Name", "LF only"},
        {"CR line ends", "[AppInfo]\rName=CR only\rVer=9\r", "Ver", "9"},
        {"';' starts a comment", "[AppInfo]\r\n  ;Name=X\r\nName=Y\r\n", "Name", "Y"},
        {"'#' does not", "[AppInfo]\r\n#Name=x\r\nName=A\r\n", "#Name", "x"},
        {"the value after the first '='", "[AppInfo]\r\nName==A\r\n", "Name", "=A"},
        {"a DOS end-of-file mark is a blank", "\x1a[AppInfo]\r\nName=A\r\n", "Name", "A"},
        {"tabs are blanks", "[AppInfo]\r\nName=\tA\tB\t\r\n", "Name", "A\tB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string value;
        // The section is fixed, so rows about headers change the text instead: "[App]Info]" names
        // the section "App]Info", and the lookup in AppInfo finds nothing.
        bool found = IniFindValue(c.ini, "AppInfo", c.key, &value);
        EXPECT_EQ(found, c.value != nullptr);
        // A null expectation has no text to compare, and a missing key has no value to look at;
        // the check above has already reported any disagreement.
        if (found && c.value) {
            EXPECT_EQ(value, c.value);
        }
    }
    // The same header rules hold for the section test: case does not matter, and a header without
    // ']' opens no section.
    EXPECT_TRUE(IniHasSection("[AppInfo]\r\n", "appINFO"));
    EXPECT_FALSE(IniHasSection("[AppInfo\r\n", "AppInfo"));
}

// Covers two answers at once: the number that the setup would get, and whether the text was a
// plain number, which lets a caller warn about a value such as "4x" that reads as 4.
TEST(IniReader, ReadsIntegersAsTheProfileCallsDo) {
    struct Case {
        const char* value;
        // Text without leading digits gives 0, not the default: "x4" is 0, while an empty value
        // gives 1. Values wrap at 32 bits: 99999999999 less 23 times 4294967296 is 1215752191, and
        // -2147483649 comes round to INT32_MAX.
        int32_t result;  // with the default 1
        // False for trailing text and for the prefixes 0x, 0o and 0b, even where these are read as
        // 4, 15 and 5. A leading zero is no prefix, so "010" is a plain 10. A value that wraps or
        // is empty still counts as plain.
        bool plain;
    } cases[] = {
        {"6", 6, true},
        {"-2", -2, true},
        {" +3", 3, true},
        {"4x", 4, false},
        {"4 5", 4, false},
        {"x4", 0, false},
        {"0x4", 4, false},
        {"0X1f", 0, false},
        {"-0x2", -2, false},
        {"0x", 0, false},
        {"0o17", 15, false},
        {"0b101", 5, false},
        {"010", 10, true},
        {"", 1, true},
        {"\"\"", 1, true},
        {"99999999999", 1215752191, true},  // wraps at 32 bits
        {"2147483648", INT32_MIN, true},
        {"-2147483649", INT32_MAX, true},
        {"0x100000004", 4, false},
        {"\"7\"", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starts as false, so the rows that expect true show that the call sets it.
        bool plain = false;
        EXPECT_EQ(
            IniReadInt(std::string("[AppInfo]\nMachine=") + c.value + "\n", "AppInfo", "Machine", 1, &plain),
            c.result);
        EXPECT_EQ(plain, c.plain);
    }
    // A missing key also gives the default, and a caller that does not need the plain flag may
    // pass null for it.
    EXPECT_EQ(IniReadInt("[AppInfo]\n", "AppInfo", "Machine", 1, nullptr), 1);
}

TEST(IniReader, KeepsLinesAndCutsToTheField) {
    // Nine lines, counted from 1 and including comments and blanks: [AppInfo] is on 3, the
    // unclosed [Other on 5, Ver on 7, [CE] on 8 and X on 9.
    IniDocument doc = IniParse("; head\r\n\r\n[AppInfo]\r\nName=A\r\n[Other\r\n\r\nVer=1\r\n[CE]\nX=1\n");
    // Three sections although only two headers are closed: the first entry stands for the lines
    // before any header, so AppInfo is at index 1.
    ASSERT_EQ(doc.sections.size(), 3u);
    EXPECT_EQ(doc.sections[1].line, 3u);
    EXPECT_EQ(IniLineOf(doc, "AppInfo", "Ver"), 7u);
    EXPECT_EQ(IniLineOf(doc, "CE", "X"), 9u);
    EXPECT_EQ(doc.unclosedHeaders, std::vector<uint32_t>{5});

    const std::string ini = "[AppInfo]\r\nName=Demo App\r\n";
    // The size counts the closing NUL, as a C buffer does: 5 leaves room for the four characters
    // of "Demo" out of "Demo App".
    EXPECT_EQ(IniReadString(ini, "AppInfo", "Name", "(title)", 5), "Demo");
    // The default is cut in the same way as a value from the file: 70 characters into a field of
    // 60 leave 59.
    EXPECT_EQ(IniReadString(ini, "AppInfo", "ZDX", std::string(70, 'd'), 60), std::string(59, 'd'));
    EXPECT_EQ(IniReadString("", "AppInfo", "Ver", "(ver)", 16), "(ver)");
    // Blanks around an item are dropped, and the empty item between two commas is left out, so
    // four fields give three names.
    EXPECT_EQ(IniSplitList(" a.CAB , b.CAB,,c.CAB "), (std::vector<std::string>{"a.CAB", "b.CAB", "c.CAB"}));
}

}  // namespace
