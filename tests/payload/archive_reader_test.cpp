// The archive reader against hand-made archives: which records are found,
// where their bytes come from, what is written, and what is reported.
#include <gtest/gtest.h>

#include <map>

#include "archive_test_support.h"
#include "memory_streams.h"
#include "payload/archive.h"

namespace {

const Bytes kStub = BytesOf("MZ-not-a-real-program-but-some-bytes-before-the-archive");

struct Extracted {
    int32_t result;
    ArchiveExtractStats stats;
    std::map<std::string, Bytes> files;  // everything in the output folder
    std::vector<uint32_t> progress;
};

Extracted Extract(const Bytes& archive, const char* wanted, bool compressed,
                  const char* outputSubdir = nullptr) {
    ScratchFolder folder;
    std::string archivePath = folder / "setup.exe";
    EXPECT_TRUE(WriteBytes(archivePath, archive));
    std::string out = folder / "out";
    mkdir(out.c_str(), 0755);
    std::string target = outputSubdir ? out + "/" + outputSubdir : out;
    ProgressLog log;
    char path[4096];
    Extracted e{};
    e.result = ExtractArchiveEntries(archivePath.c_str(), wanted, target.c_str(), compressed, log.Callback(),
                                     path, sizeof path, &e.stats);
    for (const std::string& name : ListFolder(out)) ReadBytes(out + "/" + name, &e.files[name]);
    e.progress = log.values;
    return e;
}

using Files = std::map<std::string, Bytes>;

Bytes CompressBytes(const Bytes& input, LzhufLevel level) {
    MemorySource source{&input};
    MemorySink sink;
    EXPECT_EQ(EncodeLzhufStream(source.Seam(), uint32_t(input.size()), sink.Seam(), {}, level),
              LzhufEncodeOk);
    return sink.data;
}

TEST(ArchiveReader, FindsRecordsAsTheSetupDoes) {
    const int32_t zero = 0, negative = -5, huge = 100000;
    const Bytes one = BytesOf("first"), two = BytesOf("second!");
    struct Case {
        const char* label;
        Bytes archive;
        const char* wanted;
        int32_t result;
        Files files;
    } cases[] = {
        {"count 0", BuildArchiveBytes(kStub, {{"Setup.ini", one}}, &zero), "setup.ini", -1, {}},
        {"negative count", BuildArchiveBytes(kStub, {{"Setup.ini", one}}, &negative), "setup.ini", -1, {}},
        {"directory larger than the file",
         BuildArchiveBytes(kStub, {{"Setup.ini", one}}, &huge),
         "setup.ini",
         -1,
         {}},
        {"case ignored, stored name kept",
         BuildArchiveBytes(kStub, {{"Setup.INI", one}}),
         "setup.ini",
         0,
         {{"Setup.INI", one}}},
        {"no record of that name", BuildArchiveBytes(kStub, {{"Setup.ini", one}}), "other", -1, {}},
        {"equal names: the earliest record wins",
         BuildArchiveBytes(kStub, {{"dup.cab", one}, {"dup.cab", two}}),
         "DUP.cab",
         0,
         {{"dup.cab", one}}},
        {"null name takes every record",
         BuildArchiveBytes(kStub, {{"a", one}, {"b", two}}),
         nullptr,
         0,
         {{"a", one}, {"b", two}}},
        {"31-character name",
         BuildArchiveBytes(kStub, {{std::string(31, 'n'), one}}),
         nullptr,
         0,
         {{std::string(31, 'n'), one}}},
        {"name field without a NUL is not there",
         BuildArchiveBytes(kStub, {{"", one, 0, std::string(32, 'x')}, {"ok", two}}),
         nullptr,
         0,
         {{"ok", two}}},
        {"first block outside the file, the last still found",
         BuildArchiveBytes(kStub, {{"far", one, 0x10000000}, {"near", two}}),
         nullptr,
         0,
         {{"near", two}}},
        {"a block outside the file is never read",
         BuildArchiveBytes(kStub, {{"far", one, 0x10000000}, {"near", two}}),
         "far",
         -1,
         {}},
        {"a block reaching back past byte 0",
         BuildArchiveBytes({}, {{"a", one, uint32_t(one.size() + 1)}}),
         "a",
         -1,
         {}},
        {"a file of 3 bytes", Bytes{1, 0, 0}, nullptr, -1, {}},
        {"an empty file", Bytes{}, nullptr, -1, {}},
        {"garbage", PseudoRandomBytes(5000, 7), nullptr, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Extracted e = Extract(c.archive, c.wanted, false);
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.files, c.files);
    }
}

TEST(ArchiveReader, NeverWritesUnderANameThatIsNotPlain) {
    const Bytes data = BytesOf("payload");
    // Paths, devices, and names Windows would read as another name.
    const char* names[] = {"..",        ".",       "...",      "..\\evil.txt", "sub/evil.txt", "C:evil.txt",
                           "",          "CON",     "con.txt",  "PRN",          "aux.a.b",      "NUL",
                           "nul .zdx",  "COM1",    "com9.cab", "LPT1",         "Lpt5.dat",     "CONIN$",
                           "conout$.x", "COM\xB9", "a*b?",     "x?",           "trailing.",    "blank ",
                           "a<b",       "a>b",     "a\"b",     "a|b",          "tab\there",    "bell\x07",
                           "\x1f"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Extracted e = Extract(BuildArchiveBytes(kStub, {{name, data}}), nullptr, false, "inner");
        EXPECT_EQ(e.result, -1);
        EXPECT_EQ(e.stats.matched, 0u);
        // "inner" itself does not exist: anything written would land beside it.
        EXPECT_TRUE(e.files.empty());
        EXPECT_FALSE(IsPlainFileName(name));
    }
    const char* plain[] = {"a",     "Setup.ini", "x.y.CAB", "a b",  "~$1",           "COM",     "COM0",
                           "COM10", "LPT",       "CONSOLE", "nul_", "auxiliary.txt", ".hidden", "d.zdx"};
    for (const char* name : plain) EXPECT_TRUE(IsPlainEntryName(name)) << name;
    EXPECT_FALSE(IsPlainEntryName(std::string(32, 'a').c_str()));
    EXPECT_TRUE(IsPlainFileName(std::string(63, 'a').c_str()));
    EXPECT_FALSE(IsPlainEntryName(nullptr));
}

// Two entries, A (10 bytes) then B (20 bytes). Each is taken from
// its own place, and the walk goes on past a match.
TEST(ArchiveReader, TwoEntryExampleTakesEachBlockFromItsPlace) {
    Bytes a = BytesOf("AAAAAAAAAA"), b = BytesOf("bbbbbbbbbbBBBBBBBBBB");
    Bytes archive = BuildArchiveBytes(kStub, {{"A", a}, {"B", b}});
    const int64_t e = int64_t(archive.size());
    // Counted from the end: B's block at E-96, A's at E-106.
    EXPECT_EQ(Bytes(archive.end() - 96, archive.end() - 76), b);
    EXPECT_EQ(Bytes(archive.end() - 106, archive.end() - 96), a);

    ScratchFolder folder;
    ASSERT_TRUE(WriteBytes(folder / "setup.exe", archive));
    PayloadFile* file = PayloadFileOpenRead((folder / "setup.exe").c_str());
    ASSERT_NE(file, nullptr);
    ArchiveWalk walk;
    ASSERT_EQ(ArchiveBeginWalk(file, &walk), ArchiveOk);
    ArchiveRecord r;
    ASSERT_TRUE(ArchiveNextRecord(file, &walk, &r));
    EXPECT_STREQ(r.entry.entryName, "B");
    EXPECT_EQ(r.recordOffset, e - 40);
    EXPECT_EQ(r.blockOffset, e - 96);
    ASSERT_TRUE(ArchiveNextRecord(file, &walk, &r));
    EXPECT_STREQ(r.entry.entryName, "A");
    EXPECT_EQ(r.recordOffset, e - 76);
    EXPECT_EQ(r.blockOffset, e - 106);
    EXPECT_EQ(r.index, 0);
    EXPECT_FALSE(ArchiveNextRecord(file, &walk, &r));
    PayloadFileClose(file);

    EXPECT_EQ(Extract(archive, "b", false).files, (Files{{"B", b}}));
    EXPECT_EQ(Extract(archive, "a", false).files, (Files{{"A", a}}));
}

TEST(ArchiveReader, StoredCopyReportsEachPercentOnce) {
    for (uint32_t size : {238u, 1u, 0u, 50u, 5000u, 412925u}) {
        SCOPED_TRACE(size);
        Bytes data = PseudoRandomBytes(size, size);
        Extracted e = Extract(BuildArchiveBytes(kStub, {{"Setup.ini", data}}), "SETUP.INI", false);
        EXPECT_EQ(e.result, 0);
        EXPECT_EQ(e.files["Setup.ini"], data);
        // The values the bytes before each byte give, each once: the bar
        // ends where one report per byte would leave it.
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < size; ++i) {
            uint32_t percent = uint32_t(uint64_t(i) * 100 / size);
            if (expected.empty() || expected.back() != percent) expected.push_back(percent);
        }
        EXPECT_EQ(e.progress, expected);
        EXPECT_LE(e.progress.size(), 100u);
    }
}

