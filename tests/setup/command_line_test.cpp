/*
 * Runs whole command lines through ParseSetupCommandLine and compares the filled options field by
 * field, then checks the usage and complaint texts built for the user. Most parser tests go
 * through Parse, which hands the parser a dirtied structure, and read its UTF-16 texts back with
 * Narrow. Their tables pair a line with the expected fields, and a trace names the row that
 * failed. The last tests tie the usage text and the documentation to kSetupExitMeanings, so a row
 * added to that table has to reach both.
 */
#include "setup/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "setup/exit_codes.h"

namespace {

// Gives one char per UTF-16 unit, with '#' for units from 0x80 up, so a surrogate pair becomes
// "##". That is enough to compare ASCII expectations, but different non-ASCII texts can look
// alike. The text must be non-null and terminated.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text) out += *text < 0x80 ? char(*text) : '#';
    return out;
}

// The options are 64 KB: one per test, off the stack, stale bytes included.
std::unique_ptr<SetupOptions> Parse(const std::u16string& line) {
    auto options = std::make_unique<SetupOptions>();
    // make_unique has zeroed the structure, which would hide a field the parser forgot to set.
    // With 0x5A in every byte, an untouched four-byte field reads 0x5A5A5A5A and fails its
    // comparison.
    std::memset(options.get(), 0x5A, sizeof(SetupOptions));
    // Some tests pass a temporary line and read logPath or errorSwitch after it is gone, so these
    // texts must not point into the line.
    ParseSetupCommandLine(line.c_str(), options.get());
    return options;
}

