// The publisher's branding as cepack takes it from a package folder: the
// build-only files, their checks in build and verify, and the resources
// written into the setup program. Cases that brand a real setup program use
// the cross build's setup.exe and are skipped without it.
#include <gtest/gtest.h>

#include <cstring>

#include "checks/branding_checks.h"
#include "checks/dialog_font.h"
#include "image/stub_file.h"
#include "image/version_info.h"
#include "cepack_test_support.h"
#include "common/byte_order.h"
#include "package/build_only_files.h"
#include "image/pe_resources.h"
#include "ui/resource.h"

namespace {

using cepack::FindResource;
using cepack::ReadPeResources;
using cepack::Resource;

// Drives the cepack command line on scratch package folders, and calls the branding, resource and
// version functions directly, comparing the results with exact texts and bytes. A command-line
// case fills f/pkg, builds it through BuildWith, then reads the setup back with ResourcesOf and
// TextResource or searches the captured output for a message. Cases that need a program with true
// resources start with NEED_REAL_STUB; the others make do with SampleStub or with the image that
// SmallImage lays out by hand. The command-line cases make their own ScratchFolder, so they need
// no order among themselves. The case tables set SCOPED_TRACE before they check, so a failure
// names its row.
std::string Q(const std::string& s) { return ShellQuote(s); }

// The path is put together at start-up whether or not the file exists; a case learns of its
// absence when it runs NEED_REAL_STUB.
const std::string kRealStub = std::string(CESETUP_WIN32_DIR) + "/setup.exe";

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave the helper and the test would run on. It has to come before the first use of kRealStub,
// and it ends in an open stream, so the caller's semicolon closes it.
#define NEED_REAL_STUB() \
    if (!FileExists(kRealStub)) GTEST_SKIP() << "no cross-built setup.exe at " << kRealStub

// The package must already stand in f/pkg. Nothing is asserted here, since several cases want the
// build to fail and look at the exit code and output themselves. `out` is relative to the scratch
// folder; the case that builds into a subfolder makes that folder first.
RunResult BuildWith(const ScratchFolder& f, const std::string& stub, const std::string& out = "setup.exe") {
    return Cepack("build " + Q(f / "pkg") + " -o " + Q(f / out) + " --stub " + Q(stub));
}

// A built setup is the program with the payload behind it, so ReadProgramImage takes the program
// part out before the resources are read. The checks are EXPECT because ASSERT returns without a
// value and cannot stand in a function that returns one; after a failure the caller goes on with
// whatever was read.
std::vector<Resource> ResourcesOf(const std::string& path) {
    Bytes image;
    std::vector<Resource> resources;
    EXPECT_TRUE(cepack::ReadProgramImage(path, &image));
    EXPECT_EQ(ReadPeResources(image, &resources), "");
    return resources;
}

// The bytes are taken as stored, with no code page conversion and no search for a terminator, so a
// stray zero at the end would show as a difference. "<missing>" keeps an absent resource apart
// from one that is there but empty.
std::string TextResource(const std::vector<Resource>& resources, uint16_t id) {
    const Resource* r = FindResource(resources, cepack::kRtRcData, id);
    return r ? std::string(r->data.begin(), r->data.end()) : "<missing>";
}

TEST(PackageFiles, BuildOnlyNamesIgnoreCase) {
    struct Case {
        const char* name;
        bool buildOnly;
    } cases[] = {
        {"cepack.ini", true},   {"CEPACK.INI", true},      {"Licence.txt", true}, {"licence.TXT", true},
        {"Setup.ico", true},    {"SETUP.ICO", true},       {"Setup.ini", false},  {"Setup.bmp", false},
        {"License.txt", false}, {"cepack.ini.bak", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cepack::IsBuildOnlyFile(c.name), c.buildOnly);
    }
}

TEST(Branding, BrandedSetupCarriesThePublishersTextsIconAndVersion) {
    NEED_REAL_STUB();
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WritePublisherBranding(f / "pkg");
    RunResult b = BuildWith(f, kRealStub);
    ASSERT_EQ(b.exitCode, 0) << b.output;
    // A fully branded package leaves neither the placeholder warning nor the icon warning, which
    // the next test expects when nothing is given.
    EXPECT_EQ(b.output.find("warning"), std::string::npos) << b.output;
    RunResult v = Cepack("verify " + Q(f / "setup.exe"));
    EXPECT_EQ(v.exitCode, 0) << v.output;
    EXPECT_NE(v.output.find("result: 0 problems, 0 warnings"), std::string::npos) << v.output;

    // The build-only files are no entries.
    RunResult list = Cepack("list " + Q(f / "setup.exe"));
    for (const char* name : {"cepack.ini", "Licence.txt", "Setup.ico"})
        EXPECT_EQ(list.output.find(name), std::string::npos);

    std::vector<Resource> r = ResourcesOf(f / "setup.exe");
    EXPECT_EQ(TextResource(r, IDR_PUBLISHER_NOTICE), "Copyright (C) 2026 Harbour Light Software");
    // The two rows are joined by a bare LF, unlike the licence, whose lines end in CR LF;
    // CheckBrandingTexts reports a CR in this text.
    EXPECT_EQ(TextResource(r, IDR_SUPPORT_TEXT),
              "User technical support: www.hlsoft.example\nE-mail: help@hlsoft.example");
    const std::string licence = kPublisherLicence;
    // The licence is split around its mark, which goes into neither half. "{Name}" is 6 characters
    // long, so the body starts at mark + 6, with any blank after the mark kept.
    size_t mark = licence.find("{Name}");
    EXPECT_EQ(TextResource(r, IDR_LICENCE_LEAD_IN), licence.substr(0, mark));
    EXPECT_EQ(TextResource(r, IDR_LICENCE_BODY), licence.substr(mark + 6));

    // The icon group names the icon file's two images, in its order.
    const Resource* group = FindResource(r, cepack::kRtGroupIcon, 1);
    ASSERT_NE(group, nullptr);
    // An icon group is a 6-byte header followed by 14 bytes for each image, so two images take 6 +
    // 28 = 34 bytes. The image count is a 16-bit field at offset 4, and the next check reads its
    // low byte.
    ASSERT_EQ(group->data.size(), 6u + 2 * 14);
    EXPECT_EQ(group->data[4], 2);
    Bytes icon = SampleIcon();
    for (int i = 0; i < 2; ++i) {
        // The last two bytes of a 14-byte group entry hold the number of the icon resource: for
        // the second image they are at 6 + 14 + 12 = 32. The image is looked up by that number, so
        // the test does not depend on how cepack numbers its icons.
        uint16_t id = ReadLe16(&group->data[6 + 14 * i + 12]);
        const Resource* image = FindResource(r, cepack::kRtIcon, id);
        ASSERT_NE(image, nullptr);
        // In the icon file the entries are 16 bytes long, with the image's size at 8 and its
        // offset at 12; for the second image that is 30 and 34. Both fields are 32 bits wide, and
        // reading the low half is enough while the sample stays below 64 KB.
        uint32_t size = ReadLe16(&icon[6 + 16 * i + 8]);
        uint32_t at = ReadLe16(&icon[6 + 16 * i + 12]);
        EXPECT_EQ(image->data, Bytes(icon.begin() + at, icon.begin() + at + size));
    }

    // Every resource of the setup program that branding does not replace
    // stays byte for byte.
    Bytes stub;
    ReadBytes(kRealStub, &stub);
    std::vector<Resource> before;
    ASSERT_EQ(ReadPeResources(stub, &before), "");
    for (const Resource& old : before) {
        // Whole types are left out of the comparison, not single names. When branding starts to
        // replace a resource of another type, that type has to be added here.
        bool replaced = old.type.id == cepack::kRtRcData || old.type.id == cepack::kRtVersion ||
                        old.type.id == cepack::kRtIcon || old.type.id == cepack::kRtGroupIcon;
        if (replaced) continue;
        SCOPED_TRACE("type " + std::to_string(old.type.id) + " name " + std::to_string(old.name.id));
        const Resource* now = FindResource(r, old.type.id, old.name.id);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->data, old.data);
        // Data and language are compared apart, because a rewrite could keep the bytes and still
        // file them under another language.
        EXPECT_EQ(now->language, old.language);
    }

