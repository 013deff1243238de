// The payload digest: CRC-32 against values zlib gives, the digest written by
// the archive writer against the checker, and a seeded table of damaged
// copies in which every copy must be refused.
#include <gtest/gtest.h>

#include <random>

#include "archive_test_support.h"
#include "memory_streams.h"
#include "payload/archive.h"
#include "payload/crc32.h"
#include "payload/payload_digest.h"

namespace {

// The generator the expected CRCs were made with (zlib.crc32 over the same
// bytes).
Bytes LcgBytes(uint32_t seed, size_t n) {
    Bytes out;
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out.push_back(uint8_t(x >> 16));
    }
    return out;
}

TEST(Crc32, MatchesZlib) {
    struct Case {
        const char* label;
        Bytes data;
        uint32_t crc;
    } cases[] = {
        {"empty", {}, 0},
        {"one byte", BytesOf("a"), 0xe8b7be43u},
        {"check string", BytesOf("123456789"), 0xcbf43926u},
        {"4096 zeros", Bytes(4096, 0), 0xc71c0011u},
        {"7 bytes 0xFF", Bytes(7, 0xFF), 0xff41d9edu},
        {"1000 bytes", LcgBytes(5, 1000), 0x92f9f680u},
        {"65537 bytes", LcgBytes(9, 65537), 0x5dacc271u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Crc32Update(0, c.data.data(), c.data.size()), c.crc);
        // Any split gives the same value, also splits off the 4-byte steps.
        for (size_t split : {size_t(1), size_t(3), c.data.size() / 2}) {
            if (split > c.data.size()) continue;
            uint32_t crc = Crc32Update(0, c.data.data(), split);
            crc = Crc32Update(crc, c.data.data() + split, c.data.size() - split);
            EXPECT_EQ(crc, c.crc) << "split at " << split;
        }
    }
}

struct Entry {
    std::string name;
    Bytes data;
    bool compressed;
};

// A setup-like file: stub, the entries, optionally the digest, directory.
Bytes BuildSetup(const ScratchFolder& folder, const std::vector<Entry>& entries, bool withDigest) {
    const std::string path = folder / "built.exe";
    PayloadFile* out = PayloadFileCreate(path.c_str());
    EXPECT_NE(out, nullptr);
    const Bytes stub = BytesOf("MZ a stub that is not a PE image");
    PayloadFileWrite(out, stub.data(), uint32_t(stub.size()));
    std::vector<ArchiveEntry> records(entries.size() + 1);
    ArchiveWriter writer;
    ArchiveWriterBegin(&writer, out, records.data(), uint32_t(records.size()));
    for (const Entry& e : entries) {
        MemorySource source{&e.data};
        EXPECT_EQ(e.compressed ? ArchiveAddCompressed(&writer, e.name.c_str(), source.Seam(),
                                                      uint32_t(e.data.size()), LzhufLevelFast, {})
                               : ArchiveAddStored(&writer, e.name.c_str(), source.Seam()),
                  ArchiveWriteOk);
    }
    if (withDigest) {
        EXPECT_EQ(ArchiveAddDigest(&writer), ArchiveWriteOk);
    }
    EXPECT_EQ(ArchiveWriteDirectory(&writer, out), ArchiveWriteOk);
    PayloadFileClose(out);
    Bytes bytes;
    EXPECT_TRUE(ReadBytes(path, &bytes));
    return bytes;
}

DigestCheck CheckBytes(const ScratchFolder& folder, const Bytes& bytes) {
    const std::string path = folder / "checked.exe";
    EXPECT_TRUE(WriteBytes(path, bytes));
    PayloadFile* file = PayloadFileOpenRead(path.c_str());
    DigestCheck check = ArchiveCheckDigest(file);
    if (file) PayloadFileClose(file);
    return check;
}

std::vector<Entry> SamplePackage() {
    std::string text;
    for (int i = 0; i < 800; ++i) text += "record " + std::to_string(i * 7 % 113) + " of the data file\r\n";
    return {{"Setup.ini", BytesOf("[AppInfo]\r\nName=Demo\r\nZDX=demo.zdx\r\nCAB=Demo\r\n"), false},
            {"Setup.bmp", Bytes(3000, 0x11), true},
            {"demo.zdx", BytesOf(text), true},
            {"Demo.ARM.CAB", LcgBytes(3, 9000), true},
            {"Demo.MIPS.CAB", LcgBytes(4, 7000), true}};
}

