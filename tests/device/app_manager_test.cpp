// Staging directory, CAB entry names and the application manager's command
// line, including the inputs that must be refused rather than cut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/app_manager.h"
#include "guarded_buffer.h"

namespace {

// Checks the texts behind the hand-off to the application manager: its App Paths value leads to a
// staging folder, the folder to staged file paths, and both to the command line. Most cases run
// through BuildHandOffText, which ties a refusal to an empty result. The value is unquoted before
// BuildStagingDir takes the folder from it, as the last test does. Capacities count the NUL, so
// kCap - 1 characters is the longest text that fits, and the boundary cases are computed from
// that.
constexpr size_t kCap = handoff::kBufferCapacity;

// A refused build must also leave the empty string, never a cut path.
template <typename Build>
std::string BuildHandOffText(size_t capacity, HandOffBuildResult expected, Build build) {
    std::string got = BuildGuarded(capacity, expected, build);
    if (expected != HandOffOk) {
        EXPECT_EQ(got, "");
    }
    return got;
}

TEST(BuildStagingDir, NineXUsesTheManagersFolderNtTheTempDir) {
    struct Row {
        const char* label;
        PlatformFamily family;
        // On 9x this must be at least as long as CEAPPMGR.EXE, 12 characters. Exactly 12 leaves an
        // empty folder and gives plain "Demo"; the 10 of APPMGR.EXE give HandOffNoBase. On NT it
        // is not looked at, so even "x" passes.
        const char* value;
        // Comes with its closing backslash, since none is added: "D:\Temp\" and "Demo" give
        // "D:\Temp\Demo".
        const char* tempDir;
        const char* cabBase;
        HandOffBuildResult expected;
        const char* staging;
    } rows[] = {
        {"9x", Family9x, "D:\\Tools\\CEAPPMGR.EXE", "C:\\Temp\\", "Demo", HandOffOk, "D:\\Tools\\Demo"},
        {"9x ignores the temp dir", Family9x, "C:\\Program Files\\CE\\ceappmgr.exe", "", "Demo", HandOffOk,
         "C:\\Program Files\\CE\\Demo"},
        {"NT", FamilyNt, "D:\\Tools\\CEAPPMGR.EXE", "D:\\Temp\\", "Demo", HandOffOk, "D:\\Temp\\Demo"},
        {"NT ignores a short value", FamilyNt, "x", "D:\\Temp\\", "Demo", HandOffOk, "D:\\Temp\\Demo"},
        {"9x value of just the file name", Family9x, "CEAPPMGR.EXE", "", "Demo", HandOffOk, "Demo"},
        {"9x value shorter than CEAPPMGR.EXE", Family9x, "APPMGR.EXE", "C:\\Temp\\", "Demo", HandOffNoBase,
         ""},
        {"9x empty value", Family9x, "", "C:\\Temp\\", "Demo", HandOffNoBase, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string got = BuildHandOffText(kCap, row.expected, [&](char* out, size_t cap) {
            return BuildStagingDir(out, cap, row.family, row.value, row.tempDir, row.cabBase);
        });
        EXPECT_EQ(got, row.staging);
    }
}

TEST(BuildStagingDir, TooLongIsRefusedAtTheExactBoundary) {
    const std::string cabBase(63, 'c');
    // With a capacity of 260 this is 260 - 1 - 63 = 196 characters. They carry no backslash, so
    // the sum also shows that the builder puts nothing between folder and base name.
    const std::string fitsTemp(kCap - 1 - cabBase.size(), 't');  // 259 characters in all
    const std::string overTemp(fitsTemp.size() + 1, 't');
    std::string got = BuildHandOffText(kCap, HandOffOk, [&](char* out, size_t cap) {
        return BuildStagingDir(out, cap, FamilyNt, "", fitsTemp.c_str(), cabBase.c_str());
    });
    // The buffer is full to its last byte, so a limit set one too low would show here.
    EXPECT_EQ(got.size(), kCap - 1);
    BuildHandOffText(kCap, HandOffTooLong, [&](char* out, size_t cap) {
        return BuildStagingDir(out, cap, FamilyNt, "", overTemp.c_str(), cabBase.c_str());
    });
    // 9x: the value's folder plus the base name overflow the same way.
    const std::string value = std::string(kCap - 1 - cabBase.size(), 'v') + "\\CEAPPMGR.EXE";
    BuildHandOffText(kCap, HandOffTooLong, [&](char* out, size_t cap) {
        return BuildStagingDir(out, cap, Family9x, value.c_str(), "", cabBase.c_str());
    });
}

TEST(BuildCabEntryName, JoinsBaseTokenAndCab) {
    EXPECT_EQ(
        BuildHandOffText(kCap, HandOffOk,
                         [](char* out, size_t cap) { return BuildCabEntryName(out, cap, "Demo", "mips"); }),
        "Demo.mips.CAB");
    EXPECT_EQ(
        BuildHandOffText(kCap, HandOffOk,
                         [](char* out, size_t cap) { return BuildCabEntryName(out, cap, "Demo", "e100"); }),
        "Demo.e100.CAB");
    // The longest possible name, 63 + 1 + 4 + 4 = 72 characters, always fits.
    const std::string base(63, 'b');
    std::string got = BuildHandOffText(kCap, HandOffOk, [&](char* out, size_t cap) {
        return BuildCabEntryName(out, cap, base.c_str(), "e100");
    });
    EXPECT_EQ(got.size(), 72u);
    // "Demo.arm.CAB" is 12 characters and needs 13 bytes, so 8 must be refused and not give a
    // shortened name.
    BuildHandOffText(8, HandOffTooLong,
                     [](char* out, size_t cap) { return BuildCabEntryName(out, cap, "Demo", "arm"); });
}

TEST(BuildStagedFilePath, JoinsFolderAndNameOrRefusesWhatDoesNotFit) {
    char out[16];
    // Folder 9, backslash 1 and "Setup.ini" 9 make 19 characters, 20 bytes with the NUL, against
    // 16.
    EXPECT_EQ(BuildStagedFilePath(out, sizeof(out), "C:\\T\\Demo", "Setup.ini"), HandOffTooLong);
    // The array was never initialised, so the empty string has to be written by the refusing call
    // itself.
    EXPECT_STREQ(out, "");
    char path[64];
    ASSERT_EQ(BuildStagedFilePath(path, sizeof(path), "C:\\T\\Demo", "Demo.arm.CAB"), HandOffOk);
    EXPECT_STREQ(path, "C:\\T\\Demo\\Demo.arm.CAB");
}

TEST(BuildAppManagerCommandLine, QuotesTheProgramAndTheStagedIni) {
    struct Row {
        const char* label;
        const char* value;
        const char* staging;
        // The staged path is quoted in each row; the value gets quotes only if it does not begin
        // with one. Without them Windows may end the program name at the first blank, as in
        // "C:\Program". Arguments behind an existing closing quote, such as /q, stay outside the
        // quotes.
        const char* expected;
    } rows[] = {
        {"plain", "D:\\Tools\\CEAPPMGR.EXE", "D:\\Tools\\Demo",
         "\"D:\\Tools\\CEAPPMGR.EXE\" \"D:\\Tools\\Demo\\Setup.ini\""},
        {"folder with spaces", "C:\\Program Files\\Windows CE Services\\CEAPPMGR.EXE", "C:\\Temp\\My App",
         "\"C:\\Program Files\\Windows CE Services\\CEAPPMGR.EXE\" \"C:\\Temp\\My App\\Setup.ini\""},
        {"already quoted", "\"C:\\Program Files\\CEAPPMGR.EXE\"", "C:\\Temp\\Demo",
         "\"C:\\Program Files\\CEAPPMGR.EXE\" \"C:\\Temp\\Demo\\Setup.ini\""},
        {"quoted with arguments", "\"C:\\CE\\CEAPPMGR.EXE\" /q", "C:\\Temp\\Demo",
         "\"C:\\CE\\CEAPPMGR.EXE\" /q \"C:\\Temp\\Demo\\Setup.ini\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string got = BuildHandOffText(kCap, HandOffOk, [&](char* out, size_t cap) {
            return BuildAppManagerCommandLine(out, cap, row.value, row.staging);
        });
        EXPECT_EQ(got, row.expected);
    }
}

TEST(BuildAppManagerCommandLine, TooLongIsRefusedAtTheExactBoundary) {
    // Quotes, blank, backslash and "Setup.ini": 2 + 1 + 2 + 1 + 9 = 15 characters around the two paths.
    const std::string value = "C:\\CEAPPMGR.EXE";
    // The value is 15 characters, so at a capacity of 260 this is 260 - 1 - 15 - 15 = 229, and the
    // whole line comes to 259.
    const std::string fits(kCap - 1 - 15 - value.size(), 's');
    std::string got = BuildHandOffText(kCap, HandOffOk, [&](char* out, size_t cap) {
        return BuildAppManagerCommandLine(out, cap, value.c_str(), fits.c_str());
    });
    EXPECT_EQ(got.size(), kCap - 1);
    // A single character more leaves no room for the NUL, so the whole line is refused; a cut one
    // would name a wrong ini file.
    const std::string over = fits + "s";
    BuildHandOffText(kCap, HandOffTooLong, [&](char* out, size_t cap) {
        return BuildAppManagerCommandLine(out, cap, value.c_str(), over.c_str());
    });
    // An already quoted value gets no quotes of its own, so it has two more to spare.
    const std::string quoted = "\"" + value + "\"";
    // 13 is the 15 from above less the pair of quotes not added. The value brings that pair itself
    // and is 17 long, so the staging length is again 229: 17 + 229 + 13 = 259.
    const std::string fitsQuoted(kCap - 1 - 13 - quoted.size(), 's');
    BuildHandOffText(kCap, HandOffOk, [&](char* out, size_t cap) {
        return BuildAppManagerCommandLine(out, cap, quoted.c_str(), fitsQuoted.c_str());
    });
}

TEST(BuildAppManagerCommandLine, TheLongestValueAndStagingDirFit) {
    // The App Paths buffer and the staging buffer each hold 259 characters;
    // the command line buffer holds both with their quotes.
    const std::string value = "C:\\" + std::string(kCap - 1 - 3 - 12, 'v') + "CEAPPMGR.EXE";
    const std::string staging(kCap - 1, 's');
    // Stops the test if the sum above is off, since a shorter value would no longer prove the
    // worst case.
    ASSERT_EQ(value.size(), kCap - 1);
    std::string got = BuildHandOffText(handoff::kCommandLineCapacity, HandOffOk, [&](char* out, size_t cap) {
        return BuildAppManagerCommandLine(out, cap, value.c_str(), staging.c_str());
    });
    // Two paths of 259 and 15 characters around them make 533, so kCommandLineCapacity must be at
    // least 534. Raising kCap raises this need by two for each character.
    EXPECT_EQ(got, "\"" + value + "\" \"" + staging + "\\Setup.ini\"");
}

// Quotes go only when the first and the last character are both quotes and not the same one: two
// quotes alone become empty, a single one stays. A value with arguments ends in something else and
// is left whole, as BuildAppManagerCommandLine expects it. One call takes off one pair, so a
// doubled pair keeps its inner quotes.
TEST(UnquoteAppPathsValue, RemovesOnePairAroundTheWholeValue) {
    struct Row {
        const char* value;
        const char* expected;
    } rows[] = {
        {"\"C:\\CE\\CEAPPMGR.EXE\"", "C:\\CE\\CEAPPMGR.EXE"},
        {"C:\\CE\\CEAPPMGR.EXE", "C:\\CE\\CEAPPMGR.EXE"},
        {"\"\"C:\\CE\\CEAPPMGR.EXE\"\"", "\"C:\\CE\\CEAPPMGR.EXE\""},
        {"\"C:\\CE\\CEAPPMGR.EXE\" /q", "\"C:\\CE\\CEAPPMGR.EXE\" /q"},
        {"\"C:\\CE\\CEAPPMGR.EXE", "\"C:\\CE\\CEAPPMGR.EXE"},
        {"C:\\CE\\CEAPPMGR.EXE\"", "C:\\CE\\CEAPPMGR.EXE\""},
        {"\"\"", ""},
        {"\"", "\""},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        char buffer[kCap];
        // The call edits the text in place, so each literal is first copied into a writable
        // buffer. The rows are far shorter than kCap.
        strcpy(buffer, row.value);
        UnquoteAppPathsValue(buffer);
        EXPECT_STREQ(buffer, row.expected);
    }
    // The 9x staging folder then lies beside the manager, not in its quotes.
    char value[kCap] = "\"C:\\CE\\CEAPPMGR.EXE\"";
    UnquoteAppPathsValue(value);
    std::string staging = BuildHandOffText(kCap, HandOffOk, [&](char* out, size_t cap) {
        return BuildStagingDir(out, cap, Family9x, value, "C:\\Temp\\", "Demo");
    });
    EXPECT_EQ(staging, "C:\\CE\\Demo");
}

}  // namespace
