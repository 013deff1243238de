// The raw LZMA decoder against streams from Debian's liblzma, over a table
// of inputs and properties, and against streams made here symbol by symbol
// for the faults liblzma never writes. Every decode runs on buffers of
// exactly the sizes it is given, so that the sanitizer tree sees any read or
// write past them.
#include <gtest/gtest.h>
#include <lzma.h>

#include <map>
#include <string>
#include <vector>

#include "../../bench/bench_corpus.h"
#include "payload/lzma_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Encoding {
    uint32_t lc, lp, pb;
    uint32_t dictionarySize;
    uint32_t preset;  // liblzma's, for the match finder and the parse
};

// A raw stream by liblzma's extended LZMA1 filter, with or without the end
// marker.
Bytes EncodeWithLiblzma(const Bytes& data, const Encoding& e, bool endMarker) {
    lzma_options_lzma options;
    EXPECT_FALSE(lzma_lzma_preset(&options, e.preset));
    options.lc = e.lc;
    options.lp = e.lp;
    options.pb = e.pb;
    options.dict_size = e.dictionarySize;
    options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(data.size() + data.size() / 2 + 1024);
    size_t written = 0;
    lzma_ret r =
        lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &written, out.size());
    EXPECT_EQ(r, LZMA_OK);
    out.resize(written);
    return out;
}

struct Decoded {
    LzmaResult result;
    Bytes output;
};

// Decodes `stream` into a buffer of exactly `outputSize` bytes, from a
// copy of exactly its own size, with exactly the probabilities it needs.
Decoded Decode(const Bytes& stream, const LzmaProperties& properties, size_t outputSize) {
    Bytes input(stream);
    std::vector<uint16_t> probabilities(LzmaProbabilityCount(properties));
    Decoded d{LzmaOk, Bytes(outputSize)};
    d.result = DecodeLzma(properties, input.empty() ? nullptr : input.data(), input.size(), d.output.data(),
                          d.output.size(), probabilities.data(), probabilities.size());
    return d;
}

LzmaProperties PropertiesOf(const Encoding& e) { return {e.lc, e.lp, e.pb, e.dictionarySize}; }

// Blocks of random bytes, each repeated at a distance above 4 KiB, then a
// long run of one byte and the first block once more: matches of the
// longest length, overlapping copies, and distances that only a large
// dictionary reaches.
Bytes RepeatsAcrossTheDictionary() {
    Bytes block = bench::RandomBytes(6000, 7);
    Bytes out;
    for (int i = 0; i < 4; ++i) out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), 70000, 'z');
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

struct Input {
    const char* name;
    Bytes data;
};

std::vector<Input> Inputs() {
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"text", bench::DocumentationText(48 << 10, 1)},
        {"binary", bench::MachineCode(48 << 10, 2)},
        {"random", bench::RandomBytes(16 << 10, 3)},
        {"repeats", RepeatsAcrossTheDictionary()},
    };
}

const Encoding kEncodings[] = {
    {3, 0, 2, 8 << 20, 9 | LZMA_PRESET_EXTREME},  // what the bench would ship
    {3, 0, 2, 4096, 6},                           // the smallest dictionary
    {0, 0, 0, 1 << 16, 6},
    {1, 0, 1, 1 << 16, 6},
    {2, 0, 3, 1 << 16, 6},
    {4, 0, 4, 1 << 16, 6},
    {0, 4, 4, 1 << 16, 6},
    {1, 3, 0, 1 << 16, 1},  // the fast presets' hash-chain parse
    {2, 2, 2, 1 << 20, 0},
    {0, 2, 0, 5000, 9},  // a size that is no power of two
};

TEST(LzmaDecoder, RoundTripsLiblzmaStreams) {
    for (const Input& input : Inputs()) {
        for (const Encoding& e : kEncodings) {
            for (bool endMarker : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << input.name << " lc=" << e.lc << " lp=" << e.lp << " pb=" << e.pb
                             << " dict=" << e.dictionarySize << " preset=" << (e.preset & 0xFF)
                             << " marker=" << endMarker);
                Bytes stream = EncodeWithLiblzma(input.data, e, endMarker);
                Decoded d = Decode(stream, PropertiesOf(e), input.data.size());
                EXPECT_EQ(d.result, LzmaOk);
                EXPECT_TRUE(d.output == input.data);
            }
        }
    }
}

TEST(LzmaDecoder, BytesAfterTheStreamAreIgnored) {
    const Encoding e = kEncodings[0];
    Bytes text = bench::DocumentationText(4096, 5);
    for (bool endMarker : {false, true}) {
        Bytes stream = EncodeWithLiblzma(text, e, endMarker);
        stream.insert(stream.end(), {0x55, 0xAA, 0x00, 0xFF});
        Decoded d = Decode(stream, PropertiesOf(e), text.size());
        EXPECT_EQ(d.result, LzmaOk) << "marker=" << endMarker;
        EXPECT_TRUE(d.output == text);
    }
}

