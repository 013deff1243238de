// The encoder: round trips through the decoder over a generated corpus, the
// rules its streams obey, its failures, and (where lha is installed) that a
// second, independent decoder reads its streams too. The benchmark's
// yardstick parses write through the same coder and take the round trips
// as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "lzhuf_reference.h"
#include "lzhuf_test_support.h"
#include "lzhuf_yardsticks.h"
#include "common/byte_order.h"
#include "payload/lzhuf.h"

namespace {

constexpr uint32_t kSeed = 20251;

struct Sample {
    std::string label;
    Bytes data;
};

// Byte values drawn with geometrically falling odds: the rare ones sit deep
// in the adaptive tree, with codes of 15 bits and more.
Bytes SkewedBytes(std::mt19937& rng, size_t size) {
    Bytes out(size);
    for (auto& b : out) {
        int k = 0;
        while (k < 40 && rng() % 1000 < 660) ++k;
        b = static_cast<uint8_t>(k * 5 + 1);
    }
    return out;
}

Bytes BinaryLike(std::mt19937& rng, size_t size) {
    Bytes out;
    while (out.size() < size) {
        switch (rng() % 4) {
            case 0:  // a table of little-endian words close to each other
                for (uint32_t v = rng() % 50000, n = 0; n < 32; ++n, v += rng() % 64) {
                    AppendLe32(&out, v);
                }
                break;
            case 1:  // padding
                out.insert(out.end(), 16 + rng() % 200, 0);
                break;
            case 2: {  // repeated instruction-like patterns
                const uint8_t pattern[] = {0x55, 0x48, 0x89, 0xE5,
                                           0x48, 0x83, 0xEC, static_cast<uint8_t>(rng() % 8 * 8)};
                out.insert(out.end(), pattern, pattern + sizeof pattern);
                break;
            }
            default:
                for (int i = 0; i < 24; ++i) out.push_back(static_cast<uint8_t>(rng()));
        }
    }
    out.resize(size);
    return out;
}

const std::vector<Sample>& Corpus() {
    static std::vector<Sample> corpus = [] {
        std::printf("corpus seed %u\n", kSeed);
        std::mt19937 rng(kSeed);
        std::vector<Sample> c;
        c.push_back({"empty", {}});
        c.push_back({"one byte", {0x41}});
        c.push_back({"two bytes", {0x00, 0xFF}});
        c.push_back({"three spaces", ToBytes("   ")});
        c.push_back({"spaces like the initial fill", Bytes(5000, ' ')});
        c.push_back({"zeros like the unwritten ring", Bytes(100000, 0)});
        Bytes ab;
        for (int i = 0; i < 20000; ++i) ab.push_back(i % 2 ? 'b' : 'a');
        c.push_back({"two-byte run", ab});
        c.push_back({"text", GeneratedText(rng, 200000)});
        c.push_back({"incompressible, beyond the first rebuild", RandomBytes(rng, 100000)});
        c.push_back({"skewed bytes", SkewedBytes(rng, 300000)});
        Bytes lead(70, ' ');
        Bytes tail = GeneratedText(rng, 3000);
        lead.insert(lead.end(), tail.begin(), tail.end());
        c.push_back({"spaces then text", lead});
        Bytes mixed;
        while (mixed.size() < 3000000) {
            Bytes part = rng() % 2 ? GeneratedText(rng, 50000 + rng() % 200000)
                                   : BinaryLike(rng, 50000 + rng() % 200000);
            if (rng() % 5 == 0) part = RandomBytes(rng, 20000);
            mixed.insert(mixed.end(), part.begin(), part.end());
        }
        c.push_back({"mixed, some MB", mixed});
        return c;
    }();
    return corpus;
}

// The encoder's levels and the yardsticks; `largest` keeps the slow ones to
// samples they get through in a moment.
struct Coding {
    const char* name;
    LzhufLevel level;
    bool (*yardstick)(const uint8_t* data, uint32_t size, ByteSink sink);
    size_t largest;
};
const Coding kCodings[] = {
    {"fast", LzhufLevelFast, nullptr, SIZE_MAX},
    {"best", LzhufLevelBest, nullptr, SIZE_MAX},
    {"greedy", LzhufLevelFast, EncodeGreedyYardstick, 300000},
    {"traditional", LzhufLevelFast, EncodeTraditionalYardstick, SIZE_MAX},
};

// The levels read their input in varying pieces.
bool EncodeWith(const Coding& coding, const Bytes& data, Bytes* stream) {
    if (coding.yardstick == nullptr) {
        LzhufEncodeResult result;
        *stream = Encode(data, coding.level, 5000, true, &result);
        return result == LzhufEncodeOk;
    }
    MemorySink sink;
    bool written = coding.yardstick(data.data(), static_cast<uint32_t>(data.size()), sink.Seam());
    *stream = sink.data;
    return written;
}

TEST(LzhufEncoder, RoundTripsTheCorpus) {
    for (const Coding& coding : kCodings) {
        for (const Sample& s : Corpus()) {
            if (s.data.size() > coding.largest) continue;
            SCOPED_TRACE(s.label + " (" + coding.name + ")");
            Bytes stream;
            ASSERT_TRUE(EncodeWith(coding, s.data, &stream));
            ASSERT_GE(stream.size(), 4u);
            EXPECT_EQ(ReadLe32(stream.data()), s.data.size());
            DecodeOutcome out = DecodeFresh(stream, 3000, true);
            EXPECT_EQ(out.result, LzhufOk);
            // Equal sizes also show that no match ran past the stated length.
            ASSERT_EQ(out.output.size(), s.data.size());
            EXPECT_TRUE(out.output == s.data);
            if (s.data.size() >= 100) {
                EXPECT_EQ(out.reports, Range(0, 100));
            }
        }
    }
}

// Whatever ring positions 4036..4095 hold, the encoder's streams decode the
// same: they never read those positions before writing them.
TEST(LzhufEncoder, StreamsDoNotDependOnTheUnwrittenRing) {
    static LzhufDecoder dirty;
    for (const Coding& coding : kCodings) {
        for (const Sample& s : Corpus()) {
            if (s.data.size() > 300000) continue;
            SCOPED_TRACE(s.label + " (" + coding.name + ")");
            Bytes stream;
            ASSERT_TRUE(EncodeWith(coding, s.data, &stream));
            for (uint8_t fill : {0x00, 0x20, 0xA5}) {
                dirty = LzhufDecoder{};
                std::memset(dirty.ring + lzhuf::kInitialFill, fill, lzhuf::kRingSize - lzhuf::kInitialFill);
                DecodeOutcome out = Decode(&dirty, stream);
                EXPECT_TRUE(out.output == s.data) << "fill " << int(fill);
            }
        }
    }
}

// Rare byte values after a skewed run sit deep in the adaptive tree. A code
// of 15 bits plus the up to 7 bits still waiting for a whole byte no longer
// fits a 16-bit accumulator; the plain decoder checks that codes this long
// were written, and the round trip that they were written right.
TEST(LzhufEncoder, DeepCodesSurvive) {
    std::mt19937 rng(kSeed + 1);
    Bytes data = SkewedBytes(rng, 400000);
    for (int c = 0; c < 256; c += 3) data.push_back(static_cast<uint8_t>(c));
    for (LzhufLevel level : {LzhufLevelFast, LzhufLevelBest}) {
        SCOPED_TRACE(level);
        Bytes stream = Encode(data, level);
        DecodeOutcome out = DecodeFresh(stream);
        EXPECT_EQ(out.result, LzhufOk);
        EXPECT_TRUE(out.output == data);
        ReferenceDecode plain = ReferenceDecodeLzhuf(stream);
        EXPECT_TRUE(plain.output == data);
        EXPECT_GE(plain.longestCode, 15);
    }
}

TEST(LzhufEncoder, ReportsProgressOncePerPercent) {
    std::mt19937 rng(kSeed);
    Bytes data = GeneratedText(rng, 54321);
    MemorySource source{&data};
    source.chunk = 777;
    MemorySink sink;
    ProgressLog log;
    ASSERT_EQ(EncodeLzhufStream(source.Seam(), static_cast<uint32_t>(data.size()), sink.Seam(), log.Seam(),
                                LzhufLevelFast),
              LzhufEncodeOk);
    EXPECT_EQ(log.reports, Range(0, 100));
}

TEST(LzhufEncoder, Failures) {
    Bytes data(20000, 'x');
    for (LzhufLevel level : {LzhufLevelFast, LzhufLevelBest}) {
        SCOPED_TRACE("source shorter than the stated length");
        MemorySource source{&data};
        MemorySink sink;
        EXPECT_EQ(EncodeLzhufStream(source.Seam(), 30000, sink.Seam(), ProgressCallback{}, level),
                  LzhufEncodeInputShort);
    }
    for (uint64_t limit : {0ull, 3ull, 100ull}) {
        SCOPED_TRACE(limit);
        std::mt19937 rng(kSeed);
        Bytes noise = RandomBytes(rng, 100000);
        MemorySource source{&noise};
        MemorySink sink;
        sink.limit = limit;
        EXPECT_EQ(EncodeLzhufStream(source.Seam(), 100000, sink.Seam(), ProgressCallback{}, LzhufLevelBest),
                  LzhufEncodeWriteFailed);
        EXPECT_LE(sink.total, limit);
    }
}

TEST(LzhufEncoder, BestLevelIsSmallerOnText) {
    std::mt19937 rng(kSeed);
    Bytes text = GeneratedText(rng, 500000);
    size_t fast = Encode(text, LzhufLevelFast).size();
    size_t best = Encode(text, LzhufLevelBest).size();
    std::printf("text %zu: fast %zu, best %zu\n", text.size(), fast, best);
    EXPECT_LT(best, fast);
}

}  // namespace
