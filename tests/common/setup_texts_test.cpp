// The table of the setup's own texts: slot filling, the rows' own rules, and
// the set in use falling back to the built-in English key by key.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "common/setup_texts.h"
#include "guarded_buffer.h"

namespace {

// Holds the text table to its rules: how slots in a template are filled and found, what a row must
// satisfy, and which text a lookup gives. The fill cases go through BuildGuarded, which takes a
// capacity and the result the call must return, and hands back the text for comparison. The lookup
// tests share one piece of state, the set given to SetupTextsUse, so each first puts in the set it
// needs. The test that installs a set of its own goes back to null at its end.
TEST(SetupTexts, FillPutsEverySlotValueIn) {
    struct Row {
        const char* label;
        const char* templ;
        // Values stand in the order name, version, device: {"Demo", "1.2", "Pocket PC"} turns
        // "{name} {version} {device}" into "Demo 1.2 Pocket PC".
        SetupTextSlots slots;
        const char* expected;
    } rows[] = {
        {"no slot", "Please wait...", {"A", "1", "D"}, "Please wait..."},
        {"each slot", "{name} {version} {device}", {"Demo", "1.2", "Pocket PC"}, "Demo 1.2 Pocket PC"},
        {"repeated", "{device}/{device}", {"", "", "iPaq"}, "iPaq/iPaq"},
        {"adjacent", "{name}{name}", {"ab", "", ""}, "abab"},
        {"null value", "[{version}]", {"x", nullptr, "y"}, "[]"},
        {"unknown word kept", "{title} {name}", {"Demo", "", ""}, "{title} Demo"},
        {"lone braces kept", "{ {name }", {"Demo", "", ""}, "{ {name }"},
        {"brace at end", "{name}{", {"Demo", "", ""}, "Demo{"},
        {"value with a slot is not refilled", "{name}", {"{version}", "1", ""}, "{version}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // 256 bytes is far more than these rows need, so a failure here is about the replacement
        // and not about space.
        std::string got = BuildGuarded(
            256, true, [&](char* out, size_t cap) { return SetupTextFill(out, cap, row.templ, row.slots); });
        EXPECT_EQ(got, row.expected);
    }
}

TEST(SetupTexts, FillRefusesWhatDoesNotFitAndLeavesNothing) {
    const SetupTextSlots slots{"Demo", "", ""};
    // "Demo for Windows CE Setup" is 25 bytes: 26 with its NUL.
    EXPECT_EQ(BuildGuarded(26, true,
                           [&](char* out, size_t cap) {
                               return SetupTextFill(out, cap, "{name} for Windows CE Setup", slots);
                           }),
              "Demo for Windows CE Setup");
    // With one byte less the NUL has no room. The call must return false and leave the empty
    // string, not the 24 characters "Demo for Windows CE Setu".
    EXPECT_EQ(BuildGuarded(25, false,
                           [&](char* out, size_t cap) {
                               return SetupTextFill(out, cap, "{name} for Windows CE Setup", slots);
                           }),
              "");
    // Even an empty text needs one byte for its NUL, so capacity 0 is a refusal and not a trivial
    // success.
    EXPECT_EQ(
        BuildGuarded(0, false, [&](char* out, size_t cap) { return SetupTextFill(out, cap, "", slots); }),
        "");
}

TEST(SetupTexts, SlotsInNamesKnownAndUnknownSlots) {
    struct Row {
        const char* templ;
        // A bit mask, so a slot used twice counts once.
        uint8_t slots;
        // True when braces enclose nothing but letters that name no slot, as in "{nom}". Braces
        // around nothing, a blank or a hyphen are plain text and do not count.
        bool unknown;
    } rows[] = {
        {"", 0, false},
        {"{name}", SlotName, false},
        {"{version} {device} {device}", SlotVersion | SlotDevice, false},
        {"{Name}", 0, true},  // slots are lowercase, as the table writes them
        {"{nom} {name}", SlotName, true},
        {"{} { name} {na-me}", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.templ);
        // Starts as the opposite of what is expected, so a call that leaves the flag unwritten
        // fails the row.
        bool unknown = !row.unknown;
        EXPECT_EQ(SetupTextSlotsIn(row.templ, &unknown), row.slots);
        EXPECT_EQ(unknown, row.unknown);
    }
}

TEST(SetupTexts, EveryRowKeepsItsOwnRules) {
    std::set<std::string> keys;
    for (int k = 0; k < SetupTextKeyCount; ++k) {
        const SetupTextRow& row = SetupTextTable[k];
        SCOPED_TRACE(row.key);
        EXPECT_TRUE(keys.insert(row.key).second) << "key given twice";
        // A row's position doubles as its SetupTextKey, so its name must lead back to the same
        // index. A row out of step with the enum would show the wrong text.
        EXPECT_EQ(SetupTextKeyByName(row.key), k);
        // Strictly less, because the capacity counts the NUL: 32 bytes take at most 31 characters.
        EXPECT_LT(strlen(row.english), row.capacity) << "the English does not fit its own capacity";
        bool unknown = true;
        EXPECT_EQ(SetupTextSlotsIn(row.english, &unknown), row.slots);
        EXPECT_FALSE(unknown);
    }
    // Names match in either case but only in full; one letter short gives -1, as null does.
    EXPECT_EQ(SetupTextKeyByName("WELCOME.AGREE"), TextAgreeButton);
    EXPECT_EQ(SetupTextKeyByName("welcome.agre"), -1);
    EXPECT_EQ(SetupTextKeyByName(nullptr), -1);
}

// An unbranded setup shows what it always showed, odd spellings and all.
TEST(SetupTexts, BuiltInEnglishIsTheSetupsLongstandingWording) {
    struct Row {
        SetupTextKey key;
        const char* text;
    } rows[] = {
        {TextAgreeButton, "I agree"},
        {TextDeclineButton, "I do not agree"},
        {TextPleaseWait, "Please wait..."},
        {TextNoConnection, "Can't Connect ActiveSync"},
        {TextHandOffCaption, "SETUP"},
        {TextAppMgrNotInstalled, "Windows CE Service:\n\nCeAppMgr.exe is not installed correctly"},
        {TextAppMgrNotFound, "Windows CE Service:\n\nCan not find CeAppMgr.exe"},
        {TextCopyFailed, "Setup:\n\nCan not copy one for more file(s) needed for setup"},
        {TextStartFailed, "WinExec:\n\nCan not lunch CeAppMgr.exe"},
        {TextDeviceKind0, "PalmSize PC"},
        {TextDeviceKind6, "E10X/PocketPC"},
    };
    // Puts no set in use, so the texts below come from the built-in table whatever ran before.
    SetupTextsUse(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(SetupTextTable[row.key].key);
        EXPECT_STREQ(SetupText(row.key), row.text);
    }
}

TEST(SetupTexts, SetInUseGivesItsTextsAndEnglishForTheRest) {
    // The braces make every text null, and null is what sends a key back to the English.
    SetupTextSet set{};
    set.language = 0x0407;
    set.texts[TextAgreeButton] = "Ich stimme zu";
    SetupTextsUse(&set);
    EXPECT_STREQ(SetupText(TextAgreeButton), "Ich stimme zu");
    EXPECT_STREQ(SetupText(TextDeclineButton), "I do not agree");
    // One past the last key: the answer must be an empty string, not null.
    EXPECT_STREQ(SetupText(static_cast<SetupTextKey>(SetupTextKeyCount)), "");
    SetupTextsUse(nullptr);
    EXPECT_STREQ(SetupText(TextAgreeButton), "I agree");
}

}  // namespace
