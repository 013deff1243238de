// LZHUF: LZSS over a 4096-byte ring with matches of 3 to 60 bytes, literals
// and lengths coded by an adaptive Huffman tree, match positions by a fixed
// prefix code for their upper 6 bits (the 1988 algorithm, tables unchanged).
//
// A stream is a 4-byte little-endian stated length followed by the bit
// stream, most significant bit of each byte first.
//
// The decoder's state is one flat record of fixed arrays: nothing is
// allocated per stream or per symbol. The encoder writes streams that this
// decoder (and any other faithful LZHUF decoder) reads; it and every other
// writer of streams code their steps through lzhuf_coder.h. The tree's
// operations are in lzhuf_tree.h.
#pragma once
#include <cstdint>

#include "payload/byte_stream.h"

namespace lzhuf {
constexpr int kRingSize = 4096;
constexpr int kRingMask = kRingSize - 1;
constexpr int kLongestMatch = 60;
constexpr int kThreshold = 2;
constexpr int kSymbolCount = 256 - kThreshold + kLongestMatch;  // 314
constexpr int kNodeCount = 2 * kSymbolCount - 1;                // 627
constexpr int kRoot = kNodeCount - 1;                           // 626
constexpr uint16_t kWeightLimit = 0x8000;
constexpr int kInitialFill = kRingSize - kLongestMatch;  // 4036
constexpr int kFirstMatchSymbol = 256;
// Input the decoder reads ahead of the bit reader, in one block per call to
// its source. Each read is a system call, which under Wine costs more than
// the copy: 16 KB blocks take a quarter of the calls that 4 KB blocks do.
constexpr int kInputBlockSize = 16384;
// Room after the ring for the decoder's fixed-size match moves to overrun.
constexpr int kRingSlack = 128;
}  // namespace lzhuf

// The upper 6 bits of a match position and the length in bits (3 to 8) of
// their code, indexed by the first 8 bits of a position code.
extern const uint8_t PositionHighTable[256];
extern const uint8_t PositionCodeLengthTable[256];

// The adaptive Huffman tree, shared by the decoder and the encoder so that
// both update it by the very same code. Invariants kept by every operation:
// weights of nodes 0..626 never decrease with the index; the two children of
// an internal node are adjacent, the first at an even index; an internal
// node weighs the sum of its children; a parent always has a higher index
// than its children, so node 0 is a leaf and a parent link of 0 marks the
// root alone.
struct LzhufTree {
    // [627] is a 0xFFFF sentinel; [628..630] repeat it so that the update may
    // read four weights at a time past any node.
    uint16_t weight[lzhuf::kNodeCount + 4];
    uint16_t child[lzhuf::kNodeCount];                         // >= 627: leaf of symbol child-627
    uint16_t parent[lzhuf::kNodeCount + lzhuf::kSymbolCount];  // [627+s]: leaf of s
};

enum LzhufResult {
    LzhufOk = 0,
    LzhufHeaderTruncated,  // fewer than 4 header bytes: nothing written
    LzhufInputExhausted,   // the stream needed bits past the end of its input;
                           // what was decoded up to there has been written
    LzhufWriteFailed,      // the sink refused bytes; decoding stopped there
};

// What a decoder keeps, about 25 KB, fixed. The ring carries its
// positions 4036..4095 from one stream to the next; the tree and the input
// block are working space, set afresh for every stream; the two counters are
// for the caller to read after a stream. Everything else (the bit reader,
// the write position, the progress) lives in locals for one call.
struct LzhufDecoder {
    LzhufTree tree;

    // Sliding window, doubling as the output buffer: the bytes decoded since
    // the last hand-over wait in it until writing wraps to position 0 or the
    // stream ends. The slack after position 4095 takes the overrun of the
    // fixed-size match copies and holds nothing.
    uint8_t ring[lzhuf::kRingSize + lzhuf::kRingSlack];

