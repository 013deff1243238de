// The setup's own texts as cepack packs them: the shipped translations, a
// package's Languages and Texts.ini with their mistakes, the width checks,
// and the sets as resources of a built setup, read back by verify. Cases
// that build a real setup program use the cross build's setup.exe and are
// skipped without it.
#include <gtest/gtest.h>

#include <set>

#include "cepack_test_support.h"
#include "common/text_set_format.h"
#include "image/branding.h"
#include "image/pe_resources.h"
#include "image/stub_file.h"
#include "package/text_widths.h"
#include "package/texts.h"

namespace {

using cepack::Finding;
using cepack::PackedTextSet;
using cepack::Resource;
using cepack::Severity;

std::string Q(const std::string& s) { return ShellQuote(s); }

const std::string kRealStub = std::string(CESETUP_WIN32_DIR) + "/setup.exe";

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would end the helper and let the test go on. Use it directly in a test body, before
// anything needs the stub.
#define NEED_REAL_STUB() \
    if (!FileExists(kRealStub)) GTEST_SKIP() << "no cross-built setup.exe at " << kRealStub

// Renders findings as the messages a user would read. No findings give an empty string, so
// comparing with "" both demands silence and prints the unwanted messages when it fails.
std::string Joined(const std::vector<Finding>& findings) {
    std::string out;
    for (const Finding& f : findings) out += cepack::FindingText(cepack::FindingsOutput{"texts"}, f) + "\n";
    return out;
}

// A package as a publisher writes one: a name of ordinary length and a
// notice of the usual shape.
cepack::TextSample Sample(int32_t deviceKind) {
    cepack::TextSample s;
    s.appName = "Harbour Light Tide Tables";
    s.appVersion = "10.2.1";
    s.notice = "Copyright (C) 2026 Harbour Light Software";
    s.deviceKind = deviceKind;
    return s;
}

TEST(ShippedTexts, EverySetIsCompleteCleanAndFitsEveryControl) {
    std::set<uint16_t> languages;
    const std::vector<std::string> codes = cepack::ShippedLanguageCodes();
    EXPECT_EQ(codes.size(), 10u);
    for (const std::string& code : codes) {
        SCOPED_TRACE(code);
        PackedTextSet set;
        std::vector<Finding> findings;
        // The set has to load and to load without remarks; a mere warning in a shipped translation
        // fails here too.
        ASSERT_TRUE(cepack::ReadShippedTextSet(code, &set, &findings));
        EXPECT_EQ(Joined(findings), "");
        // Two translations with one language id would collide as resources, which are told apart
        // by that id. The insert reports false for an id already seen.
        EXPECT_TRUE(languages.insert(set.language).second) << "language id given twice";
        const bool central = code == "pl" || code == "cs";
        EXPECT_EQ(set.codePage, central ? 1250u : 1252u);
        // A text the translation leaves out would not be marked as given, so every key of the
        // table is asked for by name.
        for (int k = 0; k < SetupTextKeyCount; ++k) EXPECT_TRUE(set.given[k]) << SetupTextTable[k].key;
        // Measured in the dialog font, with every device kind's name.
        for (int32_t kind = 0; kind < 7; ++kind) {
            std::vector<Finding> widths;
            cepack::CheckTextSetWidths(set, Sample(kind), &widths);
            EXPECT_EQ(Joined(widths), "") << "device kind " << kind;
        }
    }
}

TEST(ShippedTexts, MendedEnglishDropsTheOldSpellings) {
    PackedTextSet en;
    std::vector<Finding> findings;
    // The code is accepted in capitals as well; the list of shipped codes has them small.
    ASSERT_TRUE(cepack::ReadShippedTextSet("EN", &en, &findings));
    std::string all;
    // All texts go into one string, parted by line ends, so one search per spelling covers them
    // all and cannot match across two texts.
    for (const std::string& t : en.texts) all += t + "\n";
    for (const char* old : {"Wecome", "lunch", "one for more", "Can not", "PalmSize"})
        EXPECT_EQ(all.find(old), std::string::npos) << old;
    // rfind from position 0 can match only at the start, so this asks whether the greeting begins
    // with these words. The slots are still in braces: filling them comes later.
    EXPECT_EQ(en.texts[TextWelcomeGreeting].rfind("Welcome to {name} version {version} Setup.\n\n", 0), 0u);
    EXPECT_FALSE(cepack::ReadShippedTextSet("xx", &en, &findings));
}

TEST(TextWidths, SumsCharactersAndWrapsAtBlanks) {
    // Widths from the measured table: 'I' 3, ' ' 3, 'a' 6.
    EXPECT_EQ(cepack::TextPixelWidth("I a", 1252), 3 + 3 + 6);
    EXPECT_EQ(cepack::TextPixelWidth("", 1252), 0);
    // The same byte is another letter in another code page: 0xA3 is a pound
    // sign in 1252 and a barred L in 1250, each with its own width.
    EXPECT_GT(cepack::TextPixelWidth("\xA3", 1252), 0);
    EXPECT_GT(cepack::TextPixelWidth("\xA3", 1250), 0);
    // With 'a' at 6 pixels and the blank at 3, "aaa aaa" is 18 + 3 + 18 = 39 wide: one line in 100
    // pixels, two in 30, and the blank at the break is dropped. Eight letters make 48; five of
    // them fill 30 exactly and still fit, so the limit is inclusive. Line ends in the text are
    // kept, and an empty text is one empty line.
    struct Row {
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    } rows[] = {
        {"aaa aaa", 100, {"aaa aaa"}},
        {"aaa aaa", 30, {"aaa", "aaa"}},
        {"aaa\n\naaa", 100, {"aaa", "", "aaa"}},
        {"aaaaaaaa", 30, {"aaaaa", "aaa"}},  // one word wider than the box: broken inside
        {"", 30, {""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(cepack::WrapToWidth(row.text, 1252, row.width), row.lines);
    }
}

// A sound, branded package with `settings` first in its cepack.ini and the
// given Texts.ini ("" for none).
void WritePackage(const std::string& dir, const std::string& settings, const std::string& texts) {
    WriteGoodPackage(dir);
    WritePublisherBranding(dir, settings);
    // An empty string leaves the package without the file, which is not the same as an empty
    // Texts.ini.
    if (!texts.empty()) WriteBytes(dir + "/Texts.ini", BytesOf(texts));
}

TEST(PackageTexts, BuildNamesEachMistakeWithItsFileAndLine) {
    NEED_REAL_STUB();
    const std::string langs = "[Build]\r\nLanguages=de,pl\r\n";
    struct Case {
        const char* label;
        std::string settings;
        std::string texts;
        int exitCode;
        // Every piece must appear somewhere in the output, in any order. An empty list means more
        // than nothing to look for: the build must then be free of warnings. As an example of the
        // figures, forty letters for progress.wait and the closing zero make 41 bytes, 9 more than
        // its 32-byte buffer holds.
        std::vector<std::string> says;
    } cases[] = {
        {"language cepack does not ship",
         "[Build]\r\nLanguages=de,dee\r\n",
         "",
         1,
         {"cepack.ini:2: error: Languages", "\"dee\"", "did you mean \"de\"?"}},
        {"unknown key",
         "",
         "[Texts]\r\nwelcome.agre=Yes\r\n",
         1,
         {"Texts.ini:2: error: unknown text key \"welcome.agre\"; did you mean \"welcome.agree\"?"}},
        {"slot missing",
         "",
         "[Texts]\r\nwelcome.greeting=Hello {name} {version}\r\n",
         1,
         {"Texts.ini:2: error: welcome.greeting lacks {device}"}},
        {"slot added",
         "",
         "[Texts]\r\nwelcome.caption={name} {version}\r\n",
         1,
         {"Texts.ini:2: error: welcome.caption: {version} is not a slot of this text"}},
        {"word in braces that is no slot",
         "",
         "[Texts]\r\nwelcome.caption={name} {titel}\r\n",
         1,
         {"{titel} is not a slot"}},
        {"too long for its buffer",
         "",
         "[Texts]\r\nprogress.wait=" + std::string(40, 'w') + "\r\n",
         1,
         {"Texts.ini:2: error: progress.wait is 41 bytes", "32-byte buffer", "shorten it by 9 bytes"}},
        {"character the set's code page lacks",
         langs,
         "[Texts.de]\r\nwelcome.agree=Tak \xC5\x82\r\n",
         1,
         {"Texts.ini:2: error: welcome.agree: U+0142", "code page 1252 of the de texts"}},
        {"the same character in the Polish set",
         langs,
         "[Texts.pl]\r\nwelcome.agree=Tak \xC5\x82\r\n",
         0,
         {}},
        {"section of a language not packed",
         langs,
         "[Texts.fr]\r\nwelcome.agree=Oui\r\n",
         1,
         {"Texts.ini:1: error: [Texts.fr]", "not in Languages"}},
        {"unknown section",
         "",
         "[Textes]\r\nwelcome.agree=Oui\r\n",
         1,
         {"Texts.ini:1: error: unknown section [Textes]"}},
        {"key before any section",
         "",
         "welcome.agree=Oui\r\n",
         1,
         {"Texts.ini:1: error:", "before any section"}},
        {"line without '='", "", "[Texts]\r\nwelcome.agree\r\n", 1, {"Texts.ini:2: error:", "has no '='"}},
        {"not UTF-8",
         "",
         "[Texts]\r\nwelcome.agree=J\xE9\r\n",
         1,
         {"Texts.ini: error: not UTF-8 text; save it as UTF-8"}},
        {"wider than its button: a warning with the pixels",
         "",
         "[Texts]\r\nwelcome.agree=I agree to all of this\r\n",
         0,
         {"Texts.ini:2: warning: welcome.agree \"I agree to all of this\" is",
          "pixels wider than its button"}},
        {"welcome text that wraps",
         "",
         "[Texts]\r\nwelcome.greeting=Welcome to {name} version {version} Setup, which will now install the "
         "application onto your {device} for you, if you agree.\\n\\nSetup will install {name} onto your "
         "{device}.\\nConnect it.\\n\r\n",
         0,
         {"Texts.ini:2: warning: welcome.greeting", "lines", "pixels wider than the box and wraps"}},
        {"a text given twice",
         "",
         "[Texts]\r\nwelcome.agree=Yes\r\nwelcome.agree=OK\r\n",
         0,
         {"Texts.ini:3: warning: welcome.agree is given twice"}},
        {"sound overrides of the built-in English", "", "[Texts]\r\nwelcome.agree=Accept\r\n", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case, so no Texts.ini or setup.exe of the case before can
        // influence this one.
        ScratchFolder f;
        WritePackage(f / "pkg", c.settings, c.texts);
        RunResult b =
            Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(kRealStub));
        EXPECT_EQ(b.exitCode, c.exitCode) << b.output;
        for (const std::string& s : c.says)
            EXPECT_NE(b.output.find(s), std::string::npos) << s << "\n" << b.output;
        if (c.says.empty()) {
            EXPECT_EQ(b.output.find("warning"), std::string::npos) << b.output;
        }
        // Mistakes that end the build leave no setup behind, while warnings alone still produce
        // one.
        EXPECT_EQ(FileExists(f / "setup.exe"), c.exitCode == 0);
    }
}

// Works on the program image alone, without the payload behind it. ReadPeResources answers with a
// problem text, empty on success. The checks are EXPECT because ASSERT can be used only in
// functions that return nothing; after a failure the list may be empty.
std::vector<Resource> ResourcesOf(const std::string& path) {
    Bytes image;
    std::vector<Resource> resources;
    EXPECT_TRUE(cepack::ReadProgramImage(path, &image));
    EXPECT_EQ(cepack::ReadPeResources(image, &resources), "");
    return resources;
}

// All sets share one type and name and differ in language, so the search has to compare all three.
// The result points into the caller's list and is valid only as long as that list is alive and
// unchanged; it is null when the language has no set.
const Resource* TextSetOf(const std::vector<Resource>& resources, uint16_t language) {
    for (const Resource& r : resources)
        if (r.type.id == cepack::kRtRcData && r.name.id == textset::kTextSetResource &&
            r.language == language)
            return &r;
    return nullptr;
}

TEST(PackageTexts, SetupCarriesOneResourcePerLanguageInOrder) {
    NEED_REAL_STUB();
    ScratchFolder f;
    // The blanks around "pl" must not become part of the code. The plain [Texts] section changes
    // the German set alone, the first in the list, as the rows below show: the Polish and English
    // buttons keep their shipped words.
    WritePackage(f / "pkg", "[Build]\r\nLanguages=de, pl ,en\r\n", "[Texts]\r\nwelcome.agree=Zustimmen\r\n");
    RunResult b = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(kRealStub));
    ASSERT_EQ(b.exitCode, 0) << b.output;
    RunResult l = Cepack("list " + Q(f / "setup.exe"));
    EXPECT_EQ(l.output.find("Texts.ini"), std::string::npos) << "Texts.ini is never packed\n" << l.output;

    const std::vector<Resource> r = ResourcesOf(f / "setup.exe");
    const Resource* index = cepack::FindResource(r, cepack::kRtRcData, textset::kTextSetIndexResource);
    ASSERT_NE(index, nullptr);
    // One place more than the three languages expected, so a surplus entry has room to show up in
    // the count.
    uint16_t languages[4] = {};
    ASSERT_EQ(ParseTextSetIndex(index->data.data(), index->data.size(), languages, 4), 3);
    // The order is that of Languages and not of the numbers: Polish, 0x0415, stands before
    // English, 0x0409.
    EXPECT_EQ(languages[0], 0x0407);
    EXPECT_EQ(languages[1], 0x0415);
    EXPECT_EQ(languages[2], 0x0409);
    struct Row {
        uint16_t language;
        uint16_t codePage;  // as packed: 0 for a set of ASCII only
        const char* agree;
    } rows[] = {{0x0407, 1252, "Zustimmen"}, {0x0415, 1250, "Akceptuj\xEA"}, {0x0409, 0, "I agree"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        const Resource* set = TextSetOf(r, row.language);
        ASSERT_NE(set, nullptr);
        SetupTextSet parsed{};
        ASSERT_EQ(ParseTextSet(set->data.data(), set->data.size(), &parsed), TextSetOk);
        EXPECT_EQ(parsed.codePage, row.codePage);
        EXPECT_STREQ(parsed.texts[TextAgreeButton], row.agree);
    }
    RunResult v = Cepack("verify " + Q(f / "setup.exe"));
    EXPECT_EQ(v.exitCode, 0) << v.output;
    EXPECT_NE(v.output.find("result: 0 problems"), std::string::npos) << v.output;
    // Verify's remarks about a set name its language with these words, so their absence means that
    // it had nothing to say about the three sets.
    EXPECT_EQ(v.output.find("texts for language"), std::string::npos) << v.output;
}

TEST(PackageTexts, UntranslatedSetupCarriesNoSets) {
    NEED_REAL_STUB();
    ScratchFolder f;
    // Neither Languages nor a Texts.ini: the setup then runs on its built-in texts, and both the
    // sets and their index must be missing.
    WritePackage(f / "pkg", "", "");
    ASSERT_EQ(
        Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(kRealStub)).exitCode,
        0);
    const std::vector<Resource> r = ResourcesOf(f / "setup.exe");
    EXPECT_EQ(cepack::FindResource(r, cepack::kRtRcData, textset::kTextSetResource), nullptr);
    EXPECT_EQ(cepack::FindResource(r, cepack::kRtRcData, textset::kTextSetIndexResource), nullptr);
}

// A built setup whose sets another tool changed: verify reads them as the
// setup would and says what the user would see.
TEST(PackageTexts, VerifyChecksTheSetsOfABuiltSetup) {
    NEED_REAL_STUB();
    ScratchFolder f;
    WritePackage(f / "pkg", "[Build]\r\nLanguages=de,fr\r\n", "");
    ASSERT_EQ(
        Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(kRealStub)).exitCode,
        0);
    // exe is the whole file, image only the program at its front. The cases change the image and
    // lay it back over a copy of the whole file.
    Bytes exe, image;
    ReadBytes(f / "setup.exe", &exe);
    ASSERT_TRUE(cepack::ReadProgramImage(f / "setup.exe", &image));
    struct Case {
        const char* label;
        uint16_t language;
        // The bytes begin with little-endian words: E4 04 is 0x04E4, code page 1252, and in the
        // one-text cases the third word names the text, 1 for welcome.greeting and 2 for
        // welcome.agree. The text follows, closed by a zero. The short set is padded with 'x' so
        // that no zero byte follows and its text never ends.
        std::string data;  // the set's new bytes, padded to its old size with `pad`
        char pad;
        std::vector<std::string> says;
    } cases[] = {
        {"greeting without its slots",
         0x0407,
         std::string("\xE4\x04\x01\x00\x01\x00Hallo\0", 12),
         '\0',
         {"language 0x0407: welcome.greeting lacks {name}, {version}, {device}"}},
        {"set cut short",
         0x040C,
         std::string("\xE4\x04\x05\x00", 4),
         'x',
         {"language 0x040C: the set ends inside a text"}},
        {"button wider than the box",
         0x0407,
         std::string("\xE4\x04\x01\x00\x02\x00", 6) + "Ich stimme allem zu" + std::string(1, '\0'),
         '\0',
         {"warning: the setup's texts for language 0x0407: welcome.agree", "pixels wider than its button"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Resource> r;
        // Read again from the untouched image for every case, so the changes of one case do not
        // carry over into the next.
        ASSERT_EQ(cepack::ReadPeResources(image, &r), "");
        for (Resource& res : r)
            if (res.type.id == cepack::kRtRcData && res.name.id == textset::kTextSetResource &&
                res.language == c.language) {
                // The new bytes overwrite the old set in place and the rest is filled up, so the
                // resource keeps its length; data longer than the old set would be written past
                // its end.
                ASSERT_LE(c.data.size(), res.data.size());
                std::copy(c.data.begin(), c.data.end(), res.data.begin());
                std::fill(res.data.begin() + c.data.size(), res.data.end(), c.pad);
            }
        Bytes patched = image;
        ASSERT_EQ(cepack::WritePeResources(&patched, r), "");
        ASSERT_EQ(patched.size(), image.size());  // the same room: the payload stays where it is
        Bytes changed = exe;
        // Right only because both images have the same size, as checked above: a longer one would
        // run over the start of the payload, which has to stay intact for verify to read.
        std::copy(patched.begin(), patched.end(), changed.begin());
        WriteBytes(f / "patched.exe", changed);
        RunResult v = Cepack("verify " + Q(f / "patched.exe"));
        for (const std::string& s : c.says)
            EXPECT_NE(v.output.find(s), std::string::npos) << s << "\n" << v.output;
    }
}

}  // namespace