// Distances of up to 6000 bytes back: a decoder told of a smaller
// dictionary than the stream's must refuse them.
TEST(LzmaDecoder, DistancesBeyondTheStatedDictionaryAreDamage) {
    const Encoding e = {3, 0, 2, 1 << 16, 6};
    Bytes data = RepeatsAcrossTheDictionary();
    Bytes stream = EncodeWithLiblzma(data, e, false);
    LzmaProperties small = PropertiesOf(e);
    small.dictionarySize = 4096;
    EXPECT_EQ(Decode(stream, small, data.size()).result, LzmaDamaged);
    small.dictionarySize = 0;  // counts as 4096
    EXPECT_EQ(Decode(stream, small, data.size()).result, LzmaDamaged);
}

TEST(LzmaDecoder, StatedLengthOtherThanTheStreams) {
    const Encoding e = kEncodings[0];
    Bytes text = bench::DocumentationText(20000, 9);
    struct Case {
        bool endMarker;
        long delta;
        LzmaResult expected;
    };
    // Without the marker a stream stated longer than it is runs out of
    // input; by a byte or two it may also decode on into the range coder's
    // zeros, which is why the length must come from a checked place.
    const Case cases[] = {
        {true, -1, LzmaSizeMismatch},     {true, +1, LzmaSizeMismatch},  {true, -19999, LzmaSizeMismatch},
        {true, -20000, LzmaSizeMismatch}, {false, -1, LzmaSizeMismatch}, {false, -20000, LzmaSizeMismatch},
        {false, +4096, LzmaDamaged},
    };
    for (bool endMarker : {false, true}) {
        Bytes stream = EncodeWithLiblzma(text, e, endMarker);
        for (const Case& c : cases) {
            if (c.endMarker != endMarker) continue;
            size_t size = size_t(long(text.size()) + c.delta);
            Decoded d = Decode(stream, PropertiesOf(e), size);
            EXPECT_EQ(d.result, c.expected) << "marker=" << endMarker << " delta=" << c.delta;
            // What was decoded before the fault is the data's beginning.
            size_t kept = std::min(size, text.size());
            EXPECT_TRUE(std::equal(d.output.begin(), d.output.begin() + long(kept / 2), text.begin()));
        }
    }
}

TEST(LzmaDecoder, EveryTruncationIsDamage) {
    const Encoding e = {3, 0, 2, 1 << 16, 6};
    Bytes data = bench::DocumentationText(3000, 11);
    Bytes tail = RepeatsAcrossTheDictionary();
    data.insert(data.end(), tail.begin(), tail.begin() + 20000);
    for (bool endMarker : {false, true}) {
        Bytes stream = EncodeWithLiblzma(data, e, endMarker);
        for (size_t cut = 0; cut < stream.size(); ++cut) {
            Bytes prefix(stream.begin(), stream.begin() + long(cut));
            ASSERT_EQ(Decode(prefix, PropertiesOf(e), data.size()).result, LzmaDamaged)
                << "marker=" << endMarker << " cut to " << cut << " of " << stream.size();
        }
    }
}

// Any byte of a stream changed: decoding must stay in its buffers (the
// sanitizer tree checks that) and nearly always report the damage. Not
// always: the format carries no check of its own, and a change in the
// code's first bytes can steer a few early bits and then fall back into
// step with the stream, so that it ends sound with a few bytes wrong. (The
// setup's payload digest is there for that.) The first byte is checked
// outright.
TEST(LzmaDecoder, ChangedBytesStayInTheBuffers) {
    const Encoding e = {3, 0, 2, 1 << 16, 6};
    Bytes data = bench::MachineCode(6000, 4);
    for (bool endMarker : {false, true}) {
        Bytes stream = EncodeWithLiblzma(data, e, endMarker);
        size_t changes = 0, unnoticed = 0;
        for (size_t at = 0; at < stream.size(); ++at) {
            for (uint8_t flip : {0x01, 0x80, 0xFF}) {
                Bytes damaged(stream);
                damaged[at] ^= flip;
                Decoded d = Decode(damaged, PropertiesOf(e), data.size());
                ++changes;
                if (at == 0) {
                    EXPECT_EQ(d.result, LzmaDamaged);
                }
                ASSERT_TRUE(d.result == LzmaDamaged || d.result == LzmaSizeMismatch || d.result == LzmaOk);
                if (d.result == LzmaOk) ++unnoticed;
            }
        }
        EXPECT_LE(unnoticed * 200, changes)
            << "marker=" << endMarker << ": " << unnoticed << " of " << changes;
    }
}

