// The packed text sets as the setup reads them out of its resources, and the
// choice of the set to show from the user's language and the system's code
// page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_set_format.h"

namespace {

// "04e4 0200 | 0200 'Ja' 00 | 0300 'Nein' 00" style: hex bytes, blanks and
// bars ignored, 'quoted' runs taken as they are.
std::vector<uint8_t> Bytes(const std::string& spec) {
    // A spec must be well formed: each quote closed, hex digits in pairs and not split by a blank.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < spec.size();) {
        char c = spec[i];
        if (c == ' ' || c == '|') {
            ++i;
        } else if (c == '\'') {
            // The quotes are dropped and no NUL is added. Specs therefore write 00 after a text,
            // which lets a row leave it out on purpose.
            size_t end = spec.find('\'', i + 1);
            out.insert(out.end(), spec.begin() + i + 1, spec.begin() + end);
            i = end + 1;
        } else {
            // Two digits make one byte, in the order written. 16-bit numbers thus appear low byte
            // first: "e404" is 0x04E4, code page 1252.
            out.push_back(static_cast<uint8_t>(std::stoi(spec.substr(i, 2), nullptr, 16)));
            i += 2;
        }
    }
    return out;
}

// A set is a 16-bit code page, a 16-bit count, then for each text a 16-bit key and the text with
// its NUL. In "e404 0200 | 0200 'Ja' 00 | 0300 'Nein' 00" that is code page 1252 and two texts,
// with key 2 for TextAgreeButton and 3 for TextDeclineButton.
TEST(TextSetFormat, ParsesWholeSetsAndRefusesDamagedOnes) {
    const std::string longButton = "'" + std::string(32, 'x') + "'";  // 33 bytes with NUL, over 32
    struct Row {
        const char* label;
        std::string data;
        TextSetResult result;
        // Stays 0 when the data is refused: "no header" has both bytes of 1252, yet the caller
        // must not see them.
        uint16_t codePage;
        // Null in each refused row, even for texts read before the damage. In "over capacity" the
        // sound 'Nein' comes first and still must not remain, so a caller never gets half a set.
        const char* agree;    // TextAgreeButton, or null
        const char* decline;  // TextDeclineButton, or null
    } rows[] = {
        {"two texts", "e404 0200 | 0200 'Ja' 00 | 0300 'Nein' 00", TextSetOk, 1252, "Ja", "Nein"},
        {"empty set", "0000 0000", TextSetOk, 0, nullptr, nullptr},
        {"empty text", "0000 0100 | 0200 00", TextSetOk, 0, "", nullptr},
        {"unknown key skipped", "0000 0200 | 3412 'later' 00 | 0300 'Nein' 00", TextSetOk, 0, nullptr,
         "Nein"},
        {"trailing bytes ignored", "0000 0100 | 0200 'Ja' 00 | ffff", TextSetOk, 0, "Ja", nullptr},
        {"no header", "e404 02", TextSetTruncated, 0, nullptr, nullptr},
        {"count beyond data", "0000 0200 | 0200 'Ja' 00", TextSetTruncated, 0, nullptr, nullptr},
        {"half a key", "0000 0100 | 02", TextSetTruncated, 0, nullptr, nullptr},
        {"text without NUL", "0000 0100 | 0200 'Ja'", TextSetTruncated, 0, nullptr, nullptr},
        {"over capacity", "0000 0200 | 0300 'Nein' 00 | 0200 " + longButton + " 00", TextSetTooLong, 0,
         nullptr, nullptr},
        {"key twice", "0000 0200 | 0200 'Ja' 00 | 0200 'Jo' 00", TextSetDuplicateKey, 0, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<uint8_t> data = Bytes(row.data);
        SetupTextSet set{};
        // No row carries this key, so the text can vanish only if the parser clears the set it is
        // given, on refusal as well as on success.
        set.texts[TextPleaseWait] = "left from before";
        EXPECT_EQ(ParseTextSet(data.data(), data.size(), &set), row.result);
        EXPECT_EQ(set.codePage, row.codePage);
        EXPECT_STREQ(set.texts[TextPleaseWait], nullptr);
        // Null and "" are different results: null means the set lacks the key, "" means it carries
        // an empty text.
        if (row.agree)
            EXPECT_STREQ(set.texts[TextAgreeButton], row.agree);
        else
            EXPECT_EQ(set.texts[TextAgreeButton], nullptr);
        if (row.decline)
            EXPECT_STREQ(set.texts[TextDeclineButton], row.decline);
        else
            EXPECT_EQ(set.texts[TextDeclineButton], nullptr);
    }
}

TEST(TextSetFormat, IndexListsLanguagesInOrder) {
    uint16_t languages[3] = {};
    // A 16-bit count, then that many language identifiers, low byte first: "0704" is 0x0407.
    std::vector<uint8_t> index = Bytes("0300 | 0704 0c04 1504");
    ASSERT_EQ(ParseTextSetIndex(index.data(), index.size(), languages, 3), 3);
    EXPECT_EQ(languages[0], 0x0407);
    EXPECT_EQ(languages[2], 0x0415);
    // Too little room is no error: the first two languages are given and the third is left out.
    EXPECT_EQ(ParseTextSetIndex(index.data(), index.size(), languages, 2), 2) << "capacity caps the count";
    // The count promises three languages and two follow. Damaged data is refused as a whole with
    // -1, not shortened to what is there.
    std::vector<uint8_t> cut = Bytes("0300 | 0704 0c04");
    EXPECT_EQ(ParseTextSetIndex(cut.data(), cut.size(), languages, 3), -1);
    // One byte is not even a whole count.
    EXPECT_EQ(ParseTextSetIndex(cut.data(), 1, languages, 3), -1);
}

TEST(TextSetFormat, ChoiceFollowsTheUsersLanguageThenThePackagesFirstSet) {
    // A package of German, French, Polish (1250) and Portuguese (Brazil),
    // plus an ASCII-only English that any code page shows.
    const uint16_t languages[] = {0x0407, 0x040C, 0x0415, 0x0416, 0x0409};
    // Runs parallel to languages. A set can be shown if its code page is the system's or 0.
    const uint16_t codePages[] = {1252, 1252, 1250, 1252, 0};
    struct Row {
        const char* label;
        uint16_t forced;
        uint16_t user;
        uint16_t systemCodePage;
        // Index into both arrays. Sets that cannot be shown are out first; then the forced
        // language is tried, then the user's, then the first set left. For a German user on 1250
        // only indexes 2 and 4 remain, neither is German, so the answer is 2.
        int expected;
    } rows[] = {
        {"German user", 0, 0x0407, 1252, 0},
        {"French user", 0, 0x040C, 1252, 1},
        {"Polish user on 1250", 0, 0x0415, 1250, 2},
        {"Swiss German: primary language", 0, 0x0807, 1252, 0},
        {"Canadian French: primary language", 0, 0x0C0C, 1252, 1},
        {"Portugal: the Brazilian set by primary language", 0, 0x0816, 1252, 3},
        {"US English: exact", 0, 0x0409, 1252, 4},
        {"British English: primary", 0, 0x0809, 1252, 4},
        {"Italian user: no set, the first", 0, 0x0410, 1252, 0},
        {"no user language known: the first", 0, 0, 1252, 0},
        {"Polish user on 1252: Polish bytes would show wrong", 0, 0x0415, 1252, 0},
        {"Czech user on 1250: only Polish and English show right, Polish first", 0, 0x0405, 1250, 2},
        {"German user on 1250: German cannot be shown", 0, 0x0407, 1250, 2},
        {"forced French over a German user", 0x040C, 0x0407, 1252, 1},
        {"forced by primary language", 0x080C, 0x0407, 1252, 1},
        {"forced language not carried: the user's", 0x0410, 0x040C, 1252, 1},
        {"forced Polish on 1252: the user's", 0x0415, 0x040C, 1252, 1},
        {"Thai system: only the ASCII set", 0, 0x041E, 874, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ChooseTextSet(languages, codePages, 5, row.forced, row.user, row.systemCodePage),
                  row.expected);
    }
}

TEST(TextSetFormat, ChoiceWithNothingShowableIsTheBuiltInEnglish) {
    const uint16_t languages[] = {0x0415, 0x0405};
    const uint16_t codePages[] = {1250, 1250};
    // Even an exact language match does not help when both sets need 1250 and the system has 1252.
    EXPECT_EQ(ChooseTextSet(languages, codePages, 2, 0, 0x0415, 1252), -1);
    // Here the Polish set would match in language and code page, so only the count of 0 can give
    // -1.
    EXPECT_EQ(ChooseTextSet(languages, codePages, 0, 0, 0x0415, 1250), -1);
    // With a count of 0 the arrays may be null, and a forced language changes nothing.
    EXPECT_EQ(ChooseTextSet(nullptr, nullptr, 0, 0x0407, 0x0407, 1252), -1);
}

}  // namespace