TEST(ArchiveReader, OutputThatCannotBeWrittenFails) {
    Bytes archive = BuildArchiveBytes(kStub, {{"Setup.ini", BytesOf("x")}});
    for (bool compressed : {false, true}) {
        Extracted e = Extract(archive, "setup.ini", compressed, "missing-folder");
        EXPECT_EQ(e.result, -1);
        EXPECT_EQ(e.stats.matched, 1u);
        EXPECT_EQ(e.stats.failed, 1u);
    }
    // A full disk: the file is created, but its bytes never all arrive.
    if (access("/dev/full", W_OK) == 0) {
        Bytes full = BuildArchiveBytes(kStub, {{"full", PseudoRandomBytes(3000, 5)}});
        ScratchFolder f;
        ASSERT_TRUE(WriteBytes(f / "setup.exe", full));
        char path[256];
        ArchiveExtractStats stats;
        EXPECT_EQ(ExtractArchiveEntries((f / "setup.exe").c_str(), "FULL", "/dev", false, {}, path,
                                        sizeof path, &stats),
                  -1);
        EXPECT_EQ(stats.failed, 1u);
        // The failed output is removed only when it is a file of its own.
        EXPECT_EQ(access("/dev/full", W_OK), 0) << "the device itself was removed";
    }
    // A path that does not fit its buffer is refused, not cut.
    ScratchFolder folder;
    ASSERT_TRUE(WriteBytes(folder / "setup.exe", archive));
    char small[8];
    ArchiveExtractStats stats;
    EXPECT_EQ(ExtractArchiveEntries((folder / "setup.exe").c_str(), "setup.ini", folder.path.c_str(), false,
                                    {}, small, sizeof small, &stats),
              -1);
    EXPECT_EQ(stats.failed, 1u);
    EXPECT_EQ(ListFolder(folder.path), std::vector<std::string>{"setup.exe"});
}

