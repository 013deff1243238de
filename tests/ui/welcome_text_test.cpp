// Caption, welcome and licence texts of the welcome dialog, and the shape of
// the publisher's build-time texts they are made of.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/licence_texts.h"
#include "ui/welcome_text.h"
#include "guarded_buffer.h"

namespace {

// Checks the assembled texts by running each builder through BuildGuarded, which takes a buffer
// capacity, the result code expected and a lambda that calls the builder, and gives back the text
// for comparison. One group of tests pins whole texts and the capacity limits. LicenceTexts
// instead examines the publisher's constants, because the builders join them to the application
// name without adding blanks or line breaks. The last test passes its own PublisherTexts. The
// tests share constants alone, so they can run in any order.
constexpr size_t kScratch = 10000;  // the dialog assembles every text in scratch
// Stands for the longest application name in the size test. At namespace scope it can be used by
// lambdas that capture nothing, and its c_str() stays valid during the call.
const std::string kLongestName(63, 'N');

TEST(WelcomeText, CaptionAppendsForWindowsCeSetup) {
    // The empty name shows that the suffix is appended as it is: its leading blank stays, and no
    // other name is put in.
    struct Row {
        const char* appName;
        const char* expected;
    } rows[] = {
        {"(title)", "(title) for Windows CE Setup"},
        {"Demo", "Demo for Windows CE Setup"},
        {"", " for Windows CE Setup"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.appName);
        std::string got = BuildGuarded(
            kScratch, TextOk, [&](char* out, size_t cap) { return BuildCaptionText(out, cap, row.appName); });
        EXPECT_EQ(got, row.expected);
    }
}

TEST(WelcomeText, GreetingNamesTheDeviceInBothSlots) {
    std::string got = BuildGuarded(kScratch, TextOk, [](char* out, size_t cap) {
        return BuildWelcomeText(out, cap, "Demo", "1.2", "Pocket PC");
    });
    // The greeting uses bare line feeds, unlike the licence with its CR LF. The notice follows the
    // last line feed directly and gets no line end of its own.
    std::string expected =
        "Wecome to Demo version 1.2 Setup.\n"
        "\n"
        "Setup will install Demo onto your Pocket PC.\n"
        "Please ensure your Pocket PC is connected and turned on.\n" +
        std::string(PublisherNotice);
    EXPECT_EQ(got, expected);
}

TEST(WelcomeText, LicenceIsLeadInNameBodyWithNameAfterManufacturerOf) {
    std::string got = BuildGuarded(
        kScratch, TextOk, [](char* out, size_t cap) { return BuildLicenceText(out, cap, "Demo Planner"); });
    EXPECT_EQ(got, std::string(LicenceLeadIn) + "Demo Planner" + LicenceBody);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // It and the next check hold even if the constants used in the full comparison change.
    EXPECT_EQ(got.rfind("***IMPORTANT-READ CAREFULLY***\r\n", 0), 0u);
    EXPECT_NE(got.find("the manufacturer of Demo Planner (\"SOFTWARE\")."), std::string::npos);
}

TEST(WelcomeText, LongestNameAndVersionFitScratch) {
    std::string licence = BuildGuarded(kScratch, TextOk, [](char* out, size_t cap) {
        return BuildLicenceText(out, cap, kLongestName.c_str());
    });
    EXPECT_EQ(licence.size(), strlen(LicenceLeadIn) + 63 + strlen(LicenceBody));
    // The added 1 is the terminating NUL. The strict comparison asks for at least one byte to
    // spare beyond it.
    EXPECT_LT(licence.size() + 1, kScratch);
    // The returned text is dropped here: what matters is that the longest name, with a
    // 15-character version, still gives TextOk.
    BuildGuarded(kScratch, TextOk, [](char* out, size_t cap) {
        return BuildWelcomeText(out, cap, kLongestName.c_str(), "123456789012345", "E10X/PocketPC");
    });
}

TEST(WelcomeText, TextThatDoesNotFitIsRefusedWithoutOverrun) {
    // The caption is 25 characters, so a capacity of 25 leaves no room for the NUL and is refused,
    // while 26 is the smallest that works.
    const size_t captionLength = strlen("Demo for Windows CE Setup");
    struct Row {
        const char* label;
        size_t capacity;
        WelcomeTextResult expected;
    } rows[] = {
        {"zero capacity", 0, TextTooLong},
        {"one byte", 1, TextTooLong},
        {"NUL does not fit", captionLength, TextTooLong},
        {"exact fit", captionLength + 1, TextOk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string got = BuildGuarded(row.capacity, row.expected, [](char* out, size_t cap) {
            return BuildCaptionText(out, cap, "Demo");
        });
        // A refused text must leave an empty string, not a cut one. With capacity 0 there is no
        // byte to hold even the NUL, so nothing is asked of the contents.
        if (row.expected == TextOk) {
            EXPECT_EQ(got.size(), captionLength);
        } else if (row.capacity > 0) {
            EXPECT_EQ(got, "");
        }
    }
    BuildGuarded(100, TextTooLong, [](char* out, size_t cap) { return BuildLicenceText(out, cap, "Demo"); });
    // The greeting's first line takes 34 characters with its line feed, so 40 bytes run out in the
    // middle of the text, after some pieces have already fitted.
    BuildGuarded(40, TextTooLong, [](char* out, size_t cap) {
        return BuildWelcomeText(out, cap, "Demo", "1.0", "Pocket PC");
    });
}

// Lines of a CR LF text; fails the test on a bare LF or CR.
std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find("\r\n", start);
        // The last piece has no CR LF after it and runs to the end of the text. A text that ends
        // in CR LF therefore yields a final empty line: "a\r\n" gives "a" and "".
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The CR LF pairs are cut away by now, so a CR or LF still in the line stands alone:
        // "a\r\r\nb" fails on its first line, "a\r".
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare line break in: " << line;
        lines.push_back(line);
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

TEST(LicenceTexts, KeepTheShapeTheDialogReliesOn) {
    std::string leadIn = LicenceLeadIn;
    ASSERT_EQ(leadIn.rfind("***IMPORTANT-READ CAREFULLY***\r\n", 0), 0u);
    std::vector<std::string> leadLines = CrLfLines(leadIn);
    // Two lines mean exactly one CR LF: the heading, then a single paragraph that runs on into the
    // application name.
    ASSERT_EQ(leadLines.size(), 2u);
    const std::string ending = "the manufacturer of ";
    // Without this guard the subtraction below would wrap around for a short text and substr would
    // throw.
    ASSERT_GE(leadIn.size(), ending.size());
    EXPECT_EQ(leadIn.substr(leadIn.size() - ending.size()), ending);
    EXPECT_NE(leadIn.find("(\"EULA\")"), std::string::npos);
    EXPECT_NE(leadIn.find("(\"Manufacturer\")"), std::string::npos);

    std::string body = LicenceBody;
    // The leading blank belongs to the body, since the name is joined to it with nothing between.
    EXPECT_EQ(body.rfind(" (\"SOFTWARE\").", 0), 0u);
    std::vector<std::string> lines = CrLfLines(body);
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(lines.back().empty()) << "no line break after the closing line";
    const char* headings[] = {"***LICENSE***", "***SOFTWARE LICENSE***", "***GRANT OF LICENSE***",
                              "***LIMITED WARRANTY***", "***GENERAL***"};
    // Each search starts after the heading found before, so headings that are present but in
    // another order fail too.
    size_t at = 0;
    for (const char* heading : headings) {
        SCOPED_TRACE(heading);
        size_t i = at;
        while (i < lines.size() && lines[i] != heading) ++i;
        // This has to stop the test: when nothing is found i equals lines.size(), and the lines
        // below index around it.
        ASSERT_LT(i, lines.size()) << "heading missing or out of order";
        EXPECT_TRUE(lines[i - 1].empty()) << "no empty line before the heading";
        ASSERT_LT(i + 1, lines.size());
        EXPECT_FALSE(lines[i + 1].empty()) << "heading without a paragraph";
        at = i + 1;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[lines.size() - 2].empty()) << "no empty line before the closing line";

    std::string notice = PublisherNotice;
    // The notice has to be a single line, as it closes the greeting and another test finds it
    // after the last line feed.
    EXPECT_EQ(notice.find_first_of("\r\n"), std::string::npos);
    EXPECT_FALSE(notice.empty());

    std::string support = SupportText;
    size_t lf = support.find('\n');
    ASSERT_NE(lf, std::string::npos);
    // One line feed and no break after it: "a\nb" passes, "a\nb\n" does not.
    EXPECT_EQ(support.find_first_of("\r\n", lf + 1), std::string::npos) << "exactly two lines";
    EXPECT_EQ(support.find('\r'), std::string::npos);
    EXPECT_EQ(support.find('"'), std::string::npos) << "the dialog template quotes it";
}

}  // namespace

namespace {

// The setup takes the publisher's texts from its resources: lengths, no NULs.
TEST(WelcomeText, PublisherTextsAreTakenByLengthNotByNul) {
    const char resources[] = "NoticeXLeadIn XBodyX";
    // The slices are "Notice", "LeadIn " and "XBody". No NUL ends the first two, so a builder that
    // looked for one would run on into the neighbouring text.
    PublisherTexts texts{{resources, 6}, {resources + 7, 7}, {resources + 14, 5}, {nullptr, 0}};
    std::string welcome = BuildGuarded(kScratch, TextOk, [&](char* out, size_t cap) {
        return BuildWelcomeText(out, cap, "Demo", "1.0", "Pocket PC", texts);
    });
    EXPECT_EQ(welcome.substr(welcome.rfind('\n') + 1), "Notice");
    std::string licence = BuildGuarded(
        kScratch, TextOk, [&](char* out, size_t cap) { return BuildLicenceText(out, cap, "Demo", texts); });
    EXPECT_EQ(licence, "LeadIn DemoXBody");
    // A missing text reads as empty; a licence one byte over the buffer is refused whole.
    PublisherTexts none{};
    EXPECT_EQ(BuildGuarded(kScratch, TextOk,
                           [&](char* out, size_t cap) { return BuildLicenceText(out, cap, "Demo", none); }),
              "Demo");
    // The body is 9996 characters. With "abc" it makes 9999 and the NUL fills the buffer exactly;
    // "abcd" needs 10001 bytes.
    const std::string big(kScratch - 4, 'b');
    PublisherTexts over{{nullptr, 0}, {nullptr, 0}, {big.data(), big.size()}, {nullptr, 0}};
    BuildGuarded(kScratch, TextOk,
                 [&](char* out, size_t cap) { return BuildLicenceText(out, cap, "abc", over); });
    BuildGuarded(kScratch, TextTooLong,
                 [&](char* out, size_t cap) { return BuildLicenceText(out, cap, "abcd", over); });
}

}  // namespace