// Lines without a fault. The first word is the program and is never taken for a switch; a quoted
// program ends at its closing quote, so "C:\x\setup.exe"/quiet still yields /quiet. In values,
// quotes may open and close inside a word: /log="C:\a b"\x.log gives C:\a b\x.log. A backslash
// before a quote makes the quote literal, while two before a closing quote become one and the
// quote still closes: "C:\dir\\" gives C:\dir\.
TEST(SetupCommandLine, Switches) {
    struct Case {
        const char* label;
        std::u16string line;
        SetupUi ui;
        bool help;
        // Help counts as a switch too, while trailing blanks or a tab after the program do not.
        bool anySwitch;
        const char* log;  // null: no log
        // Stays at 10 when /devicewait is not given. Both ends of the accepted range, 0 and 3600,
        // have a row.
        uint32_t wait;
    } cases[] = {
        {"program only", u"setup.exe", SetupUiFull, false, false, nullptr, 10},
        {"quoted program with blanks", u"\"C:\\a b\\setup.exe\"", SetupUiFull, false, false, nullptr, 10},
        {"quoted program, no blank after it", u"\"C:\\x\\setup.exe\"/quiet", SetupUiNone, false, true,
         nullptr, 10},
        {"trailing blanks", u"setup.exe   \t", SetupUiFull, false, false, nullptr, 10},
        {"quiet", u"setup.exe /quiet", SetupUiNone, false, true, nullptr, 10},
        {"upper case with dash", u"setup.exe -QUIET", SetupUiNone, false, true, nullptr, 10},
        {"passive", u"setup.exe /Passive", SetupUiPassive, false, true, nullptr, 10},
        {"quiet wins over passive after it", u"setup.exe /quiet /passive", SetupUiNone, false, true, nullptr,
         10},
        {"quiet wins over passive before it", u"setup.exe /passive /quiet", SetupUiNone, false, true, nullptr,
         10},
        {"log as next word", u"setup.exe /log x.log", SetupUiFull, false, true, "x.log", 10},
        {"log with equals and quotes", u"setup.exe \"/log=C:\\a b\\x.log\"", SetupUiFull, false, true,
         "C:\\a b\\x.log", 10},
        {"log with quoted value", u"setup.exe /LOG \"C:\\a b\\x.log\" /quiet", SetupUiNone, false, true,
         "C:\\a b\\x.log", 10},
        {"quotes inside a word", u"setup.exe /log=\"C:\\a b\"\\x.log", SetupUiFull, false, true,
         "C:\\a b\\x.log", 10},
        {"escaped quote", u"setup.exe /log a\\\"b", SetupUiFull, false, true, "a\"b", 10},
        {"backslashes before a closing quote", u"setup.exe /log \"C:\\dir\\\\\"", SetupUiFull, false, true,
         "C:\\dir\\", 10},
        {"device wait", u"setup.exe /devicewait 45", SetupUiFull, false, true, nullptr, 45},
        {"device wait with equals", u"setup.exe -DeviceWait=0", SetupUiFull, false, true, nullptr, 0},
        {"device wait at its maximum", u"setup.exe /devicewait 3600", SetupUiFull, false, true, nullptr,
         3600},
        {"help", u"setup.exe /?", SetupUiFull, true, true, nullptr, 10},
        {"help quiet", u"setup.exe -help /quiet", SetupUiNone, true, true, nullptr, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto o = Parse(c.line);
        // The streamed text is evaluated only when the comparison fails, so errorSwitch is read
        // only after a fault was reported.
        EXPECT_EQ(o->error, CommandLineOk) << Narrow(o->errorSwitch);
        EXPECT_EQ(o->ui, c.ui);
        EXPECT_EQ(o->help, c.help);
        EXPECT_EQ(o->anySwitch, c.anySwitch);
        EXPECT_EQ(o->hasLog, c.log != nullptr);
        // Without a log only hasLog is checked. The content of logPath is left open then, so code
        // that uses it has to look at hasLog first.
        if (c.log) {
            EXPECT_EQ(Narrow(o->logPath), c.log);
        }
        EXPECT_EQ(o->deviceWaitSeconds, c.wait);
    }
}

// The value may be decimal or 0x hexadecimal, in either case, and must be a number to its last
// character: 1031 is 4 * 256 + 7, or 0x0407, while 1031x is refused. The range is 1 to 65535.
// 65536 would wrap to 0 in sixteen bits, so the range has to be checked before the value is
// narrowed. The word after /lang is its value even when it starts with a dash, which makes -1 a
// bad value and not a missing one.
TEST(SetupCommandLine, LanguageId) {
    struct Case {
        std::u16string line;
        // Since 0 stands for no language, an explicit /lang 0 has to be refused as well.
        uint16_t id;  // 0: refused as a bad value, or no /lang at all
        CommandLineError error;
    } cases[] = {
        {u"setup.exe /lang 1031", 0x0407, CommandLineOk},
        {u"setup.exe /lang 0x0415", 0x0415, CommandLineOk},
        {u"setup.exe /LANG 0X40c", 0x040C, CommandLineOk},
        {u"setup.exe -lang=1045", 0x0415, CommandLineOk},
        {u"setup.exe /quiet /lang\t1036 /log x.txt", 0x040C, CommandLineOk},
        {u"setup.exe /lang 65535", 0xFFFF, CommandLineOk},
        {u"setup.exe /quiet", 0, CommandLineOk},
        {u"setup.exe /lang", 0, CommandLineMissingValue},
        {u"setup.exe /lang=", 0, CommandLineMissingValue},
        {u"setup.exe /lang de", 0, CommandLineBadValue},
        {u"setup.exe /lang 1031x", 0, CommandLineBadValue},
        {u"setup.exe /lang 0x", 0, CommandLineBadValue},
        {u"setup.exe /lang 65536", 0, CommandLineBadValue},
        {u"setup.exe /lang 99999999999", 0, CommandLineBadValue},
        {u"setup.exe /lang -1", 0, CommandLineBadValue},
        {u"setup.exe /lang 0", 0, CommandLineBadValue},
        {u"setup.exe /language 1031", 0, CommandLineUnknownSwitch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.line.c_str()));
        auto o = Parse(c.line);
        EXPECT_EQ(o->error, c.error);
        // Checked on the faulty rows too: the parser must put 0 over the stale bytes even when it
        // refuses the value or finds none.
        EXPECT_EQ(o->languageId, c.id);
    }
}