    // The same folder gives the same bytes.
    mkdir((f / "again").c_str(), 0755);
    // Writing to a second path also shows that the name and folder of the output do not get into
    // the file.
    ASSERT_EQ(BuildWith(f, kRealStub, "again/setup.exe").exitCode, 0);
    Bytes first, second;
    ReadBytes(f / "setup.exe", &first);
    ReadBytes(f / "again/setup.exe", &second);
    EXPECT_EQ(first, second);
}

// Without branding files the setup keeps its own texts and icon, and build
// says so as verify does: the same warnings, so --strict fails in both.
TEST(Branding, NothingGivenKeepsTheSetupsTextsAndBothNameThePlaceholder) {
    NEED_REAL_STUB();
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    RunResult b = BuildWith(f, kRealStub);
    ASSERT_EQ(b.exitCode, 0) << b.output;
    Bytes stub;
    ReadBytes(kRealStub, &stub);
    // The bare stub gives the texts to expect and the built setup gives those found, so a change
    // to the program's own default wording needs no change in this loop.
    std::vector<Resource> before, after = ResourcesOf(f / "setup.exe");
    ASSERT_EQ(ReadPeResources(stub, &before), "");
    for (uint16_t id : {IDR_PUBLISHER_NOTICE, IDR_LICENCE_LEAD_IN, IDR_LICENCE_BODY, IDR_SUPPORT_TEXT})
        EXPECT_EQ(TextResource(after, id), TextResource(before, id)) << id;
    EXPECT_EQ(FindResource(after, cepack::kRtGroupIcon, 1)->data,
              FindResource(before, cepack::kRtGroupIcon, 1)->data);
    RunResult v = Cepack("verify " + Q(f / "setup.exe"));
    EXPECT_EQ(v.exitCode, 0) << v.output;
    // Build and verify must say the same after the path, which is the package folder for one and
    // the setup for the other. The count of exactly 1 also catches a warning given twice in a run.
    for (const std::string& said :
         {std::string("warning: the setup still names the placeholder publisher \"Example Software Ltd.\""),
          std::string("warning: the setup shows the setup program's own icon, not the publisher's")}) {
        EXPECT_EQ(Count(b.output, f / "pkg: " + said), 1u) << b.output;
        EXPECT_EQ(Count(v.output, f / "setup.exe: " + said), 1u) << v.output;
    }
    EXPECT_NE(v.output.find("0 problems, 2 warnings"), std::string::npos) << v.output;

    // Spelled out because BuildWith takes no further options. Under --strict the same two warnings
    // turn into exit code 1 and no file, while the setup built without it fails a strict verify.
    RunResult strict = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "strict.exe") + " --stub " +
                              Q(kRealStub) + " --strict");
    EXPECT_EQ(strict.exitCode, 1) << strict.output;
    EXPECT_FALSE(FileExists(f / "strict.exe"));
    EXPECT_EQ(Cepack("verify --strict " + Q(f / "setup.exe")).exitCode, 1);
}