    // Input read ahead of the bit reader, one block per call to the source.
    uint8_t input[lzhuf::kInputBlockSize];

    // After a stream: its stated length (0 when the header was cut short),
    // and the bytes it decoded, those of a final match past the stated
    // length and those a refused write lost included (64-bit: the former
    // may carry it past a 32-bit length).
    uint32_t streamLength;
    uint64_t produced;
};

// Decodes one stream from `source` into `sink`, reporting each change of
// produced*100/streamLength to `progress` (computed after every output byte,
// reported when it differs from the last report of the stream).
//
// Returns:
//   LzhufOk               the stream ended at its stated length (a final match
//                         that runs past the length is written whole, as the
//                         format has always done);
//   LzhufHeaderTruncated  the source held fewer than 4 bytes; nothing was
//                         written or reported;
//   LzhufInputExhausted   a step needed bits the source no longer had; the
//                         steps before it have been written, nothing after;
//   LzhufWriteFailed      the sink refused a block; decoding stopped there.
// Every byte decoded has reached the sink before it returns (except after a
// refused write). The source is read in blocks and may be read up to a block
// past the stream's end; the bits of that read-ahead are never decoded.
LzhufResult DecodeLzhufStream(LzhufDecoder* decoder, ByteSource source, ByteSink sink,
                              ProgressCallback progress);

// The process's own decoder, for a program that decodes one stream at a time
// on one thread, as the setup does: DecodeLzhufStreamOnProcessDecoder decodes
// into it, and its two counters are read here afterwards.
extern LzhufDecoder LzhufProcessDecoder;

// DecodeLzhufStream on LzhufProcessDecoder. Its tables lie at addresses the
// linker fixes, which a 32-bit build reaches without a base register: the
// walk down the tree keeps that register for itself and decodes about a
// tenth faster. A 64-bit build has registers to spare and takes the general
// path.
LzhufResult DecodeLzhufStreamOnProcessDecoder(ByteSource source, ByteSink sink, ProgressCallback progress);

// The levels `cepack` offers.
enum LzhufLevel {
    LzhufLevelFast = 0,  // the default
    LzhufLevelBest = 1,
};

enum LzhufEncodeResult {
    LzhufEncodeOk = 0,
    LzhufEncodeInputShort,  // the source ended before `inputLength` bytes
    LzhufEncodeWriteFailed,
    LzhufEncodeNoMemory,  // the fixed working memory could not be had
};

// Encodes exactly `inputLength` bytes read from `source` into one stream on
// `sink` (stated length first). Working memory is fixed (under 1 MB, taken
// once per call), whatever the input size. Progress reports the share of
// input consumed, each value once, in rising order.
//
// Every stream it writes starts from the decoder's initial state, never
// refers to ring positions 4036..4095 before the stream has written them and
// never has a match reaching past the stated length, so any faithful LZHUF
// decoder reads it.
LzhufEncodeResult EncodeLzhufStream(ByteSource source, uint32_t inputLength, ByteSink sink,
                                    ProgressCallback progress, LzhufLevel level);

// Runs job(jobContext, i) for i = 0 .. count - 1 and returns once all have
// returned; up to `width` of them may run at the same time, on threads that
// the runner's owner provides (the codec starts none itself).
struct LzhufJobRunner {
    void (*run)(void* context, uint32_t count, void (*job)(void* jobContext, uint32_t index),
                void* jobContext);
    void* context;
    uint32_t width;
};

// EncodeLzhufStream, with the best level's match search split into jobs on
// `runner` when its width is above 1: the very same stream whatever the
// width, in less time on several cores. That search then works in batches
// of 256 KiB of input, with about 13 MB of working memory more, and 150 KB
// for each job that may run at once.
LzhufEncodeResult EncodeLzhufStreamOnJobs(ByteSource source, uint32_t inputLength, ByteSink sink,
                                          ProgressCallback progress, LzhufLevel level, LzhufJobRunner runner);
