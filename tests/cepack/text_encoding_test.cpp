// Encoding detection and the conversion to single-byte Windows code pages.
#include "package/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cepack::CodePageError;
using cepack::TextEncoding;

// Copies by iterator, so the zero bytes of the UTF-16 samples are kept, and turns each char into
// its unsigned value: the byte C3 becomes 195 even where char is signed.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(TextEncoding, DetectsEachEncoding) {
    struct Case {
        const char* label;
        std::string bytes;
        TextEncoding expected;
    };
    // Samples with zero bytes are built with an explicit length, since a plain literal would end
    // at the first one. Some literals are split, as in "\x9F" "e", because a hex escape swallows
    // every hex digit after it. C0 AF is a slash spelled in two bytes and ED A0 80 a surrogate;
    // UTF-8 allows neither, so both count as Ansi. Without a mark, zeros at the odd offsets mean
    // little-endian and at the even ones big-endian, while a single zero in 8-bit text decides
    // nothing.
    const Case cases[] = {
        {"empty", "", TextEncoding::Ascii},
        {"plain INI", "[AppInfo]\r\nName=Demo\r\n", TextEncoding::Ascii},
        {"UTF-8 umlauts",
         "Name=Gr\xC3\xB6\xC3\x9F"
         "e\n",
         TextEncoding::Utf8},
        {"UTF-8 mark, ASCII after it", "\xEF\xBB\xBF[AppInfo]\n", TextEncoding::Utf8Bom},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", TextEncoding::Utf8Bom},
        {"Windows-1252 umlauts",
         "Name=Gr\xF6\xDF"
         "e\n",
         TextEncoding::Ansi},
        {"UTF-8 cut in its last character", "Gr\xC3", TextEncoding::Ansi},
        {"UTF-8 overlong slash", "a\xC0\xAF", TextEncoding::Ansi},
        {"UTF-8 surrogate", "a\xED\xA0\x80", TextEncoding::Ansi},
        {"UTF-16 LE mark", std::string("\xFF\xFE[\0A\0", 6), TextEncoding::Utf16Le},
        {"UTF-16 BE mark", std::string("\xFE\xFF\0[\0A", 6), TextEncoding::Utf16Be},
        {"UTF-16 LE, no mark", std::string("[\0A\0]\0\r\0\n\0", 10), TextEncoding::Utf16Le},
        {"UTF-16 BE, no mark", std::string("\0[\0A\0]", 6), TextEncoding::Utf16Be},
        {"one NUL in 8-bit text", std::string("Name=A\0B\n", 9), TextEncoding::Ascii},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cepack::DetectTextEncoding(Bytes(c.bytes)), c.expected);
    }
}

