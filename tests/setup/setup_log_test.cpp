/*
 * Builds single log lines and compares their exact bytes. A line goes through LogLineStart, which
 * writes the time stamp, then appends of text, UTF-16 values or numbers, and last LogLineFinish,
 * which closes it with CR LF. Whatever is appended, the result has to stay one line of valid UTF-8
 * within its buffer.
 */
#include "setup/setup_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Its stamp takes 23 characters and a blank, so the text of a line starts at byte 24.
const LogTime kTime = {2026, 3, 7, 9, 5, 2, 41};

// Takes the returned length, which counts the CR LF, instead of looking for a terminator.
std::string Finish(LogLine* line) {
    size_t length = LogLineFinish(line);
    return std::string(line->text, length);
}

// Fields too large for their width keep their low digits: 12345 becomes 2345, month 100 becomes 00
// and 1000 milliseconds become 000. Hour 24 has two digits and stays as it is.
TEST(SetupLog, TimeStampIsFixedWidth) {
    struct Case {
        LogTime time;
        const char* stamp;
    } cases[] = {
        {kTime, "2026-03-07 09:05:02.041 \r\n"},
        {{1999, 12, 31, 23, 59, 59, 999}, "1999-12-31 23:59:59.999 \r\n"},
        {{0, 0, 0, 0, 0, 0, 0}, "0000-00-00 00:00:00.000 \r\n"},
        // Out-of-range fields keep their width: a line never shifts.
        {{12345, 100, 101, 24, 60, 61, 1000}, "2345-00-01 24:60:61.000 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        auto line = std::make_unique<LogLine>();
        LogLineStart(line.get(), c.time);
        EXPECT_EQ(Finish(line.get()), c.stamp);
    }
}

// A run of CR and LF becomes one blank and other control characters, the tab included, become '?',
// so no value can start a new line. A surrogate without its partner becomes U+FFFD, bytes EF BF
// BD, and the character after it survives.
TEST(SetupLog, ValuesBecomeOneLineOfUtf8) {
    struct Case {
        const char* label;
        std::u16string value;
        std::string text;
    } cases[] = {
        {"ASCII", u"setup.ini", "setup.ini"},
        {"message with a blank line", u"Windows CE Service:\n\nCeAppMgr.exe is not installed correctly",
         "Windows CE Service: CeAppMgr.exe is not installed correctly"},
        {"CR LF runs fold to one blank", u"a\r\n\r\nb\rc", "a b c"},
        {"other controls",
         u"a\tb\x01"
         u"c\x7f",
         "a?b?c?"},
        {"two-byte", u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {"three-byte", u"\u65e5\u5fd7", "\xe6\x97\xa5\xe5\xbf\x97"},
        {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"lone high surrogate", std::u16string(1, char16_t(0xD83D)) + u"x", "\xef\xbf\xbdx"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDE00)), "\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto line = std::make_unique<LogLine>();
        LogLineStart(line.get(), kTime);
        LogLineAppend(line.get(), "value: ");
        LogLineAppendWide(line.get(), c.value.c_str());
        EXPECT_EQ(Finish(line.get()), "2026-03-07 09:05:02.041 value: " + c.text + "\r\n");
    }
}

// INT64_MIN has no positive counterpart in int64_t, so its digits cannot come from a plain
// negation.
TEST(SetupLog, Numbers) {
    struct Case {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {600, "600"},
        {-1, "-1"},
        {12582912, "12582912"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto line = std::make_unique<LogLine>();
        LogLineStart(line.get(), kTime);
        LogLineAppendNumber(line.get(), c.value);
        EXPECT_EQ(Finish(line.get()), std::string("2026-03-07 09:05:02.041 ") + c.text + "\r\n");
    }
}

TEST(SetupLog, NullAppendsNothing) {
    auto line = std::make_unique<LogLine>();
    LogLineStart(line.get(), kTime);
    LogLineAppend(line.get(), nullptr);
    LogLineAppendWide(line.get(), nullptr);
    EXPECT_EQ(Finish(line.get()), "2026-03-07 09:05:02.041 \r\n");
}

// A line too long for its buffer is cut at a whole character, marked, and
// still ends with CR LF inside the buffer.
TEST(SetupLog, LongLinesAreCutAtAWholeCharacter) {
    // One run for each length of a UTF-8 character, since the cut may fall at a different place in
    // each.
    for (size_t width : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(width);
        const std::u16string one = width == 1   ? u"a"
                                   : width == 2 ? u"\u00e9"
                                   : width == 3 ? u"\u65e5"
                                                : u"\U0001F600";
        // Each unit gives at least one byte, so twice the capacity in units is sure to overflow
        // the line.
        std::u16string value;
        while (value.size() < setuplog::kLineCapacity * 2) value += one;
        auto line = std::make_unique<LogLine>();
        LogLineStart(line.get(), kTime);
        LogLineAppendWide(line.get(), value.c_str());
        LogLineAppend(line.get(), " after");  // nothing more goes on a cut line
        const std::string text = Finish(line.get());
        ASSERT_LE(text.size(), setuplog::kLineCapacity);
        // The slack covers the up to three bytes that stay unused when a four-byte character no
        // longer fits.
        ASSERT_GE(text.size(), setuplog::kLineCapacity - 8);
        EXPECT_EQ(text.substr(text.size() - 5), "...\r\n");
        // Takes off the 24 bytes of stamp and the 5 of "..." with CR LF. What remains must be a
        // multiple of the character's width, or the cut split one.
        const std::string body = text.substr(24, text.size() - 24 - 5);
        EXPECT_EQ(body.size() % width, 0u) << "cut inside a character";
        EXPECT_EQ(body.find("after"), std::string::npos);
    }
}

}  // namespace
