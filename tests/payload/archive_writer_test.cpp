// The archive writer: its bytes against the hand-made layout, its limits, and
// round trips through the reader, stored and compressed.
#include <gtest/gtest.h>

#include "archive_test_support.h"
#include "memory_streams.h"
#include "payload/archive.h"

namespace {

// Each test lists entries as plain values, and WriteArchive drives the writer over them to make a
// real file on disk. That file is then compared with the bytes from BuildArchiveBytes, or unpacked
// again by ExtractArchiveEntries. The limit and padding tests call the writer's functions
// directly.
struct Entry {
    std::string name;
    Bytes data;
    bool compressed;
};

// Writes stub + blocks + directory into `path` through the writer.
ArchiveWriteStatus WriteArchive(const std::string& path, const Bytes& stub, const std::vector<Entry>& entries,
                                LzhufLevel level) {
    PayloadFile* out = PayloadFileCreate(path.c_str());
    if (!out) return ArchiveWriteFailed;
    PayloadFileWrite(out, stub.data(), uint32_t(stub.size()));
    // One slot per entry: this is the writer's capacity, and one entry more would be refused with
    // ArchiveWriteTooMany.
    std::vector<ArchiveEntry> records(entries.size());
    ArchiveWriter writer;
    ArchiveWriterBegin(&writer, out, records.data(), uint32_t(records.size()));
    ArchiveWriteStatus status = ArchiveWriteOk;
    for (const Entry& e : entries) {
        // A new source per entry, so that each is read from its first byte.
        MemorySource source{&e.data};
        ByteSource bytes = source.Seam();
        status = e.compressed ? ArchiveAddCompressed(&writer, e.name.c_str(), bytes, uint32_t(e.data.size()),
                                                     level, {})
                              : ArchiveAddStored(&writer, e.name.c_str(), bytes);
        // The first failure skips the directory too; the file is still closed and that status
        // returned.
        if (status != ArchiveWriteOk) break;
    }
    if (status == ArchiveWriteOk) status = ArchiveWriteDirectory(&writer, out);
    PayloadFileClose(out);
    return status;
}

// Covers the longest name, 31 characters plus its NUL, and an empty block, which adds a record but
// no data. The file comes to 4 stub bytes + 30 of blocks + 3 * 36 of records + 4 of count = 146.
TEST(ArchiveWriter, StoredEntriesLieAsTheFormatSays) {
    ScratchFolder folder;
    const Bytes stub = BytesOf("stub");
    std::vector<Entry> entries = {{"A", BytesOf("0123456789"), false},
                                  {std::string(31, 'z'), BytesOf(""), false},
                                  {"B", Bytes(20, 0xB0), false}};
    ASSERT_EQ(WriteArchive(folder / "o.exe", stub, entries, LzhufLevelFast), ArchiveWriteOk);
    Bytes written;
    ASSERT_TRUE(ReadBytes(folder / "o.exe", &written));
    std::vector<TestRecord> expected;
    for (const Entry& e : entries) expected.push_back({e.name, e.data});
    EXPECT_EQ(written, BuildArchiveBytes(stub, expected));
}

TEST(ArchiveWriter, RefusesWhatTheFormatCannotHold) {
    ScratchFolder folder;
    PayloadFile* out = PayloadFileCreate((folder / "o").c_str());
    ASSERT_NE(out, nullptr);
    // A single slot, so the second good entry below is one too many.
    ArchiveEntry records[1];
    ArchiveWriter writer;
    ArchiveWriterBegin(&writer, out, records, 1);
    Bytes data = BytesOf("x");
    MemorySource source{&data};
    ByteSource bytes = source.Seam();
    EXPECT_EQ(ArchiveAddStored(&writer, std::string(32, 'a').c_str(), bytes), ArchiveWriteBadName);
    EXPECT_EQ(ArchiveAddStored(&writer, "", bytes), ArchiveWriteBadName);
    EXPECT_EQ(ArchiveAddStored(&writer, "a/b", bytes), ArchiveWriteBadName);
    // A block that would carry the archive past 2^31 bytes is refused before
    // anything is written.
    EXPECT_EQ(ArchiveAddRawBlock(&writer, "big", nullptr, 0x7FFFFFF0u), ArchiveWriteTooLarge);
    // Succeeds only if the refused calls used up neither the slot nor the source's one byte.
    EXPECT_EQ(ArchiveAddStored(&writer, "ok", bytes), ArchiveWriteOk);
    EXPECT_EQ(ArchiveAddStored(&writer, "more", bytes), ArchiveWriteTooMany);
    // One data byte, a 36-byte record (4 of size, 32 of name) and the 4-byte count: 41, counted
    // although the directory is not yet written.
    EXPECT_EQ(ArchiveWriterLength(&writer), 1u + 36 + 4);
    PayloadFileClose(out);
}

// 1001 + 40 = 1041 is one past a multiple of 8, so 7 bytes bring it to 1048. The last case sums to
// 2^31, beyond a signed 32-bit integer.
TEST(ArchiveWriter, PaddingMakesTheLengthAMultipleOfEight) {
    struct Case {
        uint64_t stub, archive;
        uint32_t pad;
    } cases[] = {{0, 0, 0}, {1000, 40, 0}, {1001, 40, 7}, {1000, 47, 1}, {0x7FFFFFFF, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stub);
        uint32_t pad = ArchivePaddingFor(c.stub, c.archive, archive::kSigningAlignment);
        EXPECT_EQ(pad, c.pad);
        EXPECT_EQ((c.stub + pad + c.archive) % 8, 0u);
    }
}

// Writer and reader together, with the codec: every entry comes back byte
// for byte, stored or decoded.
TEST(ArchiveWriter, RoundTripsThroughTheReader) {
    std::string text;
    // The lines repeat every 97, or 3191 bytes, close enough for matches that reach back up to
    // 4096.
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of the sample data file\r\n";
    const std::vector<Entry> entries = {
        {"Setup.ini", BytesOf("[AppInfo]\r\nName=Demo\r\n"), false},
        {"empty.cab", Bytes{}, true},
        {"one.cab", Bytes{0x42}, true},
        {"text.zdx", BytesOf(text), true},
        {"random.cab", PseudoRandomBytes(70000, 11), true},
        {"runs.bmp", Bytes(50000, 0), true},
    };
    for (LzhufLevel level : {LzhufLevelFast, LzhufLevelBest}) {
        SCOPED_TRACE(level);
        // A new folder per level, so output left by the first cannot pass for the second's.
        ScratchFolder folder;
        ASSERT_EQ(WriteArchive(folder / "setup.exe", BytesOf("MZstub"), entries, level), ArchiveWriteOk);
        mkdir((folder / "out").c_str(), 0755);
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.name);
            char path[4096];
            ProgressLog log;
            ArchiveExtractStats stats;
            // A record holds only size and name, so the caller has to say whether the block is
            // compressed.
            EXPECT_EQ(ExtractArchiveEntries((folder / "setup.exe").c_str(), e.name.c_str(),
                                            (folder / "out").c_str(), e.compressed, log.Callback(), path,
                                            sizeof path, &stats),
                      0);
            Bytes back;
            ASSERT_TRUE(ReadBytes(folder / ("out/" + e.name), &back));
            EXPECT_EQ(back, e.data);
            // An empty stream produces no byte and hence no percentage.
            if (e.compressed && !e.data.empty()) {
                ASSERT_FALSE(log.values.empty());
                EXPECT_EQ(log.values.back(), 100u);
            }
        }
    }
}

}  // namespace