TEST(TextEncoding, ConvertsToEachCodePage) {
    struct Case {
        uint32_t codePage;
        const char* utf8;
        const char* expected;
    };
    // The lengths change in the conversion: the euro sign takes three bytes in UTF-8, E2 82 AC,
    // and the single byte 80 in 1252. Each page has a case with a character outside ASCII, so a
    // table mixed up with another one would show.
    const Case cases[] = {
        {1252,
         "Gr\xC3\xB6\xC3\x9F"
         "e \xC3\x9C"
         "bersicht \xE2\x82\xAC",
         "Gr\xF6\xDF"
         "e \xDC"
         "bersicht \x80"},
        {1250,
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "\xA3\xF3"
         "d\x9F"},
        {1251, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {1253, "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xD9\xEC\xDD\xE3\xE1"},
        {1254, "\xC4\x9F\xC4\xB1\xC5\x9F", "\xF0\xFD\xFE"},
        {1255, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xF9\xEC\xE5\xED"},
        {1256, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", "\xD3\xE1\xC7\xE3"},
        {1257, "\xC4\x85\xC4\x8D\xC4\x99", "\xE0\xE8\xE6"},
        {1258, "\xE2\x82\xAB", "\xFE"},
        {874, "\xE0\xB8\x81", "\xA1"},
        {1252,
         "\xEF\xBB\xBF"
         "Name=Demo\r\n",
         "Name=Demo\r\n"},  // the mark is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.utf8);
        std::string out;
        // Just a place to write to; its contents are not looked at after a success.
        CodePageError error{99, 99};
        ASSERT_TRUE(cepack::ConvertUtf8ToCodePage(c.utf8, c.codePage, &out, &error));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(TextEncoding, RefusesTheFirstCharacterTheCodePageLacks) {
    struct Case {
        const char* label;
        uint32_t codePage;
        std::string utf8;
        uint32_t line, codePoint;
    };
    const Case cases[] = {
        {"Polish L in 1252, line 3", 1252, "[AppInfo]\r\nName=x\r\nVer=\xC5\x81\xC3\xB3\n", 3, 0x141},
        {"umlaut in Cyrillic", 1251, "\xC3\xB6", 1, 0xF6},
        {"emoji", 1252, "a\nb\n\xF0\x9F\x98\x80", 3, 0x1F600},
        {"byte 0x81 has no character in 1252", 1252, "\xC2\x81", 1, 0x81},
        {"malformed on line 2", 1252, "a\n\xC3(", 2, cepack::kMalformedText},
        {"Windows-1252 bytes handed in as UTF-8", 1252,
         "Gr\xF6\xDF"
         "e",
         1, cepack::kMalformedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string out;
        // Zeros match none of the expected lines, so a refusal that forgot to fill in the error
        // would be noticed.
        CodePageError error{0, 0};
        EXPECT_FALSE(cepack::ConvertUtf8ToCodePage(c.utf8, c.codePage, &out, &error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.codePoint, c.codePoint);
    }
}

TEST(TextEncoding, KnowsOnlyTheSingleByteCodePages) {
    for (uint32_t cp : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u})
        EXPECT_TRUE(cepack::IsSupportedCodePage(cp)) << cp;
    // Next to well-known pages of other kinds, such as 932 and 65001 for UTF-8, stand 1249 and
    // 1259, the direct neighbours of the accepted range.
    for (uint32_t cp : {0u, 437u, 932u, 1249u, 1259u, 65001u}) {
        EXPECT_FALSE(cepack::IsSupportedCodePage(cp)) << cp;
        std::string out;
        CodePageError error{7, 7};
        EXPECT_FALSE(cepack::ConvertUtf8ToCodePage("abc", cp, &out, &error)) << cp;
        EXPECT_EQ(error.line, 0u);
    }
}

TEST(TextEncoding, ConvertsWhateverItFinds) {
    struct Case {
        const char* label;
        std::string bytes;
        TextEncoding encoding;
        const char* expected;  // null: refused
    };
    // All cases go to page 1252. ASCII and 8-bit text pass through byte for byte, the other
    // encodings are converted and lose their mark. The surrogate cases are refused: the pair
    // stands for a character 1252 lacks, the lone half for no character at all.
    const Case cases[] = {
        {"ASCII as it is", "Name=Demo\n", TextEncoding::Ascii, "Name=Demo\n"},
        {"8-bit text as it is",
         "Name=Gr\xF6\xDF"
         "e\n",
         TextEncoding::Ansi,
         "Name=Gr\xF6\xDF"
         "e\n"},
        {"UTF-8",
         "Name=Gr\xC3\xB6\xC3\x9F"
         "e\n",
         TextEncoding::Utf8,
         "Name=Gr\xF6\xDF"
         "e\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFN=\xC3\x9C", TextEncoding::Utf8Bom, "N=\xDC"},
        {"UTF-16 LE with its mark", std::string("\xFF\xFEN\0=\0\xDC\0\n\0", 10), TextEncoding::Utf16Le,
         "N=\xDC\n"},
        {"UTF-16 BE with its mark", std::string("\xFE\xFF\0N\0=\0\xDC", 8), TextEncoding::Utf16Be, "N=\xDC"},
        {"UTF-16 LE surrogate pair", std::string("\xFF\xFE=\0\x3D\xD8\x00\xDE", 8), TextEncoding::Utf16Le,
         nullptr},
        {"UTF-16 LE lone surrogate", std::string("\xFF\xFE=\0\x3D\xD8", 6), TextEncoding::Utf16Le, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string out;
        CodePageError error{0, 0};
        TextEncoding found = TextEncoding::Ascii;
        bool ok = cepack::ConvertTextToCodePage(Bytes(c.bytes), 1252, &out, &error, &found);
        // The encoding found is reported even when the conversion is refused, so this check comes
        // before the result is looked at.
        EXPECT_EQ(found, c.encoding);
        EXPECT_EQ(ok, c.expected != nullptr);
        if (ok) {
            EXPECT_EQ(out, c.expected);
        }
    }
    std::string out;
    CodePageError error{0, 0};
    // The last argument may be null when the caller does not care which encoding was found.
    ASSERT_FALSE(cepack::ConvertTextToCodePage(Bytes(std::string("\xFF\xFE=\0\x3D\xD8\x00\xDE", 8)), 1252,
                                               &out, &error, nullptr));
    // The error names the whole character, not half of it: D83D DE00 joins to 0x10000 + 0x3D *
    // 0x400 + 0x200 = 0x1F600.
    EXPECT_EQ(error.codePoint, 0x1F600u);
}

// The number is padded to four hex digits and grows when it needs more. U+0081 is a control
// character and is shown without a quoted form.
TEST(TextEncoding, DescribesCharactersForMessages) {
    EXPECT_EQ(cepack::DescribeCodePoint(0x141), "U+0141 '\xC5\x81'");
    EXPECT_EQ(cepack::DescribeCodePoint(0x1F600), "U+1F600 '\xF0\x9F\x98\x80'");
    EXPECT_EQ(cepack::DescribeCodePoint(0x81), "U+0081");
    EXPECT_EQ(cepack::DescribeCodePoint(cepack::kMalformedText), "a malformed byte sequence");
}

}  // namespace
