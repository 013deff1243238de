// LZHUF: LZSS over a 4096-byte ring with matches of 3 to 60 bytes, literals
// and lengths coded by an adaptive Huffman tree, match positions by a fixed
// prefix code for their upper 6 bits (the 1988 algorithm, tables unchanged).
//
// A stream is a 4-byte little-endian stated length followed by the bit
// stream, most significant bit of each byte first.
//
// The decoder's state is one flat record of fixed arrays: nothing is
// allocated per stream or per symbol. The encoder writes streams that this
// decoder (and any other faithful LZHUF decoder) reads.
#pragma once
#include <cstdint>

#include "payload/byte_stream.h"

namespace lzhuf {
constexpr int kRingSize = 4096;
constexpr int kRingMask = kRingSize - 1;
constexpr int kLongestMatch = 60;
constexpr int kThreshold = 2;
constexpr int kSymbolCount = 256 - kThreshold + kLongestMatch;  // 314
constexpr int kNodeCount = 2 * kSymbolCount - 1;                  // 627
constexpr int kRoot = kNodeCount - 1;                             // 626
constexpr uint16_t kWeightLimit = 0x8000;
constexpr int kInitialFill = kRingSize - kLongestMatch;           // 4036
}  // namespace lzhuf

// The upper 6 bits of a match position and the length in bits (3 to 8) of
// their code, indexed by the first 8 bits of a position code.
extern const uint8_t PositionHighTable[256];
extern const uint8_t PositionCodeLengthTable[256];

enum LzhufResult {
    LzhufOk = 0,
    LzhufHeaderTruncated,  // fewer than 4 header bytes: nothing written
    LzhufInputExhausted,   // the stream needed bits past the end of its input;
                           // what was decoded up to there has been written
    LzhufWriteFailed,      // the sink refused bytes; decoding stopped there
};

struct LzhufDecoder {
    // Adaptive Huffman tree.
    uint16_t weight[lzhuf::kNodeCount + 1];  // [627] is a 0xFFFF sentinel
    uint16_t child[lzhuf::kNodeCount];       // >= 627: leaf of symbol child-627
    uint16_t parent[lzhuf::kNodeCount + lzhuf::kSymbolCount];  // [627+s]: leaf of s

    // Sliding window; positions 4036..4095 are not reset between streams.
    uint8_t ring[lzhuf::kRingSize];
    uint32_t writePos;

    // Bit reader: unused bits left-aligned in a 16-bit buffer.
    uint16_t bitBuffer;
    uint8_t bitCount;

    // Stream counters.
    uint32_t streamLength;
    uint32_t produced;
    uint32_t lastPercent;  // kNoPercent before the first report
};

constexpr uint32_t kLzhufNoPercent = 0xFFFFFFFFu;

// Decodes one stream from `source` into `sink`, reporting each change of
// produced*100/streamLength to `progress`.
//
// Returns LzhufOk for a stream that ends at its stated length (a final match
// that runs past the length is written whole, as the format has always
// done). The decoder takes bits only as far as the stream needs them plus
// the bit reader's read-ahead of at most one byte; a stream that would need
// bits the source no longer has stops there with LzhufInputExhausted instead
// of decoding zero bits up to its stated length.
LzhufResult DecodeLzhufStream(LzhufDecoder* decoder, ByteSource source, ByteSink sink,
                              ProgressCallback progress);

// The tree operations, exposed for the tests.
void InitLzhufTree(LzhufDecoder* decoder);
void UpdateLzhufTree(LzhufDecoder* decoder, int symbol);
void RebuildLzhufTree(LzhufDecoder* decoder);

enum LzhufLevel {
    LzhufLevelFast = 0,  // the default
    LzhufLevelBest = 1,
};

enum LzhufEncodeResult {
    LzhufEncodeOk = 0,
    LzhufEncodeInputShort,    // the source ended before `inputLength` bytes
    LzhufEncodeWriteFailed,
};

// Encodes exactly `inputLength` bytes read from `source` into one stream on
// `sink` (stated length first). Working memory is fixed, whatever the input
// size. Progress reports the share of input consumed.
LzhufEncodeResult EncodeLzhufStream(ByteSource source, uint32_t inputLength, ByteSink sink,
                                    ProgressCallback progress, LzhufLevel level);