TEST(LzmaDecoder, PropertiesByte) {
    struct Case {
        uint8_t header[5];
        bool valid;
        LzmaProperties expected;
    };
    const Case cases[] = {
        {{0x5D, 0x00, 0x00, 0x80, 0x00}, true, {3, 0, 2, 8 << 20}},
        {{0x00, 0x00, 0x10, 0x00, 0x00}, true, {0, 0, 0, 4096}},
        {{224, 0xFF, 0xFF, 0xFF, 0xFF}, true, {8, 4, 4, 0xFFFFFFFFu}},
        {{9 * 4 + 1, 0x01, 0x02, 0x03, 0x04}, true, {1, 4, 0, 0x04030201}},
        {{225, 0, 0, 0, 0}, false, {}},
        {{0xFF, 0, 0, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        LzmaProperties p{99, 99, 99, 99};
        EXPECT_EQ(ParseLzmaProperties(c.header, &p), c.valid) << int(c.header[0]);
        if (!c.valid) continue;
        EXPECT_EQ(p.lc, c.expected.lc);
        EXPECT_EQ(p.lp, c.expected.lp);
        EXPECT_EQ(p.pb, c.expected.pb);
        EXPECT_EQ(p.dictionarySize, c.expected.dictionarySize);
    }
}

TEST(LzmaDecoder, RefusesPropertiesOutOfRangeAndShortStorage) {
    const uint8_t stream[] = {0, 0, 0, 0, 0};
    uint8_t out[4];
    std::vector<uint16_t> probabilities(LzmaProbabilityCount({8, 4, 4, 0}));
    struct Case {
        LzmaProperties p;
        size_t storage;
        LzmaResult expected;
    };
    const Case cases[] = {
        {{9, 0, 0, 0}, probabilities.size(), LzmaBadProperties},
        {{0, 5, 0, 0}, probabilities.size(), LzmaBadProperties},
        {{0, 0, 5, 0}, probabilities.size(), LzmaBadProperties},
        {{3, 0, 2, 0}, LzmaProbabilityCount({3, 0, 2, 0}) - 1, LzmaBadProperties},
        // The largest the format allows, with a valid start and too little
        // input for four bytes: the storage is enough, the input is not.
        {{8, 4, 4, 0}, probabilities.size(), LzmaDamaged},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeLzma(c.p, stream, sizeof stream, out, sizeof out, probabilities.data(), c.storage),
                  c.expected);
    }
    EXPECT_EQ(LzmaProbabilityCount({3, 0, 2, 0}), 7991u);
    EXPECT_EQ(LzmaProbabilityCount({0, 0, 4, 0}), 2615u);
}

// A range encoder of this test's own, and a model kept by name: enough to
// write the few symbols of streams that liblzma would never write. Each
// context's probability starts at one half and moves as the decoder's do.
struct StreamWriter {
    uint64_t low = 0;
    uint32_t range = 0xFFFFFFFFu;
    uint8_t cache = 0;
    uint64_t cacheSize = 1;
    Bytes out;
    std::map<std::string, uint16_t> model;

    void ShiftLow() {
        if (uint32_t(low) < 0xFF000000u || (low >> 32) != 0) {
            uint8_t carry = uint8_t(low >> 32);
            uint8_t pending = cache;
            do {
                out.push_back(uint8_t(pending + carry));
                pending = 0xFF;
            } while (--cacheSize != 0);
            cache = uint8_t(low >> 24);
        }
        ++cacheSize;
        low = (low & 0x00FFFFFFu) << 8;
    }
    void Normalize() {
        while (range < (1u << 24)) {
            range <<= 8;
            ShiftLow();
        }
    }
    void Bit(const std::string& context, uint32_t bit) {
        auto it = model.try_emplace(context, uint16_t(1024)).first;
        uint32_t bound = (range >> 11) * it->second;
        if (bit == 0) {
            range = bound;
            it->second = uint16_t(it->second + ((2048 - it->second) >> 5));
        } else {
            low += bound;
            range -= bound;
            it->second = uint16_t(it->second - (it->second >> 5));
        }
        Normalize();
    }
    void Tree(const std::string& context, uint32_t value, int bits) {
        uint32_t node = 1;
        for (int i = bits - 1; i >= 0; --i) {
            uint32_t b = (value >> i) & 1;
            Bit(context + "/" + std::to_string(node), b);
            node = node * 2 + b;
        }
    }
    void ReverseTree(const std::string& context, uint32_t value, int bits) {
        uint32_t node = 1;
        for (int i = 0; i < bits; ++i) {
            uint32_t b = (value >> i) & 1;
            Bit(context + "/" + std::to_string(node), b);
            node = node * 2 + b;
        }
    }
    void Direct(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            range >>= 1;
            if ((value >> i) & 1) low += range;
            Normalize();
        }
    }
    Bytes Finish() {
        for (int i = 0; i < 5; ++i) ShiftLow();
        return out;
    }

    // Symbols with lc=lp=pb=0 (one literal coder, one position state) from
    // the literal state 0, as long as no literal follows a match.
    void Literal(uint8_t byte) {
        Bit("match/0", 0);
        Tree("literal", byte, 8);
    }
    // A match of the shortest length (2) at `distance` - 1, from state 0.
    void Match(uint32_t distanceLessOne) {
        Bit("match/0", 1);
        Bit("rep/0", 0);
        Bit("length/choice", 0);
        Tree("length/low", 0, 3);
        uint32_t slot = 0;
        if (distanceLessOne < 4) {
            slot = distanceLessOne;
        } else {
            int top = 31 - __builtin_clz(distanceLessOne);
            slot = uint32_t(2 * top) + ((distanceLessOne >> (top - 1)) & 1);
        }
        Tree("slot/0", slot, 6);
        if (slot < 4) return;
        int lowBits = int(slot / 2) - 1;
        uint32_t base = (2 | (slot & 1)) << lowBits;
        uint32_t rest = distanceLessOne - base;
        if (slot < 14) {
            ReverseTree("special/" + std::to_string(base - slot), rest, lowBits);
        } else {
            Direct(rest >> 4, lowBits - 4);
            ReverseTree("align", rest & 15, 4);
        }
    }
    void EndMarker() { Match(0xFFFFFFFFu); }
};

