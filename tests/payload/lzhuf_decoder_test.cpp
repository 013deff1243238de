// The decoder against hand-built streams: what it writes, what it reports,
// and where it stops on damaged or short input. The fixtures that a fresh
// decoder reads from memory run through the plain decoder of
// lzhuf_reference.h too, which must agree with them as exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "lzhuf_reference.h"
#include "lzhuf_test_support.h"
#include "common/byte_order.h"
#include "payload/lzhuf.h"

namespace {

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Both decoders give `output` and `reports`, and both stop where the input
// ends, or neither does.
void ExpectBothDecoders(const Bytes& stream, const std::string& output, const std::vector<uint32_t>& reports,
                        bool exhausted = false) {
    DecodeOutcome fast = DecodeFresh(stream);
    EXPECT_EQ(fast.result, exhausted ? LzhufInputExhausted : LzhufOk);
    EXPECT_EQ(AsText(fast.output), output);
    EXPECT_EQ(fast.reports, reports);
    ReferenceDecode plain = ReferenceDecodeLzhuf(stream);
    EXPECT_EQ(plain.exhausted, exhausted) << "plain decoder";
    EXPECT_EQ(AsText(plain.output), output) << "plain decoder";
    EXPECT_EQ(plain.reports, reports) << "plain decoder";
}

// The position tables follow one rule: canonical codes of 3, 4, 5, 6, 7 and
// 8 bits for the upper values 0, 1-3, 4-11, 12-23, 24-47 and 48-63.
TEST(LzhufTables, FollowTheCanonicalCodeRule) {
    const int kLengths[] = {3, 4, 5, 6, 7, 8};
    const int kFirstUpper[] = {0, 1, 4, 12, 24, 48, 64};
    int next = 0;
    for (int g = 0; g < 6; ++g) {
        for (int u = kFirstUpper[g]; u < kFirstUpper[g + 1]; ++u) {
            for (int k = 0; k < (1 << (8 - kLengths[g])); ++k, ++next) {
                SCOPED_TRACE(next);
                ASSERT_LT(next, 256);
                EXPECT_EQ(PositionHighTable[next], u);
                EXPECT_EQ(PositionCodeLengthTable[next], kLengths[g]);
            }
        }
    }
    EXPECT_EQ(next, 256);
}

// Streams whose bits were worked out by hand from the initial tree: symbol
// s is the leaf at node s, node 314 + m has the children 2m and 2m + 1.
// 'A' (65) is 111001101; the match of length 10 (symbol 263) is 10010011,
// position 0 is 000 000000.
TEST(LzhufDecoder, HandWorkedStreams) {
    struct Case {
        const char* label;
        const char* hex;
        std::string output;
        std::vector<uint32_t> reports;
    };
    const Case cases[] = {
        {"stated length 0 reads nothing more", "00000000FFFF", "", {}},
        {"one literal", "01000000E680", "A", {100}},
        {"ten spaces from the initial fill",
         "0A000000930000",
         std::string(10, ' '),
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {"a final match past the stated length is written whole",
         "03000000930000",
         std::string(10, ' '),
         {33, 66, 100, 133, 166, 200, 233, 266, 300, 333}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectBothDecoders(FromHex(c.hex), c.output, c.reports);
    }
}

TEST(LzhufDecoder, PercentagesOfLiteralAndMatchStreams) {
    struct Case {
        const char* label;
        uint32_t stated;
        std::vector<std::pair<int, int>> steps;  // literal c as {c, -1}, match as {length, position}
        std::string output;
        std::vector<uint32_t> reports;
    };
    const Case cases[] = {
        {"three literals", 3, {{'a', -1}, {'b', -1}, {'c', -1}}, "abc", {33, 66, 100}},
        {"a match at position 0 repeats the last byte",
         7,
         {{'X', -1}, {6, 0}},
         "XXXXXXX",
         {14, 28, 42, 57, 71, 85, 100}},
        {"an overlapping copy repeats its source",
         8,
         {{'a', -1}, {'b', -1}, {6, 1}},
         "abababab",
         {12, 25, 37, 50, 62, 75, 87, 100}},
        {"a match past the stated length",
         5,
         {{'q', -1}, {10, 0}},
         std::string(11, 'q'),
         {20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamBuilder b(c.stated);
        for (auto [x, y] : c.steps) {
            if (y < 0)
                b.Literal(static_cast<uint8_t>(x));
            else
                b.Match(x, y);
        }
        ExpectBothDecoders(b.Finish(), c.output, c.reports);
    }
}

// Each value 0..100 exactly once, the first after the first byte, the last
// after the final byte; also across ring wraps, where the output is flushed.
TEST(LzhufDecoder, LongStreamReportsEachPercentOnce) {
    const uint32_t kLength = 10007;
    StreamBuilder b(kLength);
    Bytes expected;
    uint32_t seed = 7;
    while (expected.size() < kLength) {
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 16) % 3 == 0 && expected.size() > 100 && expected.size() + 20 <= kLength) {
            int position = static_cast<int>((seed >> 8) % 100);
            size_t from = expected.size() - position - 1;
            for (int k = 0; k < 20; ++k) expected.push_back(expected[from + k]);
            b.Match(20, position);
        } else {
            uint8_t c = static_cast<uint8_t>('a' + (seed >> 20) % 26);
            expected.push_back(c);
            b.Literal(c);
        }
    }
    const Bytes& stream = b.Finish();
    for (uint32_t chunk : {1u, 3u, 4096u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(chunk);
        DecodeOutcome out = DecodeFresh(stream, chunk);
        EXPECT_EQ(out.result, LzhufOk);
        EXPECT_EQ(out.output, expected);
        EXPECT_EQ(out.reports, Range(0, 100));
    }
    ExpectBothDecoders(stream, AsText(expected), Range(0, 100));
}

// Past 42,949,673 bytes a 32-bit product of count and 100 wraps; the
// reports must still be the 0 of the first byte and the 1 of byte
// 40,000,000, nothing else. The sink stops the run after 45 MB.
TEST(LzhufDecoder, HugeStatedLengthKeepsThePercentArithmetic) {
    const uint32_t kStated = 4000000000u;
    const uint64_t kStop = 45000000;
    StreamBuilder b(kStated);
    b.Literal('z');
    for (uint64_t n = 1; n < kStop + 1000; n += 60) b.Match(60, 0);
    MemorySource source{&b.Finish()};
    MemorySink sink;
    sink.keep = false;
    sink.limit = kStop;
    ProgressLog log;
    static LzhufDecoder decoder;
    decoder = LzhufDecoder{};
    EXPECT_EQ(DecodeLzhufStream(&decoder, source.Seam(), sink.Seam(), log.Seam()), LzhufWriteFailed);
    EXPECT_EQ(log.reports, (std::vector<uint32_t>{0, 1}));
    EXPECT_LE(sink.total, kStop);
    EXPECT_GT(sink.total, kStop - 8192);
}

// A long stream of every kind of symbol, built with the plain tree update,
// through several rebuilds (the first in the update of the 32,455th
// symbol): the decoder's own way of keeping the tree must agree throughout.
TEST(LzhufDecoder, ManySymbolsThroughRebuilds) {
    std::mt19937 rng(31337);
    Bytes expected;
    StreamBuilder b(0);
    while (b.symbols < 120000) {
        uint32_t r = rng();
        if (expected.size() > 64 && r % 3 == 0) {
            int length = 3 + static_cast<int>(rng() % 58);
            int position = static_cast<int>(rng() % (r % 2 ? 64 : std::min<size_t>(expected.size(), 4096)));
            size_t from = expected.size() - position - 1;
            for (int k = 0; k < length; ++k) expected.push_back(expected[from + k]);
            b.Match(length, position);
        } else {
            // Skewed literals whose favourites change every few thousand
            // symbols, so that nodes near the root change places too.
            uint32_t phase = b.symbols / 4000;
            uint8_t c = static_cast<uint8_t>(r % 7 ? 'a' + (phase * 5 + (r >> 8) % 8) % 26 : (r >> 8) % 256);
            expected.push_back(c);
            b.Literal(c);
        }
    }
    uint32_t length = static_cast<uint32_t>(expected.size());
    Bytes& stream = b.Finish();
    WriteLe32(stream.data(), length);
    DecodeOutcome out = DecodeFresh(stream, 777, true);
    EXPECT_EQ(out.result, LzhufOk);
    ASSERT_EQ(out.output.size(), expected.size());
    EXPECT_TRUE(out.output == expected);
    ReferenceDecode plain = ReferenceDecodeLzhuf(stream);
    EXPECT_FALSE(plain.exhausted);
    EXPECT_TRUE(plain.output == expected);
    EXPECT_TRUE(plain.reports == out.reports);
}

TEST(LzhufDecoder, ShortHeaderWritesNothing) {
    static LzhufDecoder decoder;
    decoder = LzhufDecoder{};
    // A sound stream first, so that a stale stated length would show.
    StreamBuilder first(2);
    first.Literal('o').Literal('k');
    ASSERT_EQ(Decode(&decoder, first.Finish()).result, LzhufOk);
    for (const char* hex : {"", "05", "050000"}) {
        SCOPED_TRACE(hex);
        DecodeOutcome out = Decode(&decoder, FromHex(hex));
        EXPECT_EQ(out.result, LzhufHeaderTruncated);
        EXPECT_TRUE(out.output.empty());
        EXPECT_TRUE(out.reports.empty());
        EXPECT_EQ(decoder.streamLength, 0u);
    }
}

// Input that ends before the stream does: every step whose bits all lie in
// the input is written, nothing after, and the result says so.
TEST(LzhufDecoder, StopsWhereTheInputEnds) {
    StreamBuilder b(100);
    b.Literal('A').Literal('B').Literal('C');
    const size_t afterLiterals = static_cast<size_t>(b.BitLength());
    b.Match(5, 1);
    const size_t afterMatch = static_cast<size_t>(b.BitLength());
    b.Literal('D');
    const Bytes full = b.Finish();

    struct Case {
        const char* label;
        size_t keep;
        std::string output;
    };
    const Case cases[] = {
        {"header only", 4, ""},
        {"last bit of the literals missing", 4 + (afterLiterals - 1) / 8, "AB"},
        {"literals whole, match cut in its position", 4 + (afterMatch - 1) / 8, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes cut(full.begin(), full.begin() + c.keep);
        for (uint32_t chunk : {1u, 0xFFFFFFFFu}) {
            static LzhufDecoder decoder;
            decoder = LzhufDecoder{};
            DecodeOutcome out = Decode(&decoder, cut, chunk);
            EXPECT_EQ(out.result, LzhufInputExhausted);
            EXPECT_EQ(AsText(out.output), c.output);
            EXPECT_EQ(out.reports.size(), c.output.size());
            EXPECT_EQ(decoder.produced, c.output.size());
        }
        // One percent per byte of the stated 100.
        ExpectBothDecoders(cut, c.output, Range(1, uint32_t(c.output.size())), true);
    }

    // Cut between two percentages: the count still takes in every byte
    // written since the last one.
    StreamBuilder sparse(10000);
    for (int i = 0; i < 150; ++i) sparse.Literal('x');
    static LzhufDecoder decoder;
    decoder = LzhufDecoder{};
    DecodeOutcome out = Decode(&decoder, sparse.Finish());
    EXPECT_EQ(out.result, LzhufInputExhausted);
    EXPECT_EQ(out.output, Bytes(150, 'x'));
    EXPECT_EQ(out.reports, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(decoder.produced, 150u);
}

// The bits after the last step are meaningless: whatever follows the stream
// in its source, and whether anything does, the result is the same, and a
// stream that ends exactly at its last byte is not short.
TEST(LzhufDecoder, BytesAfterTheStreamDoNotMatter) {
    StreamBuilder b(6);
    b.Literal('s').Literal('e').Literal('t').Match(3, 2);
    Bytes alone = b.Finish();
    Bytes followed = alone;
    for (int i = 0; i < 300; ++i) followed.push_back(static_cast<uint8_t>(i * 37));
    for (const Bytes* s : {&alone, &followed}) {
        DecodeOutcome out = DecodeFresh(*s, 1);
        EXPECT_EQ(out.result, LzhufOk);
        EXPECT_EQ(AsText(out.output), "setset");
        ExpectBothDecoders(*s, "setset", {16, 33, 50, 66, 83, 100});
    }
}

TEST(LzhufDecoder, RefusedWriteStopsDecoding) {
    StreamBuilder b(9000);
    b.Literal('w');
    for (int i = 0; i < 150; ++i) b.Match(60, 0);
    const Bytes& stream = b.Finish();
    for (uint64_t limit : {0ull, 4000ull}) {
        SCOPED_TRACE(limit);
        MemorySource source{&stream};
        MemorySink sink;
        sink.limit = limit;
        // Both entry points: the setup decodes through the process's own.
        static LzhufDecoder decoder;
        decoder = LzhufDecoder{};
        EXPECT_EQ(DecodeLzhufStream(&decoder, source.Seam(), sink.Seam(), ProgressCallback{}),
                  LzhufWriteFailed);
        EXPECT_LE(sink.total, limit);
        EXPECT_LT(decoder.produced, 9000u);

        MemorySource again{&stream};
        MemorySink refusing;
        refusing.limit = limit;
        EXPECT_EQ(DecodeLzhufStreamOnProcessDecoder(again.Seam(), refusing.Seam(), ProgressCallback{}),
                  LzhufWriteFailed);
        EXPECT_EQ(refusing.total, sink.total);
        EXPECT_EQ(LzhufProcessDecoder.produced, decoder.produced);
    }
}

// Ring positions 4036..4095 survive from one stream to the next (zero before
// the first), yet a stream that never reads them before writing them decodes
// the same through a used decoder as through a fresh one.
TEST(LzhufDecoder, SecondStreamThroughOneDecoder) {
    // Position 4095 as the first step reads ring 4036 onward.
    StreamBuilder peek(4);
    peek.Match(4, 4095);
    StreamBuilder longer(5000);
    for (int i = 0; i < 5000; ++i) longer.Literal(static_cast<uint8_t>('a' + i % 23));
    StreamBuilder sound(80);
    sound.Literal('1').Literal('2').Match(60, 1).Match(18, 40);

    static LzhufDecoder used;
    used = LzhufDecoder{};
    EXPECT_EQ(Decode(&used, peek.Finish()).output, Bytes(4, 0));
    ASSERT_EQ(Decode(&used, longer.Finish()).result, LzhufOk);
    EXPECT_NE(Decode(&used, peek.Finish()).output, Bytes(4, 0));

    ASSERT_EQ(Decode(&used, longer.Finish()).result, LzhufOk);
    DecodeOutcome again = Decode(&used, sound.Finish());
    DecodeOutcome fresh = DecodeFresh(sound.Finish());
    EXPECT_EQ(again.result, LzhufOk);
    EXPECT_EQ(again.output, fresh.output);
    EXPECT_EQ(again.reports, fresh.reports);
    EXPECT_EQ(fresh.output.size(), 80u);
}

}  // namespace