// Each check of the folder's branding files, as build reports it: one line
// naming the file (and the line), and no setup written.
TEST(Branding, BuildRefusesBrandingTheSetupCannotShow) {
    // Without its mark this licence holds 8 bytes of lead-in and 1 + 9930 of body, 9939 in all.
    // The check adds 64 bytes for the longest package name and what goes with it, which makes
    // 10003, 3 over the buffer. The row with 9920 comes to 9993 and passes.
    const std::string longLicence = "Lead-in {Name} " + std::string(9930, 'x');
    struct Case {
        const char* label;
        const char* file;
        // A std::string because two rows contain zero bytes, which would end a C string. The icon
        // row gives its header an explicit length of 6 (type 1, one image) and fills the 16-byte
        // entry with 0x7F, so size and offset both point far beyond the 22 bytes of the file.
        std::string content;
        std::vector<std::string> says;
    } cases[] = {
        {"licence too long for the buffer",
         "Licence.txt",
         longLicence,
         {"Licence.txt:", "10003 bytes", "10000-byte buffer", "shorten it by 3 bytes"}},
        {"licence that fits", "Licence.txt", "Lead-in {Name} " + std::string(9920, 'x'), {}},
        {"support text of one line",
         "cepack.ini",
         "[Publisher]\r\nWeb=www.harbourlight.example\r\n",
         {"cepack.ini:2: error: [Publisher] gives Web but no EMail"}},
        {"character the code page lacks",
         "cepack.ini",
         "[Publisher]\r\nName=Harbour\r\nCopyright=\xC2\xA9 2026 \xE6\xB8\xAF\r\n",
         {"cepack.ini:3: error:", "U+6E2F", "code page 1252"}},
        {"the same in the licence",
         "Licence.txt",
         "Lead-in\r\nline two {Name}\r\n\xD0\x96 here",
         {"Licence.txt:3: error:", "U+0416"}},
        {"code page cepack cannot write",
         "cepack.ini",
         "[Build]\r\nCodePage=65001\r\n",
         {"cepack.ini:2: error:", "CodePage \"65001\""}},
        {"licence without the mark",
         "Licence.txt",
         "A licence with no place for the name.",
         {"Licence.txt: error: no {Name}"}},
        {"licence with two marks",
         "Licence.txt",
         "{Name}\r\nand\r\n{Name}",
         {"Licence.txt:3: error:", "second {Name}"}},
        {"icon that is a bitmap",
         "Setup.ico",
         std::string("BM") + std::string(100, '\0'),
         {"Setup.ico:", "not an icon file"}},
        {"icon whose image runs past its end",
         "Setup.ico",
         std::string("\0\0\1\0\1\0", 6) + std::string(16, '\x7F'),
         {"Setup.ico:", "lies outside the file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        WriteGoodPackage(f / "pkg");
        // One branding file is added to a package that is otherwise good, so the refusal comes
        // from that file.
        WriteBytes(f / ("pkg/" + std::string(c.file)), BytesOf(c.content));
        WriteBytes(f / "stub.exe", SampleStub());
        RunResult b = BuildWith(f, f / "stub.exe");
        // The exit code is left alone for this row. The search is for "error: " with its blank, so
        // the later complaint about the stub must not contain that text.
        if (c.says.empty()) {
            // Passes the checks; only the stand-in stub cannot carry it.
            EXPECT_EQ(b.output.find("error: "), std::string::npos) << b.output;
            continue;
        }
        EXPECT_EQ(b.exitCode, 1) << b.output;
        for (const std::string& s : c.says)
            EXPECT_NE(b.output.find(s), std::string::npos) << s << "\n" << b.output;
        EXPECT_FALSE(FileExists(f / "setup.exe"));
    }
}

// What build makes of the line breaks, and what verify says of a setup whose
// texts break lines the dialog cannot show.
TEST(Branding, LineBreaksAreWrittenAsTheDialogWantsThem) {
    NEED_REAL_STUB();
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WritePublisherBranding(f / "pkg");
    // One text with each kind of break. The LF after "Head" and the lone CR after "body" become CR
    // LF, the CR LF after "one" stays a single break, and the two LFs at the end are dropped.
    // Blanks are not trimmed: the lead-in keeps its last one and the body its first.
    WriteBytes(f / "pkg/Licence.txt", BytesOf("Head\nlead {Name} body\rone\r\ntwo\n\n"));
    ASSERT_EQ(BuildWith(f, kRealStub).exitCode, 0);
    std::vector<Resource> r = ResourcesOf(f / "setup.exe");
    EXPECT_EQ(TextResource(r, IDR_LICENCE_LEAD_IN), "Head\r\nlead ");
    EXPECT_EQ(TextResource(r, IDR_LICENCE_BODY), " body\r\none\r\ntwo");
}

TEST(Branding, TextChecksOfBuildAndVerify) {
    struct Case {
        const char* label;
        // Filled by position, beginning with notice, lead-in, body and support text, so a change
        // to the order of the structure's fields shifts the values in these rows. "L" is the
        // licence's path, which the findings show as "pkg/L" once the base is put in front.
        cepack::BrandingTexts texts;
        std::vector<std::string> says;  // empty: no finding
    } cases[] = {
        {"sound", {"Notice", "Lead\r\n", " body\r\nend", "Web\nMail", true, "L", "", 0, 0}, {}},
        {"bare LF in the licence",
         {"Notice", "Lead\r\n", " body\nend", "Web\nMail", true, "L", "", 0, 0},
         {"pkg/L:2: warning: 1 line break(s) not CR LF"}},
        {"lone CR in the lead-in",
         {"Notice", "Lead\r", " body", "Web\nMail", true, "L", "", 0, 0},
         {"pkg/L:1: warning:"}},
        {"support text of three lines",
         {"Notice", "", "", "Web\nMail\nFax", true, "L", "", 0, 0},
         {"support text has 3 lines"}},
        {"support text broken with CR LF",
         {"Notice", "", "", "Web\r\nMail", true, "L", "", 0, 0},
         {"with CR"}},
        {"empty support text", {"Notice", "", "", "", true, "L", "", 0, 0}, {"support text has 0 lines"}},
        {"notice of two lines",
         {"Notice\nmore", "", "", "Web\nMail", true, "L", "", 0, 0},
         {"copyright notice holds a line break"}},
        {"licence over the buffer",
         {"N", std::string(5000, 'a'), std::string(4937, 'b'), "W\nM", true, "L", "", 0, 0},
         {"pkg/L: error: with the longest package name", "10001 bytes", "by 1 bytes"}},
        {"licence exactly filling it",
         {"N", std::string(5000, 'a'), std::string(4936, 'b'), "W\nM", true, "L", "", 0, 0},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<cepack::Finding> findings;
        cepack::CheckBrandingTexts(c.texts, &findings);
        std::string all;
        cepack::FindingsOutput output;
        output.base = "pkg";
        for (const cepack::Finding& finding : findings) all += cepack::FindingText(output, finding) + "\n";
        // A row without expected text must give no output whatever, so a new warning about sound
        // texts fails here too.
        if (c.says.empty()) {
            EXPECT_EQ(all, "");
        }
        for (const std::string& s : c.says) EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << all;
        // No row may give more than one finding, so one bad break or count is not reported under
        // two headings.
        EXPECT_LE(findings.size(), 1u) << all;
    }
}

TEST(Branding, VerifyReadsTheChecksOffABuiltSetup) {
    NEED_REAL_STUB();
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WritePublisherBranding(f / "pkg");
    ASSERT_EQ(BuildWith(f, kRealStub).exitCode, 0);
    // A setup whose support text another tool gave three lines.
    Bytes exe;
    // Two views of the same file: `exe` is the whole of it with the payload, `image` the program
    // part alone. Resources can be rewritten in the second, and the first is needed to put a
    // complete setup together again.
    ReadBytes(f / "setup.exe", &exe);
    Bytes image;
    ASSERT_TRUE(cepack::ReadProgramImage(f / "setup.exe", &image));
    std::vector<Resource> r;
    ASSERT_EQ(ReadPeResources(image, &r), "");
    // The new text is exactly as long as the old one. "a\\nb\\nc" takes 5 bytes and x's fill the
    // rest, 65 of them for the 70-byte support text; a text shorter than 5 bytes would make the
    // subtraction wrap round.
    for (Resource& res : r)
        if (res.type.id == cepack::kRtRcData && res.name.id == IDR_SUPPORT_TEXT)
            res.data = BytesOf("a\nb\nc" + std::string(res.data.size() - 5, 'x'));
    Bytes patched = image;
    ASSERT_EQ(cepack::WritePeResources(&patched, r), "");
    ASSERT_EQ(patched.size(), image.size());  // the same room: the payload stays where it is
    // Lays the changed program over the start of the file and leaves the bytes behind it as they
    // were. This works because the sizes were just found equal.
    std::copy(patched.begin(), patched.end(), exe.begin());
    WriteBytes(f / "patched.exe", exe);
    RunResult v = Cepack("verify " + Q(f / "patched.exe"));
    EXPECT_NE(v.output.find("support text has 3 lines"), std::string::npos) << v.output;
    // Three lines count as a problem, not a warning: verify runs without --strict here, and
    // warnings alone would give 0.
    EXPECT_EQ(v.exitCode, 1) << v.output;
}

// The branding itself is sound, so what is refused is the stub. The listing at the end shows that
// no half-written setup or temporary file stays behind.
TEST(Branding, StandInStubCannotCarryBranding) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WritePublisherBranding(f / "pkg");
    WriteBytes(f / "stub.exe", SampleStub());
    RunResult b = BuildWith(f, f / "stub.exe");
    EXPECT_EQ(b.exitCode, 1) << b.output;
    EXPECT_NE(b.output.find("cannot carry the publisher's branding"), std::string::npos) << b.output;
    EXPECT_FALSE(FileExists(f / "setup.exe"));
    EXPECT_EQ(ListFolder(f.path), (std::vector<std::string>{"pkg", "stub.exe"}));
}

// The templates cepack init writes: the placeholder as it stands builds
// with the placeholder warning; filled in, with none.
TEST(Branding, InitTemplatesBuildOnceFilledIn) {
    NEED_REAL_STUB();
    ScratchFolder f;
    ASSERT_EQ(Cepack("init " + Q(f / "pkg")).exitCode, 0);
    Bytes settings, licence, ini;
    ReadBytes(f / "pkg/cepack.ini", &settings);
    ReadBytes(f / "pkg/Licence.txt", &licence);
    ReadBytes(f / "pkg/Setup.ini", &ini);
    std::string licenceText(licence.begin(), licence.end());
    EXPECT_NE(licenceText.find("the manufacturer of {Name} (\"SOFTWARE\")"), std::string::npos);
    // WriteGoodPackage supplies the remaining files of a package but is given init's own
    // Setup.ini, so the template is what gets built.
    WriteGoodPackage(f / "pkg", std::string(ini.begin(), ini.end()));
    // Init named the files after the folder, so the settings ask for pkg.*.CAB and pkg.zdx. The
    // cabinets are made for the processor in their names, and the Demo files that WriteGoodPackage
    // wrote are removed, as these settings do not name them.
    for (const char* cab : {"pkg.mips.CAB", "pkg.sh3.CAB", "pkg.arm.CAB"})
        WriteBytes(f / ("pkg/" + std::string(cab)), SampleCeCabinet(CabSuffixOfName(cab)));
    WriteBytes(f / "pkg/pkg.zdx", PseudoRandomBytes(100, 1));
    for (const char* cab : {"Demo.mips.CAB", "Demo.sh3.CAB", "Demo.arm.CAB", "Demo.zdx"})
        unlink((f / ("pkg/" + std::string(cab))).c_str());
    RunResult b = BuildWith(f, kRealStub);
    ASSERT_EQ(b.exitCode, 0) << b.output;
    RunResult v = Cepack("verify " + Q(f / "setup.exe"));
    EXPECT_NE(v.output.find("placeholder publisher"), std::string::npos) << v.output;

    // Filled in as the comments say.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
        return text;
    };
    std::string s(settings.begin(), settings.end());
    // The template has these four keys commented out. The semicolon is removed where it stands
    // directly before the key, so other comments stay as they are.
    for (const char* key : {"Name=", "Copyright=", "Web=", "EMail="})
        s = replace(s, std::string(";") + key, key);
    // The search minds letter case: "yourco" matches the addresses and leaves "Your Company Ltd."
    // to the other replacement.
    s = replace(replace(s, "Your Company Ltd.", "Harbour Light Software"), "yourco", "hlsoft");
    WriteBytes(f / "pkg/cepack.ini", BytesOf(s));
    licenceText = replace(replace(licenceText, "Example Software Ltd.", "Harbour Light Software"),
                          "support@example.com", "help@hlsoft.example");
    WriteBytes(f / "pkg/Licence.txt", BytesOf(licenceText));
    // Without an icon file the texts would be right but the warning about the program's own icon
    // would remain, and verify would not reach 0 warnings.
    WriteBytes(f / "pkg/Setup.ico", SampleIcon());
    ASSERT_EQ(BuildWith(f, kRealStub).exitCode, 0);
    v = Cepack("verify " + Q(f / "setup.exe"));
    EXPECT_NE(v.output.find("result: 0 problems, 0 warnings"), std::string::npos) << v.output;
}

TEST(PeResources, RewriteRefusesWhatItCannotKeepWhole) {
    NEED_REAL_STUB();
    Bytes stub;
    ReadBytes(kRealStub, &stub);
    std::vector<Resource> r;
    ASSERT_EQ(ReadPeResources(stub, &r), "");
    ASSERT_FALSE(r.empty());
    // Written back unchanged: the same resources, read back.
    Bytes same = stub;
    ASSERT_EQ(cepack::WritePeResources(&same, r), "");
    std::vector<Resource> back;
    ASSERT_EQ(ReadPeResources(same, &back), "");
    ASSERT_EQ(back.size(), r.size());
    // Compared by position, so the rewrite has to keep the order in which the resources are read
    // as well as their data.
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(back[i].data, r[i].data) << i;

    // Names beside numbers, in the order Windows wants (names first), and
    // back as they were.
    std::vector<Resource> named = r;
    // ZETA is added before ALPHA, and both after the numbered types, so a writer that keeps the
    // order it is given fails the checks below.
    for (const char* type : {"ZETA", "ALPHA"}) {
        Resource n;
        n.type.name = std::u16string(type, type + strlen(type));
        n.name.name = u"FIRST";
        n.language = 1033;
        n.data = BytesOf(type);
        named.push_back(n);
        // A fresh key clears the name left from the first entry; setting the number alone would
        // leave "FIRST" in place beside it.
        n.name = cepack::ResourceKey{};
        n.name.id = 7;
        n.data = BytesOf("numbered after a name");
        named.push_back(n);
    }
    Bytes withNames = stub;
    ASSERT_EQ(cepack::WritePeResources(&withNames, named), "");
    // `back` still holds the list from the first round, so the size check also shows that reading
    // replaces the old contents and does not add to them.
    ASSERT_EQ(ReadPeResources(withNames, &back), "");
    ASSERT_EQ(back.size(), named.size());
    EXPECT_EQ(back[0].type.name, u"ALPHA");
    EXPECT_EQ(back[0].name.name, u"FIRST");
    EXPECT_EQ(back[1].type.name, u"ALPHA");
    EXPECT_TRUE(back[1].name.name.empty());
    EXPECT_EQ(back[1].name.id, 7);
    EXPECT_EQ(back[1].data, BytesOf("numbered after a name"));
    EXPECT_EQ(back[2].type.name, u"ZETA");

    // The field at 0x3C holds the offset of the PE header. It is 32 bits wide, but the low half is
    // enough for a header within the first 64 KB.
    uint32_t pe = ReadLe16(&stub[0x3C]);
    struct Case {
        const char* label;
        // The optional header starts 24 bytes after the PE signature, and in PE32 its data
        // directories start 96 bytes further on, 8 bytes apiece. Entry 4 is the certificate table,
        // so a size there marks a signed file; entry 2 is the resources. The alignment row changes
        // the top byte of the file alignment at offset 36. The lambdas capture nothing, as a plain
        // function pointer requires, so `pe` is passed in.
        void (*damage)(Bytes* image, uint32_t pe);
        const char* says;
    } cases[] = {
        {"signed", [](Bytes* b, uint32_t p) { (*b)[p + 24 + 96 + 4 * 8 + 4] = 8; }, "signed"},
        {"no PE header", [](Bytes* b, uint32_t p) { (*b)[p] = 'X'; }, "no PE header"},
        {"alignment no linker writes", [](Bytes* b, uint32_t p) { (*b)[p + 24 + 36 + 3] = 0x80; },
         "alignments"},
        {"resource directory outside the file",
         [](Bytes* b, uint32_t p) { (*b)[p + 24 + 96 + 2 * 8 + 3] = 0x7F; }, "do not start a section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes image = stub;
        c.damage(&image, pe);
        // Copied after the damage, since a refused rewrite has to hand back exactly the image it
        // was given.
        Bytes before = image;
        std::string why = cepack::WritePeResources(&image, r);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(image, before);
    }
}

// A PE32 image as small as a linker lays one out: the headers, then .text,
// .rsrc (an empty resource tree) and .reloc, each one 512-byte block of the
// file and one page of memory.
constexpr uint32_t kSmallPe = 0x40;
// 24 bytes are the 4 of the signature and the 20 of the file header, which puts the optional
// header at 0x58. With its 16 directories it takes 96 + 128 = 224 bytes, so the section table
// starts at 0x138.
constexpr uint32_t kSmallOptional = kSmallPe + 24;
constexpr uint32_t kSmallTable = kSmallOptional + 224;  // ends at 0x1B0
// These must follow the order of the names in SmallImage, since they pick the header in the
// section table.
constexpr uint32_t kSmallText = 0, kSmallRsrc = 1, kSmallReloc = 2;

// A directory entry is an address in memory followed by a size. Entry 2, the resources, is at 0x58
// + 96 + 16 = 0xC8. The index is not checked and must stay below 16.
void SetSmallDirectory(Bytes* b, uint32_t index, uint32_t rva, uint32_t size) {
    WriteLe32(&(*b)[kSmallOptional + 96 + 8 * index], rva);
    WriteLe32(&(*b)[kSmallOptional + 96 + 8 * index + 4], size);
}
// The section header field at `field` (8: virtual size, 12: address, 16: size
// in the file, 20: where in the file).
uint8_t* SmallSectionField(Bytes* b, uint32_t section, uint32_t field) {
    // Points into the vector's own storage, so it is good until the image is resized; the row that
    // makes the image longer does so before it asks for a field. Example: the file position of
    // .rsrc is at 0x138 + 40 + 20 = 0x174.
    return &(*b)[kSmallTable + 40 * section + field];
}

Bytes SmallImage() {
    // One block of headers and three of sections, 4 * 0x200. Starting from zeros matters: the
    // untouched block at 0x400 reads as a resource directory without entries.
    Bytes b(0x800, 0);
    b[0] = 'M';
    b[1] = 'Z';
    WriteLe32(&b[0x3C], kSmallPe);
    std::memcpy(&b[kSmallPe], "PE\0\0", 4);
    WriteLe16(&b[kSmallPe + 4], 0x1C2);  // ARM (Thumb)
    WriteLe16(&b[kSmallPe + 6], 3);
    WriteLe16(&b[kSmallPe + 20], 224);
    WriteLe16(&b[kSmallOptional], 0x10B);
    WriteLe32(&b[kSmallOptional + 32], 0x1000);  // section alignment
    WriteLe32(&b[kSmallOptional + 36], 0x200);   // file alignment
    WriteLe32(&b[kSmallOptional + 56], 0x4000);  // image size
    WriteLe32(&b[kSmallOptional + 60], 0x200);   // header size
    WriteLe32(&b[kSmallOptional + 92], 16);
    // The addresses here must agree with those the loop below gives .rsrc and .reloc. 16 bytes is
    // the size of a resource directory header with no entries after it.
    SetSmallDirectory(&b, 2, 0x2000, 16);
    SetSmallDirectory(&b, 5, 0x3000, 8);
    const char* names[] = {".text", ".rsrc", ".reloc"};
    for (uint32_t i = 0; i < 3; ++i) {
        std::memcpy(SmallSectionField(&b, i, 0), names[i], std::strlen(names[i]));
        WriteLe32(SmallSectionField(&b, i, 8), i == kSmallReloc ? 8 : 16);
        // Section i gets page i + 1 in memory and block i + 1 in the file, as the headers take the
        // first of both: .rsrc lands at 0x2000 and 0x400, .reloc at 0x3000 and 0x600.
        WriteLe32(SmallSectionField(&b, i, 12), 0x1000 * (i + 1));
        WriteLe32(SmallSectionField(&b, i, 16), 0x200);
        WriteLe32(SmallSectionField(&b, i, 20), 0x200 * (i + 1));
    }
    // A filling other than zero makes it visible when .text is moved or overwritten.
    std::fill(b.begin() + 0x200, b.begin() + 0x400, 0xCC);
    WriteLe32(&b[0x600], 0x1000);  // one empty block of base relocations
    WriteLe32(&b[0x604], 8);
    return b;
}

// Whatever the layout of the image, rewriting its resources is either refused,
// leaving it as it was, or gives an image that reads back the same resources,
// keeps .text and the relocations whole and rewrites to the same bytes.
TEST(PeResources, RewriteOfEveryLayoutReadsBackOrIsRefused) {
    // Listed in rising order of type, icon (3) before raw data (10), because a resource tree is
    // sorted that way and the result is compared by position.
    std::vector<Resource> list(2);
    list[0].type.id = cepack::kRtIcon;
    list[0].name.id = 1;
    list[0].language = cepack::kLangUsEnglish;
    list[0].data.assign(300, 0x5A);
    list[1].type.id = cepack::kRtRcData;
    list[1].name.id = 7;
    list[1].language = cepack::kLangUsEnglish;
    list[1].data = BytesOf("the publisher's own text");

    struct Case {
        const char* label;
        // Changes a fresh SmallImage in place. ReadPeResources must still accept the result, so a
        // refusal comes from the rewrite.
        void (*layout)(Bytes* image);
        const char* says;  // "" when the rewrite must succeed
    } cases[] = {
        {"as a linker lays it out", [](Bytes*) {}, ""},
        // The resources' block starts inside the section table, where the
        // .text header's last fields read as an empty resource tree.
        {"resources over the section table",
         [](Bytes* b) {
             WriteLe32(SmallSectionField(b, kSmallText, 16), 0);
             // The entry counts of a resource directory are 12 bytes into it. With the tree moved
             // to 0x140 they fall on 0x14C, which is this field, so it has to be zero for the tree
             // to read as empty.
             WriteLe32(SmallSectionField(b, kSmallText, 20), 0);
             // 0x140 is 8 bytes into the .text header and well inside the 0x200 bytes of headers,
             // where new resources would overwrite the section table.
             WriteLe32(SmallSectionField(b, kSmallRsrc, 20), 0x140);
         },
         "overlaps its headers"},
        {".text in the resources' block of the file",
         [](Bytes* b) { WriteLe32(SmallSectionField(b, kSmallText, 20), 0x400); },
         "section .text does not end before its resources"},
        {".text behind the relocations in the file",
         [](Bytes* b) {
             b->resize(0xA00, 0xCC);
             WriteLe32(SmallSectionField(b, kSmallText, 20), 0x800);
         },
         "section .text does not end before its resources"},
        {"a debug directory inside the resource section",
         [](Bytes* b) { SetSmallDirectory(b, 6, 0x2008, 28); }, "data directory 6"},
        {"relocations ending at 4 GB",
         [](Bytes* b) {
             // The last page begins at 0xFFFFF000 and ends exactly at 4 GB, so the relocations
             // cannot move up at all. The two directories are moved along with their sections;
             // otherwise the image would be refused for resources that do not start a section.
             WriteLe32(SmallSectionField(b, kSmallRsrc, 12), 0xFFFFE000);
             WriteLe32(SmallSectionField(b, kSmallReloc, 12), 0xFFFFF000);
             SetSmallDirectory(b, 2, 0xFFFFE000, 16);
             SetSmallDirectory(b, 5, 0xFFFFF000, 8);
         },
         "past 4 GB"},
        // The new resources take a whole 8 KB block of the file; the
        // relocations must move past all of it, not just past one page.
        {"file blocks larger than pages", [](Bytes* b) { WriteLe32(&(*b)[kSmallOptional + 36], 0x2000); },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes image = SmallImage();
        c.layout(&image);
        const Bytes before = image;
        std::vector<Resource> back;
        ASSERT_EQ(ReadPeResources(before, &back), "");
        std::string why = cepack::WritePeResources(&image, list);
        if (*c.says != '\0') {
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
            EXPECT_EQ(image, before);
            continue;
        }
        ASSERT_EQ(why, "");
        ASSERT_EQ(ReadPeResources(image, &back), "");
        ASSERT_EQ(back.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(back[i].data, list[i].data) << i;
        // .text keeps its place in the file in the accepted layouts, so the same range is compared
        // on both sides.
        EXPECT_EQ(Bytes(image.begin() + 0x200, image.begin() + 0x400),
                  Bytes(before.begin() + 0x200, before.begin() + 0x400));
        // The relocations may have moved, so their new place is read from the rewritten header and
        // their block is compared with the old one at 0x600.
        const uint32_t relocAt = ReadLe32(SmallSectionField(&image, kSmallReloc, 20));
        const uint32_t relocRva = ReadLe32(SmallSectionField(&image, kSmallReloc, 12));
        // Guards the copy below against reading past the end; the sum is made in 64 bits so that
        // it cannot wrap.
        ASSERT_LE(uint64_t(relocAt) + 0x200, image.size());
        EXPECT_EQ(Bytes(image.begin() + relocAt, image.begin() + relocAt + 0x200),
                  Bytes(before.begin() + 0x600, before.begin() + 0x800));
        // The relocation directory has to follow its section, or a loader would look for
        // relocations at the old address.
        EXPECT_EQ(ReadLe32(&image[kSmallOptional + 96 + 8 * 5]), relocRva);
        EXPECT_EQ(ReadLe32(&image[kSmallOptional + 56]), relocRva + 0x1000);  // the image ends with them
        Bytes again = image;
        // Here the old resources are already the new ones. Equal bytes show that repeated
        // rewriting does not make the image grow.
        ASSERT_EQ(cepack::WritePeResources(&again, list), "");
        EXPECT_EQ(again, image);
    }
}

TEST(Branding, VersionNumbersFromVer) {
    struct Case {
        const char* ver;
        // Up to four numbers are read from the start of the text and the rest are 0. Reading stops
        // at the first thing that does not fit: "2.1 beta" gives 2.1, "v1.0" gives nothing, and a
        // fifth number is dropped. 65535 is the largest a 16-bit field holds, so "65536.1" gives
        // zeros throughout and its 1 is not taken either.
        uint16_t want[4];
    } cases[] = {
        {"1.0", {1, 0, 0, 0}},         {"2.1.3.4", {2, 1, 3, 4}},
        {"2.1 beta", {2, 1, 0, 0}},    {"1.2.3.4.5", {1, 2, 3, 4}},
        {"v1.0", {0, 0, 0, 0}},        {"(ver)", {0, 0, 0, 0}},
        {"65535.1", {65535, 1, 0, 0}}, {"65536.1", {0, 0, 0, 0}},
        {"1.", {1, 0, 0, 0}},          {"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ver);
        // Left unset, so the parser has to write all four numbers even for a text that holds none.
        uint16_t got[4];
        cepack::ParseVersionNumbers(c.ver, got);
        EXPECT_EQ(std::vector<uint16_t>(got, got + 4), std::vector<uint16_t>(c.want, c.want + 4));
    }
}

}  // namespace

// The support box as the dialog lays it out under Wine: the two rows
// measured on its screenshots (the placeholder texts fit; a 24-character web
// address is cut at both sides), then the edges of the rule.
TEST(Branding, SupportTextMeasuredAgainstItsBox) {
    struct Case {
        const char* label;
        std::string text;
        std::string widest;  // "" when every word fits
        // Pixels beyond the box, and lines after wrapping. 37 letters 'I' take 111 pixels and fit,
        // while 36 of them with two 'i' take 108 + 4 = 112, one too many. Two rows of text can
        // wrap to five lines, which still fit; a sixth goes 7 pixels over.
        int widthOverflow, lines, heightOverflow;
    } cases[] = {
        {"the placeholder texts", "User technical support: www.example.com\nE-mail: support@example.com", "",
         0, 5, 0},
        {"a web address cut at both sides",
         "User technical support: www.harbourlight.example\nE-mail: help@hlsoft.example",
         "www.harbourlight.example", 13, 5, 0},
        {"the wider of two cut addresses",
         "User technical support: www.harbourlight.example\nE-mail: help@harbourlight.example",
         "help@harbourlight.example", 17, 5, 0},
        // 'I' is 3 pixels wide, 'i' 2.
        {"a word of exactly the box's width", "E-mail: " + std::string(37, 'I'), "", 0, 2, 0},
        {"one pixel more", "E-mail: " + std::string(36, 'I') + "ii", std::string(36, 'I') + "ii", 1, 2, 0},
        {"six lines", "a\nb\nc\nd\ne\nf", "", 0, 6, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        cepack::SupportBoxFit fit = cepack::FitSupportBox(c.text);
        EXPECT_EQ(fit.widestWord, c.widest);
        EXPECT_EQ(fit.widthOverflow, c.widthOverflow);
        EXPECT_EQ(fit.lines, c.lines);
        EXPECT_EQ(fit.heightOverflow, c.heightOverflow);
    }
}

// The version information is made from the Setup.ini text the payload
// stores: converted from UTF-16 or UTF-8 alike, never read raw.
TEST(Branding, VersionInformationReadsSetupIniAsThePayloadStoresIt) {
    NEED_REAL_STUB();
    // Writes each character as its byte and a zero, which is UTF-16 LE for ASCII text alone. The
    // mark is optional because a file starts with one, but a piece of text searched for in a
    // resource does not.
    auto utf16 = [](const std::string& ascii, bool mark) {
        Bytes b;
        if (mark) b = {0xFF, 0xFE};
        for (char ch : ascii) {
            b.push_back(uint8_t(ch));
            b.push_back(0);
        }
        return b;
    };
    struct Case {
        const char* label;
        Bytes ini;
    } cases[] = {
        {"UTF-16 LE", utf16(kGoodIni, true)},
        {"UTF-8 with a byte order mark", BytesOf("\xEF\xBB\xBF" + std::string(kGoodIni))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder f;
        WriteGoodPackage(f / "pkg");
        WritePublisherBranding(f / "pkg");
        WriteBytes(f / "pkg/Setup.ini", c.ini);
        RunResult b = BuildWith(f, kRealStub);
        ASSERT_EQ(b.exitCode, 0) << b.output;
        const Resource* version = FindResource(ResourcesOf(f / "setup.exe"), cepack::kRtVersion, IDV_SETUP);
        ASSERT_NE(version, nullptr);
        const std::string text(version->data.begin(), version->data.end());
        // Version strings are stored as UTF-16, so the text is widened before the search. Both
        // strings are built from iterators, which keeps the zero bytes that a C string would end
        // at.
        auto holds = [&](const std::string& ascii) {
            const Bytes wide = utf16(ascii, false);
            return text.find(std::string(wide.begin(), wide.end())) != std::string::npos;
        };
        EXPECT_TRUE(holds("Demo Setup"));  // FileDescription, from Name
        // "(title)" and "(ver)" are the values used when Setup.ini gives no Name or Ver. Finding
        // one of them would mean the file had not been understood.
        EXPECT_FALSE(holds("(title)"));
        EXPECT_FALSE(holds("(ver)"));
    }
}