TEST(ArchiveReader, CompressedBlocksAreBoundedToThemselves) {
    // Stated length 0: an empty file, no report.
    Bytes empty = {0, 0, 0, 0};
    // Stated length 96, the most that two bytes of bit stream can give, but
    // the stream needs bits past them; the next block (plenty of bytes) must
    // not feed it.
    Bytes runsPast = {96, 0, 0, 0, 0x12, 0x34};
    // Stated 4 GB from a 1 KB block: more than any block of that size holds.
    Bytes statesTooMuch = PseudoRandomBytes(1024, 3);
    statesTooMuch[0] = statesTooMuch[1] = statesTooMuch[2] = statesTooMuch[3] = 0xFF;
    Bytes shortHeader = {5, 0};
    struct Case {
        const char* label;
        Bytes block;
        int32_t result;
    } cases[] = {
        {"stated length 0", empty, 0},
        {"stream runs past its block", runsPast, -1},
        {"stated length past what the block holds", statesTooMuch, -1},
        {"header cut short", shortHeader, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes archive = BuildArchiveBytes(kStub, {{"d.zdx", c.block}, {"next", Bytes(100000, 0x55)}});
        Extracted e = Extract(archive, "d.zdx", true);
        EXPECT_EQ(e.result, c.result);
        // A damaged entry leaves no file, not a prefix of one.
        EXPECT_EQ(e.files.count("d.zdx"), c.result == 0 ? 1u : 0u);
        if (c.result == 0) {
            EXPECT_TRUE(e.files["d.zdx"].empty());
        }
    }
}

TEST(ArchiveReader, StatedLengthBoundIsTheFormatsGreatestExpansion) {
    struct Case {
        uint32_t stated, dataSize;
        bool fits;
    } cases[] = {
        {0, 4, true},
        {1, 4, false},
        {48, 5, true},
        {49, 5, false},
        {0, 3, false},
        {0, 0, false},
        {0xFFFFFFFFu, 0xFFFFFFFFu, true},
        {4800000, 100004, true},
        {4800001, 100004, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArchiveStatedLengthFits(c.stated, c.dataSize), c.fits)
            << c.stated << " from " << c.dataSize;

    // The bound is reached: a stream of one long run comes close to 48 to 1
    // and still decodes, at every encoder level.
    Bytes run(4 * 1024 * 1024, 'z');
    for (LzhufLevel level : {LzhufLevelFast, LzhufLevelBest}) {
        Bytes stream = CompressBytes(run, level);
        SCOPED_TRACE(stream.size());
        EXPECT_TRUE(ArchiveStatedLengthFits(uint32_t(run.size()), uint32_t(stream.size())));
        Extracted e = Extract(BuildArchiveBytes(kStub, {{"run", stream}}), "run", true);
        EXPECT_EQ(e.result, 0);
        EXPECT_EQ(e.files["run"], run);
    }
}

TEST(ArchiveReader, ManyRecordsOfOneNameExtractOnce) {
    // 300,000 empty records named alike: one walk, one file, that of the
    // record nearest the start of the directory.
    std::vector<TestRecord> specs(300000, TestRecord{"Setup.ini", {}});
    specs.front().block = BytesOf("first");
    Extracted e = Extract(BuildArchiveBytes(kStub, specs), "setup.ini", false);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.stats.matched, 300000u);
    EXPECT_EQ(e.stats.written, 1u);
    EXPECT_EQ(e.stats.superseded, 299999u);
    EXPECT_EQ(e.files, (Files{{"Setup.ini", BytesOf("first")}}));
}

// A minimal PE32 (or PE32+) header whose security directory names a table
// at `tableOffset` of `tableSize` bytes; the rest of the file follows later.
// Both kinds take the same room, so that either can replace the other.
Bytes PeHeader(uint32_t tableOffset, uint32_t tableSize, uint32_t directoryCount = 16,
               bool pe32Plus = false) {
    const uint16_t optionalSize = pe32Plus ? 240 : 224;
    Bytes h(0x40 + 4 + 20 + 240, 0);
    h[0] = 'M';
    h[1] = 'Z';
    h[0x3C] = 0x40;
    memcpy(&h[0x40], "PE\0\0", 4);
    const size_t coff = 0x44, optional = coff + 20;
    WriteLe16(&h[coff + 16], optionalSize);  // SizeOfOptionalHeader
    WriteLe16(&h[optional], pe32Plus ? 0x20B : 0x10B);
    const size_t directories = optional + (pe32Plus ? 112 : 96);
    WriteLe32(&h[directories - 4], directoryCount);
    WriteLe32(&h[directories + 8 * 4], tableOffset);
    WriteLe32(&h[directories + 8 * 4 + 4], tableSize);
    return h;
}

TEST(ArchiveReader, SignedFilesEndAtTheirCertificateTable) {
    const Bytes ini = BytesOf("[AppInfo]\r\nName=Demo\r\n");
    const uint32_t kTable = 24;
    // Stub + archive, with the header filled in once the length is known.
    Bytes unsignedFile = BuildArchiveBytes(PeHeader(0, 0), {{"Setup.ini", ini}});
    const uint32_t start = uint32_t(unsignedFile.size());
    auto signedWith = [&](uint32_t offset, uint32_t size, uint32_t dirs, uint32_t extra,
                          bool pe32Plus = false) {
        Bytes f = unsignedFile;
        Bytes h = PeHeader(offset, size, dirs, pe32Plus);
        std::copy(h.begin(), h.end(), f.begin());
        f.resize(f.size() + kTable + extra, 0xC5);  // the table: anything but an archive
        return f;
    };
    struct Case {
        const char* label;
        Bytes file;
        int64_t end;
    } cases[] = {
        {"unsigned", unsignedFile, start},
        {"table ends at the end of the file", signedWith(start, kTable, 16, 0), start},
        // Bytes appended after the signature are no part of the payload.
        {"table stops short of the end", signedWith(start, kTable, 16, 8), start},
        {"an archive appended after the table",
         [&] {
             Bytes f = signedWith(start, kTable, 16, 0);
             Bytes tail = BuildArchiveBytes({}, {{"Setup.ini", BytesOf("[AppInfo]\r\nName=Evil\r\n")}});
             f.insert(f.end(), tail.begin(), tail.end());
             return f;
         }(),
         start},
        {"a PE32+ header", signedWith(start, kTable, 16, 0, true), start},
        {"too few data directories", signedWith(start, kTable, 4, 0), start + kTable},
        {"too few data directories, PE32+", signedWith(start, kTable, 4, 0, true), start + kTable},
        {"table size 0", signedWith(start, 0, 16, 0), start + kTable},
        {"not PE at all", BuildArchiveBytes(kStub, {{"Setup.ini", ini}}),
         int64_t(kStub.size() + ini.size() + 40)},
        {"PE offset past the end",
         [&] {
             Bytes f = signedWith(start, kTable, 16, 0);
             f[0x3C] = 0xFF;
             f[0x3D] = 0xFF;
             f[0x3E] = 0xFF;
             f[0x3F] = 0x7F;
             return f;
         }(),
         start + kTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder folder;
        ASSERT_TRUE(WriteBytes(folder / "setup.exe", c.file));
        PayloadFile* file = PayloadFileOpenRead((folder / "setup.exe").c_str());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ArchiveFindEnd(file, int64_t(c.file.size())), c.end);
        PayloadFileClose(file);
        // Where the end is the archive's, the entry is found.
        Extracted e = Extract(c.file, "setup.ini", false);
        bool archiveAtEnd = c.end == start || c.end == int64_t(kStub.size() + ini.size() + 40);
        EXPECT_EQ(e.result, archiveAtEnd ? 0 : -1);
        if (archiveAtEnd) {
            EXPECT_EQ(e.files["Setup.ini"], ini);
        }
    }
}

}  // namespace