TEST(PayloadDigest, SoundPayloadPassesAndOldOnesHaveNone) {
    ScratchFolder folder;
    const std::vector<Entry> entries = SamplePackage();
    Bytes with = BuildSetup(folder, entries, true);
    EXPECT_EQ(CheckBytes(folder, with).status, DigestOk);
    EXPECT_EQ(CheckBytes(folder, BuildSetup(folder, entries, false)).status, DigestAbsent);
    // A digest over no other entry, and a file that is no archive at all.
    EXPECT_EQ(CheckBytes(folder, BuildSetup(folder, {}, true)).status, DigestOk);
    EXPECT_EQ(CheckBytes(folder, BytesOf("MZ")).status, DigestAbsent);

    // The digest is the last record and is never matched by the setup's
    // requests; every other entry still extracts as before.
    mkdir((folder / "out").c_str(), 0755);
    WriteBytes(folder / "setup.exe", with);
    for (const Entry& e : entries) {
        char path[4096];
        EXPECT_EQ(
            ExtractArchiveEntries((folder / "setup.exe").c_str(), e.name.c_str(), (folder / "out").c_str(),
                                  e.compressed, {}, path, sizeof path, nullptr),
            0)
            << e.name;
    }
    EXPECT_TRUE(IsDigestEntryName("~PAYLOAD.CRC"));
    EXPECT_TRUE(IsPlainEntryName(digest::kEntryName));
}

// Where each target lies in the built file: [offset, offset + size).
struct Region {
    std::string label;
    size_t offset, size;
};

std::vector<Region> TargetsOf(const Bytes& file, const std::vector<Entry>& entries) {
    const size_t count = entries.size() + 1;
    const size_t directory = file.size() - 4 - 36 * count;
    std::vector<Region> regions;
    size_t blocksEnd = directory;
    std::vector<size_t> sizes;
    for (size_t i = 0; i < count; ++i) sizes.push_back(ReadLe32(&file[directory + 36 * i]));
    size_t at = blocksEnd;
    for (size_t i = count; i-- > 0;) at -= sizes[i];
    for (size_t i = 0; i < count; ++i) {
        // A compressed block's damage goes into its stream, past the stated length.
        size_t skip = (i < entries.size() && entries[i].compressed) ? 4 : 0;
        regions.push_back({i < entries.size() ? entries[i].name : "digest", at + skip, sizes[i] - skip});
        at += sizes[i];
    }
    regions.push_back({"directory", directory, 36 * count + 4});
    return regions;
}

// Each copy has one random byte flipped or a run of 2 to 16 bytes
// overwritten inside its target; the seed is fixed and printed.
TEST(PayloadDigest, EveryDamagedCopyIsRefused) {
    ScratchFolder folder;
    const std::vector<Entry> entries = SamplePackage();
    const Bytes good = BuildSetup(folder, entries, true);
    const uint32_t seed = 20250425;
    std::mt19937 random(seed);
    for (const Region& region : TargetsOf(good, entries)) {
        SCOPED_TRACE(region.label + ", seed " + std::to_string(seed));
        ASSERT_GT(region.size, 0u);
        for (int copy = 0; copy < 40; ++copy) {
            Bytes damaged = good;
            const bool flip = copy % 2 == 0;
            size_t length = flip ? 1 : 2 + random() % 15;
            if (length > region.size) length = region.size;
            const size_t at = region.offset + random() % (region.size - length + 1);
            for (size_t i = 0; i < length; ++i) {
                uint8_t before = damaged[at + i];
                damaged[at + i] = flip ? uint8_t(before ^ (1u << (random() % 8))) : uint8_t(random());
            }
            if (damaged == good) continue;  // an overwrite that wrote the same bytes
            const DigestCheck check = CheckBytes(folder, damaged);
            EXPECT_TRUE(DigestRefuses(check.status)) << "copy " << copy << " at " << at << " length "
                                                     << length << ": " << DescribeDigestStatus(check.status);
            if (check.status == DigestBlockDamaged && region.label != "digest" &&
                region.label != "directory") {
                EXPECT_EQ(check.entryName, region.label) << "copy " << copy;
            }
        }
    }
}

TEST(PayloadDigest, CutCopiesAreRefused) {
    ScratchFolder folder;
    const std::vector<Entry> entries = SamplePackage();
    const Bytes good = BuildSetup(folder, entries, true);
    // Cut inside the directory keeps the digest's name at a wrong place, so
    // these are read as no archive or as a damaged one, never as sound.
    for (size_t cut : {size_t(1), size_t(3), size_t(100), good.size() / 2}) {
        Bytes shorter(good.begin(), good.end() - long(cut));
        EXPECT_NE(CheckBytes(folder, shorter).status, DigestOk) << "cut " << cut;
    }
    // Bytes lost from the middle of a block: the directory still names the
    // digest, whose blocks now lie elsewhere.
    Bytes gap = good;
    gap.erase(gap.begin() + 200, gap.begin() + 210);
    EXPECT_TRUE(DigestRefuses(CheckBytes(folder, gap).status));
}

}  // namespace
