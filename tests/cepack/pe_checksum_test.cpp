// The whole-file PE checksum: small files summed by hand, the same sum
// whatever pieces a file is read in, and a plain word-by-word twin over
// larger ones.
#include <gtest/gtest.h>

#include "archive_test_support.h"
#include "image/pe_checksum.h"

namespace {

using cepack::PeChecksumAdd;
using cepack::PeChecksumOf;
using cepack::PeChecksumRun;
using cepack::PeChecksumStart;
using cepack::PeChecksumValue;

constexpr uint64_t kNoField = ~uint64_t(0) - 8;

// The sum as the platform's loop takes it: one little-endian word at a
// time, the carry folded back after each, a last odd byte as a word.
uint32_t WordByWord(const Bytes& file, uint64_t fieldAt) {
    uint32_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        uint32_t low = i - fieldAt < 4 ? 0 : file[i];
        uint32_t high = i + 1 >= file.size() || i + 1 - fieldAt < 4 ? 0 : file[i + 1];
        sum += low | high << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + uint32_t(file.size());
}

TEST(PeChecksum, SmallFilesSumAsWordsPlusTheLength) {
    struct Case {
        const char* label;
        Bytes file;
        uint64_t fieldAt;
        uint32_t expected;
    };
    const Case cases[] = {
        {"empty", {}, kNoField, 0},
        {"one word, little-endian", {0x01, 0x02}, kNoField, 0x0201 + 2},
        {"a last odd byte is a word of its own", {0x01, 0x02, 0x03}, kNoField, 0x0201 + 0x0003 + 3},
        {"the carry comes back in", {0xFF, 0xFF, 0x02, 0x00}, kNoField, 0x0002 + 4},
        {"all ones stay all ones", {0xFF, 0xFF, 0xFF, 0xFF}, kNoField, 0xFFFF + 4},
        {"the field counts as zero", {0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x00}, 0, 0x0001 + 6},
        {"only the field's four bytes", {0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x02, 0x00}, 2, 0x0003 + 8},
        {"a field cut short by the end", {0x05, 0x00, 0xAA, 0xBB}, 2, 0x0005 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PeChecksumOf(c.file, c.fieldAt), c.expected);
        EXPECT_EQ(WordByWord(c.file, c.fieldAt), c.expected);
    }
}

// A file read in pieces of odd and even sizes: a piece may end between the
// two bytes of a word or inside the field.
TEST(PeChecksum, PiecesOfAnySizeGiveTheSameSum) {
    const Bytes file = PseudoRandomBytes(70001, 27);
    const uint64_t fieldAt = 0x98;
    const uint32_t whole = PeChecksumOf(file, fieldAt);
    EXPECT_EQ(whole, WordByWord(file, fieldAt));
    for (size_t piece : {size_t(1), size_t(3), size_t(0x99), size_t(4096), size_t(65537)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        PeChecksumRun run = PeChecksumStart(fieldAt);
        for (size_t at = 0; at < file.size(); at += piece)
            PeChecksumAdd(&run, file.data() + at, std::min(piece, file.size() - at));
        EXPECT_EQ(PeChecksumValue(run), whole);
    }
}

TEST(PeChecksum, MatchesTheWordByWordSumOnLargerFiles) {
    // Printed seeds: a failure names the file that showed it.
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Bytes file = PseudoRandomBytes(1000 + 7777 * seed, seed);
        EXPECT_EQ(PeChecksumOf(file, 0x40 + seed), WordByWord(file, 0x40 + seed));
    }
    // Every word at its largest: the folds meet their worst case.
    const Bytes ones(200000, 0xFF);
    EXPECT_EQ(PeChecksumOf(ones, 0x100), WordByWord(ones, 0x100));
}

}  // namespace