TEST(LzmaDecoder, HandWrittenStreams) {
    struct Case {
        const char* name;
        std::vector<int> symbols;  // >= 0: literal byte; -1 - d: match at distance d + 1; -1000: marker
        uint32_t dictionarySize;
        size_t outputSize;
        LzmaResult expected;
        const char* output;  // on LzmaOk
    };
    const int kMarker = -1000;
    const Case cases[] = {
        {"literals", {'a', 'b'}, 4096, 2, LzmaOk, "ab"},
        {"match at distance 1", {'x', -1}, 4096, 3, LzmaOk, "xxx"},
        {"match reaching one byte before the start", {'x', -2}, 4096, 3, LzmaDamaged, nullptr},
        {"match at distance 2", {'x', 'y', -2}, 4096, 4, LzmaOk, "xyxy"},
        {"match as the first symbol", {-1}, 4096, 2, LzmaDamaged, nullptr},
        {"match past the stated length", {'x', -1}, 4096, 2, LzmaSizeMismatch, nullptr},
        {"marker at the stated length", {'q', kMarker}, 4096, 1, LzmaOk, "q"},
        {"marker before the stated length", {'q', kMarker}, 4096, 2, LzmaSizeMismatch, nullptr},
        {"literal past the stated length", {'q', kMarker}, 4096, 0, LzmaSizeMismatch, nullptr},
        {"marker alone", {kMarker}, 4096, 0, LzmaOk, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamWriter w;
        for (int s : c.symbols) {
            if (s >= 0)
                w.Literal(uint8_t(s));
            else if (s == kMarker)
                w.EndMarker();
            else
                w.Match(uint32_t(-1 - s));
        }
        Decoded d = Decode(w.Finish(), {0, 0, 0, c.dictionarySize}, c.outputSize);
        EXPECT_EQ(d.result, c.expected);
        if (c.expected == LzmaOk) {
            EXPECT_EQ(std::string(d.output.begin(), d.output.end()), c.output);
        }
    }
}

// A match right at the dictionary's reach and one byte beyond it.
TEST(LzmaDecoder, DictionaryLimitIsExact) {
    struct Case {
        uint32_t distanceLessOne;
        uint32_t dictionarySize;
        LzmaResult expected;
    };
    const Case cases[] = {
        {4095, 4096, LzmaOk},      {4096, 4096, LzmaDamaged}, {4096, 4097, LzmaOk},
        {4096, 1000, LzmaDamaged},  // below 4096 counts as 4096
        {4999, 5000, LzmaOk},      {5000, 5000, LzmaDamaged}, {5099, 8192, LzmaDamaged},  // before the start
    };
    for (const Case& c : cases) {
        StreamWriter w;
        Bytes expected;
        for (int i = 0; i < 5099; ++i) {
            uint8_t b = uint8_t(i * 7 + (i >> 8));
            w.Literal(b);
            expected.push_back(b);
        }
        w.Match(c.distanceLessOne);
        if (c.distanceLessOne < expected.size()) {
            size_t from = expected.size() - c.distanceLessOne - 1;
            expected.push_back(expected[from]);
            expected.push_back(expected[from + 1]);
        }
        Decoded d = Decode(w.Finish(), {0, 0, 0, c.dictionarySize}, 5101);
        EXPECT_EQ(d.result, c.expected) << c.distanceLessOne << " in " << c.dictionarySize;
        if (c.expected == LzmaOk) {
            EXPECT_TRUE(d.output == expected);
        }
    }
}

}  // namespace
