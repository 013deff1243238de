// Helpers for the codec tests: a progress recorder, a builder of hand-made
// bit streams and a generated corpus. The plain decoder they compare with is
// in lzhuf_reference.h.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memory_streams.h"
#include "payload/lzhuf.h"
#include "payload/lzhuf_coder.h"

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes FromHex(const char* hex) {
    Bytes out;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return out;
}

struct ProgressLog {
    std::vector<uint32_t> reports;
    static void Report(void* context, uint32_t percent) {
        static_cast<ProgressLog*>(context)->reports.push_back(percent);
    }
    ProgressCallback Seam() { return ProgressCallback{&Report, this}; }
};

inline std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t i = from; i <= to; ++i) v.push_back(i);
    return v;
}

struct DecodeOutcome {
    LzhufResult result;
    Bytes output;
    std::vector<uint32_t> reports;
};

// One stream through `decoder` by DecodeLzhufStream, or through the process's
// own decoder by DecodeLzhufStreamOnProcessDecoder when `decoder` is null.
inline DecodeOutcome DecodeThrough(LzhufDecoder* decoder, const Bytes& stream, uint32_t chunk, bool vary) {
    MemorySource source{&stream};
    source.chunk = chunk;
    source.vary = vary;
    MemorySink sink;
    ProgressLog log;
    LzhufResult r = decoder != nullptr
                        ? DecodeLzhufStream(decoder, source.Seam(), sink.Seam(), log.Seam())
                        : DecodeLzhufStreamOnProcessDecoder(source.Seam(), sink.Seam(), log.Seam());
    return {r, sink.data, log.reports};
}

// Decodes `stream` with `decoder`, and once more with the process's own
// decoder, the setup's, started from the same state: the two entry points
// must agree in everything a caller sees, the ring carried to the next
// stream included.
inline DecodeOutcome Decode(LzhufDecoder* decoder, const Bytes& stream, uint32_t chunk = 0xFFFFFFFFu,
                            bool vary = false) {
    LzhufProcessDecoder = *decoder;
    DecodeOutcome general = DecodeThrough(decoder, stream, chunk, vary);
    DecodeOutcome process = DecodeThrough(nullptr, stream, chunk, vary);
    EXPECT_EQ(process.result, general.result);
    EXPECT_EQ(process.output, general.output);
    EXPECT_EQ(process.reports, general.reports);
    EXPECT_EQ(LzhufProcessDecoder.streamLength, decoder->streamLength);
    EXPECT_EQ(LzhufProcessDecoder.produced, decoder->produced);
    EXPECT_EQ(std::memcmp(LzhufProcessDecoder.ring, decoder->ring, lzhuf::kRingSize), 0);
    return general;
}

inline DecodeOutcome DecodeFresh(const Bytes& stream, uint32_t chunk = 0xFFFFFFFFu, bool vary = false) {
    static LzhufDecoder decoder;  // large; zero like the program's own
    decoder = LzhufDecoder{};
    return Decode(&decoder, stream, chunk, vary);
}

inline Bytes Encode(const Bytes& input, LzhufLevel level, uint32_t chunk = 0xFFFFFFFFu, bool vary = false,
                    LzhufEncodeResult* result = nullptr) {
    MemorySource source{&input};
    source.chunk = chunk;
    source.vary = vary;
    MemorySink sink;
    LzhufEncodeResult r = EncodeLzhufStream(source.Seam(), static_cast<uint32_t>(input.size()), sink.Seam(),
                                            ProgressCallback{nullptr, nullptr}, level);
    if (result) *result = r;
    return sink.data;
}

// Writes a stream step by step through the encoder's own coder. Lets a
// test place any step, including ones no sensible encoder would write.
struct StreamBuilder {
    MemorySink sink;
    LzhufCoder coder;
    uint32_t symbols = 0;

    explicit StreamBuilder(uint32_t statedLength) { StartLzhufCoder(&coder, statedLength, sink.Seam()); }
    // Bits of the steps so far, not counting the stated length.
    uint64_t BitLength() const { return LzhufCodedBits(&coder) - 32; }
    StreamBuilder& Literal(uint8_t c) {
        PutLzhufLiteral(&coder, c);
        ++symbols;
        return *this;
    }
    StreamBuilder& Match(int length, int position) {
        PutLzhufMatch(&coder, static_cast<uint32_t>(length), static_cast<uint32_t>(position));
        ++symbols;
        return *this;
    }
    // The stream, its last byte completed with zero bits; no step may follow.
    Bytes& Finish() {
        FinishLzhufCoder(&coder);
        return sink.data;
    }
};

// A reproducible mix of the kinds of data the codec meets.
inline Bytes GeneratedText(std::mt19937& rng, size_t size) {
    static const char* const kWords[] = {
        "the",  "device",  "setup",     "install",    "of",    "and",    "to",          "a",        "program",
        "file", "is",      "in",        "connection", "for",   "with",   "application", "manager",  "on",
        "copy", "licence", "agreement", "you",        "may",   "not",    "windows",     "handheld", "data",
        "be",   "this",    "that",      "version",    "press", "button", "continue",    "cancel",   "error"};
    Bytes out;
    std::uniform_int_distribution<size_t> word(0, sizeof kWords / sizeof kWords[0] - 1);
    std::uniform_int_distribution<int> punct(0, 15);
    while (out.size() < size) {
        const char* w = kWords[word(rng)];
        out.insert(out.end(), w, w + std::strlen(w));
        int p = punct(rng);
        if (p == 0) out.push_back('.');
        if (p == 1) out.push_back(',');
        out.push_back(p == 2 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

inline Bytes RandomBytes(std::mt19937& rng, size_t size) {
    Bytes out(size);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}
