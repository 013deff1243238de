/*
 * Checks how [AppInfo] values become a PackageInfo and how the setup's paths are built from such
 * names. Values and Filled prepare the input and a dirtied target, so that a field left unset
 * shows. Display texts are cut to their field, while file names also have a refusal test that
 * tells when a value must not be used. The path builders follow a stricter rule: a path that does
 * not fit is refused and the buffer emptied, because a cut path would name something else.
 */
#include "setup/package_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

namespace {

// Null means the key is absent and a default applies; an empty string is a value and is kept. The
// zeroed start leaves hasMachine false.
AppInfoValues Values(const char* name, const char* zdx, const char* cab, const char* ver) {
    AppInfoValues v = {};
    v.text[AppInfoName] = name;
    v.text[AppInfoZdx] = zdx;
    v.text[AppInfoCab] = cab;
    v.text[AppInfoVer] = ver;
    return v;
}

PackageInfo Filled() {
    PackageInfo info;
    std::memset(&info, 0x5A, sizeof(info));  // stale bytes must not survive
    return info;
}

// An absent ZDX or CAB falls back to the Name, and an absent Name to "(title)", so with no keys at
// all the three fields read the same. Each field keeps one character less than its capacity, for
// the terminator.
TEST(PackageInfo, DefaultsAndCuts) {
    const std::string name70(70, 'N');
    // 55 + 14 characters. The cut to 59 leaves "0123" after the z's and drops the extension, so
    // such a value has to be caught by PackageValueRefused first.
    const std::string zdx70 = std::string(55, 'z') + "0123456789.zdx";
    struct Case {
        const char* label;
        AppInfoValues values;
        std::string appName, dataFileName, cabBase, appVersion;
    } cases[] = {
        {"no [AppInfo]", Values(nullptr, nullptr, nullptr, nullptr), "(title)", "(title)", "(title)",
         "(ver)"},
        {"Name only", Values("Solo", nullptr, nullptr, nullptr), "Solo", "Solo", "Solo", "(ver)"},
        {"all keys", Values("App", "d.zdx", "AppCab", "2.0"), "App", "d.zdx", "AppCab", "2.0"},
        {"empty values are values", Values("", "", "", ""), "", "", "", ""},
        {"20-char Ver keeps 15", Values("A", nullptr, nullptr, "12345678901234567890"), "A", "A", "A",
         "123456789012345"},
        // The defaults of ZDX and CAB are the Name already cut to 63, and ZDX
        // then cuts that again to its own 59.
        {"long Name", Values(name70.c_str(), nullptr, nullptr, nullptr), name70.substr(0, 63),
         name70.substr(0, 59), name70.substr(0, 63), "(ver)"},
        {"long ZDX", Values("A", zdx70.c_str(), nullptr, nullptr), "A", zdx70.substr(0, 59), "A", "(ver)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PackageInfo info = Filled();
        PackageInfoFromValues(&info, c.values);
        EXPECT_EQ(info.appName, c.appName);
        EXPECT_EQ(info.dataFileName, c.dataFileName);
        EXPECT_EQ(info.cabBase, c.cabBase);
        EXPECT_EQ(info.appVersion, c.appVersion);
        // Values never sets a machine, so each row must end at the default kind.
        EXPECT_EQ(info.deviceKindIndex, 1);
    }
}

// The values the setup leaves empty instead of cutting or using them.
TEST(PackageInfo, ValuesRefused) {
    // The longest names that fit: one character below the capacities of 60 and 64.
    const std::string zdx59(59, 'z'), cab63(63, 'c');
    struct Case {
        AppInfoKey key;
        std::string value;
        // A CAB name is also refused when it is exactly "~cs" and four hexadecimal digits, in
        // either case, since BuildRunFolderPath names its folders that way. Three digits, five
        // digits or a "g" make it an ordinary name.
        bool refused;
    } cases[] = {
        {AppInfoZdx, zdx59, false},
        {AppInfoZdx, zdx59 + "z", true},
        {AppInfoCab, cab63, false},
        {AppInfoCab, cab63 + "c", true},
        {AppInfoName, std::string(200, 'n'), false},  // display texts are only cut
        {AppInfoVer, std::string(200, 'v'), false},
        {AppInfoCab, "~cs0a1F", true},
        {AppInfoCab, "~CS0000", true},
        {AppInfoCab, "~cs0a1g", false},
        {AppInfoCab, "~cs0a1", false},
        {AppInfoCab, "~cs0a1f0", false},
        {AppInfoZdx, "~cs0a1f", false},  // a data file of that name is no folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(PackageKeyName(c.key)) + "=" + c.value);
        EXPECT_EQ(PackageValueRefused(c.key, c.value.c_str()), c.refused);
    }
}

TEST(PackageInfo, MachineTakenAsReadOrDefault) {
    PackageInfo info = Filled();
    AppInfoValues v = Values(nullptr, nullptr, nullptr, nullptr);
    v.hasMachine = true;
    v.machine = 6;
    PackageInfoFromValues(&info, v);
    EXPECT_EQ(info.deviceKindIndex, 6);
    // machine still holds 6 here; the flag alone must decide whether it is used.
    v.hasMachine = false;
    PackageInfoFromValues(&info, v);
    EXPECT_EQ(info.deviceKindIndex, 1);
}

TEST(PackageInfo, KeysCapacitiesAndDefaultsForTheIniReader) {
    PackageInfo info = Filled();
    // The name has to be in place first, because the defaults of ZDX and CAB are read from it.
    PackageCopyCut(info.appName, package::kAppNameCapacity, "Named");
    struct Case {
        AppInfoKey key;
        const char* name;
        int capacity;
        const char* defaultText;
    } cases[] = {
        {AppInfoName, "Name", 64, "(title)"},
        {AppInfoZdx, "ZDX", 60, "Named"},
        {AppInfoCab, "CAB", 64, "Named"},
        {AppInfoVer, "Ver", 16, "(ver)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(PackageKeyName(c.key), c.name);
        EXPECT_EQ(PackageFieldCapacity(c.key), c.capacity);
        EXPECT_STREQ(PackageDefaultText(&info, c.key), c.defaultText);
    }
    // Compares addresses, not texts: the caller must get the member itself, so that what it writes
    // lands in info.
    EXPECT_EQ(PackageField(&info, AppInfoZdx), info.dataFileName);
    EXPECT_EQ(PackageField(&info, AppInfoVer), info.appVersion);
}

TEST(PackagePaths, SetupIniAndLocalDataPath) {
    char out[400];
    ASSERT_TRUE(BuildSetupIniPath(out, sizeof(out), "C:\\TEMP\\"));
    EXPECT_STREQ(out, "C:\\TEMP\\\\Setup.ini");  // two backslashes, read as one
    // No separator is added here, so the directory has to end with its own backslash.
    ASSERT_TRUE(BuildLocalDataPath(out, sizeof(out), "C:\\TEMP\\", "demo.zdx"));
    EXPECT_STREQ(out, "C:\\TEMP\\demo.zdx");

    // A 60-character temporary directory and a 59-character name need 120 bytes.
    const std::string temp = "C:\\" + std::string(56, 't') + "\\";
    const std::string name(59, 'd');
    ASSERT_EQ(temp.size(), 60u);
    char exact[120];
    ASSERT_TRUE(BuildLocalDataPath(exact, sizeof(exact), temp.c_str(), name.c_str()));
    EXPECT_EQ(std::string(exact), temp + name);
}

TEST(PackagePaths, TooLongIsRefusedNeverCut) {
    const std::string temp = "C:\\" + std::string(56, 't') + "\\";
    const std::string name(59, 'd');
    // One byte less than the 60 + 59 + 1 that the path needs.
    char small[119];
    std::memset(small, 'X', sizeof(small));
    EXPECT_FALSE(BuildLocalDataPath(small, sizeof(small), temp.c_str(), name.c_str()));
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[1], 'X') << "nothing written past the emptied path";

    // "C:\\Setup.ini" with its doubled backslash needs 14 bytes.
    char tiny[10];
    EXPECT_FALSE(BuildSetupIniPath(tiny, sizeof(tiny), "C:\\"));
    EXPECT_EQ(tiny[0], '\0');
    // A capacity of 0 leaves no room even for the terminator, so only the result can be checked.
    EXPECT_FALSE(BuildLocalDataPath(tiny, 0, "C:\\", "x"));
}

// The capacity counts UTF-16 units, not bytes. For the 20-unit name below it is 9 + 20 + 1 = 30,
// so 30 fits and 29 is refused.
TEST(PackagePaths, DevicePath) {
    char16_t out[100];
    ASSERT_TRUE(BuildDeviceDataPath(out, 100, u"demo.zdx"));
    EXPECT_EQ(std::u16string(out), u"\\windows\\demo.zdx");

    // "\windows\" is 9 units: a name of n units needs 10 + n.
    const std::u16string name(20, u'n');
    char16_t fits[30];
    EXPECT_TRUE(BuildDeviceDataPath(fits, 30, name.c_str()));
    char16_t short_[29];
    EXPECT_FALSE(BuildDeviceDataPath(short_, 29, name.c_str()));
    EXPECT_EQ(short_[0], u'\0');
}

TEST(PackagePaths, RunFolderNamesDifferPerAttemptAndFitOrAreRefused) {
    char first[64], second[64];
    ASSERT_TRUE(BuildRunFolderPath(first, sizeof(first), "C:\\Temp\\", 1234, 0));
    ASSERT_TRUE(BuildRunFolderPath(second, sizeof(second), "C:\\Temp\\", 1234, 1));
    EXPECT_EQ(std::string(first).substr(0, 11), "C:\\Temp\\~cs");
    EXPECT_EQ(std::strlen(first), std::strlen("C:\\Temp\\~cs0000\\"));
    EXPECT_EQ(first[std::strlen(first) - 1], '\\');
    EXPECT_STRNE(first, second);
    // Another process starts elsewhere in the sequence.
    char other[64];
    ASSERT_TRUE(BuildRunFolderPath(other, sizeof(other), "C:\\Temp\\", 1235, 0));
    EXPECT_STRNE(first, other);
    // Every attempt of one process gives a name of its own.
    std::vector<std::string> names;
    // A name that repeated within these attempts would waste a retry on a folder already tried.
    for (uint32_t a = 0; a < uint32_t(package::kRunFolderAttempts); ++a) {
        char path[64];
        ASSERT_TRUE(BuildRunFolderPath(path, sizeof(path), "T\\", 77, a));
        names.push_back(path);
    }
    // unique drops only equal neighbours, so the names are sorted first; it returns the end when
    // there was no duplicate.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());

    // Refused, not cut, when the buffer is one byte short.
    const size_t need = std::strlen(first) + 1;
    // Same arguments as for first, so the length measured there is the length needed here.
    std::vector<char> tight(need - 1, 'X');
    EXPECT_FALSE(BuildRunFolderPath(tight.data(), tight.size(), "C:\\Temp\\", 1234, 0));
    EXPECT_EQ(tight[0], '\0');
}

}  // namespace