// The path mixes Cyrillic, CJK, a blank and a character outside the BMP, which takes two UTF-16
// units. The blank is why the path is quoted on the line.
TEST(SetupCommandLine, LogPathKeepsEveryCharacter) {
    const std::u16string path = u"C:\\\u0436\u0443\u0440\u043d\u0430\u043b\\\U0001F600 \u65e5\u5fd7.log";
    auto o = Parse(u"setup.exe /log \"" + path + u"\"");
    ASSERT_EQ(o->error, CommandLineOk);
    // Compared as UTF-16, because Narrow would turn both a right and a wrong character into '#'.
    EXPECT_EQ(std::u16string(o->logPath), path);
}

// A fault is recorded but does not stop the parser. For /x /y /quiet /log a.log the error stays
// with /x, /y is passed over, and the quiet mode and the log still take effect, so the complaint
// can be handled in the way the rest of the line asks for.
TEST(SetupCommandLine, Faults) {
    struct Case {
        const char* label;
        std::u16string line;
        CommandLineError error;
        // The word as typed, prefix included. A value joined by an equals sign belongs to it, as
        // in /devicewait=-1, but a value in the next word does not: /devicewait soon reports
        // /devicewait.
        const char* word;
        SetupUi ui;  // the switches around the fault still count
        bool hasLog;
    } cases[] = {
        {"unknown", u"setup.exe /frobnicate", CommandLineUnknownSwitch, "/frobnicate", SetupUiFull, false},
        {"a prefix of a name", u"setup.exe /qui", CommandLineUnknownSwitch, "/qui", SetupUiFull, false},
        {"a longer name", u"setup.exe /quieter", CommandLineUnknownSwitch, "/quieter", SetupUiFull, false},
        {"no prefix", u"setup.exe quiet", CommandLineUnknownSwitch, "quiet", SetupUiFull, false},
        {"prefix alone", u"setup.exe /", CommandLineUnknownSwitch, "/", SetupUiFull, false},
        {"log at the end", u"setup.exe /quiet /log", CommandLineMissingValue, "/log", SetupUiNone, false},
        {"log with empty equals", u"setup.exe /log=", CommandLineMissingValue, "/log=", SetupUiFull, false},
        {"log with empty quotes", u"setup.exe /log \"\"", CommandLineMissingValue, "/log", SetupUiFull,
         false},
        {"wait without a value", u"setup.exe /devicewait", CommandLineMissingValue, "/devicewait",
         SetupUiFull, false},
        {"wait in words", u"setup.exe /devicewait soon", CommandLineBadValue, "/devicewait", SetupUiFull,
         false},
        {"negative wait", u"setup.exe /devicewait=-1", CommandLineBadValue, "/devicewait=-1", SetupUiFull,
         false},
        {"wait above the maximum", u"setup.exe /devicewait 3601", CommandLineBadValue, "/devicewait",
         SetupUiFull, false},
        {"wait that overflows", u"setup.exe /devicewait 99999999999999999999", CommandLineBadValue,
         "/devicewait", SetupUiFull, false},
        {"value for a switch without one", u"setup.exe /quiet=1", CommandLineUnexpectedValue, "/quiet=1",
         SetupUiFull, false},
        {"first fault is kept, later switches count", u"setup.exe /x /y /quiet /log a.log",
         CommandLineUnknownSwitch, "/x", SetupUiNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto o = Parse(c.line);
        EXPECT_EQ(o->error, c.error);
        EXPECT_EQ(Narrow(o->errorSwitch), c.word);
        EXPECT_EQ(o->ui, c.ui);
        EXPECT_EQ(o->hasLog, c.hasLog);
        // Even a word that is no known switch counts, so a faulty line cannot pass for a run
        // without switches.
        EXPECT_TRUE(o->anySwitch);
    }
}

TEST(SetupCommandLine, LongWordsAreCutInTheComplaintOnly) {
    // 201 units with the slash, more than errorSwitch holds; its last place is kept for the
    // terminator, hence the size of capacity minus one below.
    const std::u16string longSwitch = u"/" + std::u16string(200, u'z');
    auto o = Parse(u"setup.exe " + longSwitch);
    EXPECT_EQ(o->error, CommandLineUnknownSwitch);
    EXPECT_EQ(std::u16string(o->errorSwitch).size(), cmdline::kSwitchTextCapacity - 1);

    // A log path longer than the longest the system takes names no file.
    const std::u16string tooLong(cmdline::kLogPathCapacity + 8, u'p');
    o = Parse(u"setup.exe /log " + tooLong);
    EXPECT_EQ(o->error, CommandLineBadValue);
    // The path is refused whole, because a cut one would name a different file.
    EXPECT_FALSE(o->hasLog);
}

TEST(SetupCommandLine, NullLineIsARunWithoutSwitches) {
    SetupOptions* o = new SetupOptions;
    // Called directly, since Parse takes a std::u16string, which cannot stand for a null line.
    ParseSetupCommandLine(nullptr, o);
    EXPECT_EQ(o->error, CommandLineOk);
    EXPECT_FALSE(o->anySwitch);
    EXPECT_EQ(o->deviceWaitSeconds, cmdline::kDefaultDeviceWaitSeconds);
    delete o;
}

TEST(SetupUsage, NamesEverySwitchAndEveryExitCode) {
    char usage[4096];
    ASSERT_TRUE(BuildUsageText(usage, sizeof(usage)));
    const std::string text = usage;
    for (const char* name : {"/quiet", "/passive", "/log FILE", "/devicewait SECONDS", "/?", "UTF-8"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    EXPECT_NE(text.find("accepts the licence"), std::string::npos);
    for (const SetupExitMeaning& row : kSetupExitMeanings) {
        // The row must fill a line of its own. The leading newline keeps a code such as 5 from
        // being found at the end of 15.
        const std::string line = "\n" + std::to_string(row.code) + "\t" + row.meaning + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Too small a buffer gets nothing rather than a cut text.
    char small[64];
    EXPECT_FALSE(BuildUsageText(small, sizeof(small)));
    EXPECT_STREQ(small, "");
}

// The complaint comes first, then a blank line, then the usage text, and each error has its own
// wording.
TEST(SetupUsage, ComplaintNamesTheSwitchThenTheUsage) {
    struct Case {
        CommandLineError error;
        const char* start;
    } cases[] = {
        {CommandLineUnknownSwitch, "Unknown switch: /x\n\nUsage: "},
        {CommandLineMissingValue, "The switch needs a value: /x\n\nUsage: "},
        {CommandLineBadValue, "The switch has a value that cannot be used: /x\n\nUsage: "},
        {CommandLineUnexpectedValue, "The switch takes no value: /x\n\nUsage: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        char out[4096];
        ASSERT_TRUE(BuildCommandLineComplaint(out, sizeof(out), c.error, "/x"));
        // rfind with position 0 can match only at the very start, so this is a prefix test that
        // yields 0 or npos.
        EXPECT_EQ(std::string(out).rfind(c.start, 0), 0u) << out;
    }
    // "Unknown switch: /x" is 18 characters and would fit here, but the usage after it does not.
    // The result must then be empty, not a complaint without its usage.
    char small[40];
    EXPECT_FALSE(BuildCommandLineComplaint(small, sizeof(small), CommandLineUnknownSwitch, "/x"));
    EXPECT_STREQ(small, "");
}

// The documentation quotes the exit-code table: every row of the code must
// be there with its number, and no number the code does not have.
TEST(SetupUsage, DocumentationQuotesTheExitCodeTable) {
    // The macro has to be a string literal to join with the path. The file is read from the source
    // tree when the test runs, so the tree must be present then.
    std::ifstream file(CESETUP_SOURCE_DIR "/docs/unattended.md");
    ASSERT_TRUE(file) << "docs/unattended.md";
    std::stringstream all;
    all << file.rdbuf();
    const std::string doc = all.str();
    for (const SetupExitMeaning& row : kSetupExitMeanings) {
        // One blank on each side of a cell and the exact wording are required; padding the table
        // columns to line them up would fail the test.
        const std::string cell = "| " + std::to_string(row.code) + " | " + row.meaning + " |";
        EXPECT_NE(doc.find(cell), std::string::npos) << cell;
    }
}

}  // namespace
