// Writing an LZHUF stream step by step: the stated length, then each literal
// or match coded by its path in the adaptive tree, the tree updated after
// each symbol exactly as the decoder updates it.
//
// Every writer of streams codes its steps here: the encoder's parses, the
// benchmark's yardstick parses and the tests' hand-made streams. The coder
// decides nothing; whatever steps it is given it writes, so a caller that
// wants a stream a decoder reads must keep the rules of lzhuf.h (matches of
// 3 to 60 bytes at positions 0 to 4095, none reaching ring positions
// 4036..4095 before the stream has written them nor past the stated length).
//
// Use: StartLzhufCoder, then PutLzhufLiteral / PutLzhufMatch per step, then
// FinishLzhufCoder. The two Put functions are inline: they are the symbol
// loop of every parse.
#pragma once
#include <cstdint>

#include "payload/byte_stream.h"
#include "payload/lzhuf.h"
#include "payload/lzhuf_tree.h"

namespace lzhuf {
// Output collected before it goes to the sink, in one block per call.
constexpr uint32_t kCoderOutputSize = 1u << 14;
}  // namespace lzhuf

// About 20 KB; nothing is allocated.
struct LzhufCoder {
    LzhufTree tree;
    ByteSink sink;

    // Bit writer: fewer than 32 bits wait in `bits` (the oldest highest)
    // until a whole 32-bit word goes to `output`.
    uint64_t bits;
    uint32_t bitCount;
    uint32_t outputLength;
    uint64_t flushed;  // bytes handed to the sink so far
    bool writeFailed;  // the sink refused a block; nothing more goes to it

    // The code of each upper 6 bits of a position, and its length (3 to 8).
    uint8_t positionCode[64];
    uint8_t positionCodeLength[64];

    uint8_t output[lzhuf::kCoderOutputSize];
};

// Sets the coder to the decoder's initial state and writes the stated length.
void StartLzhufCoder(LzhufCoder* coder, uint32_t statedLength, ByteSink sink);

// Writes the bits still waiting (the last byte completed with zero bits) and
// hands everything to the sink. Returns false when the sink refused a block,
// here or before.
bool FinishLzhufCoder(LzhufCoder* coder);

// Bits written so far, the 32 of the stated length included.
inline uint64_t LzhufCodedBits(const LzhufCoder* coder) {
    return (coder->flushed + coder->outputLength) * 8 + coder->bitCount;
}

// Hands the collected output to the sink; after a refusal it only drops it.
void FlushLzhufCoder(LzhufCoder* coder);

// Appends the low `count` bits of `code` (at most 32), most significant first.
inline void PutLzhufBits(LzhufCoder* c, uint32_t code, uint32_t count) {
    c->bits = (c->bits << count) | code;
    c->bitCount += count;
    if (c->bitCount >= 32) {
        c->bitCount -= 32;
        uint32_t word = static_cast<uint32_t>(c->bits >> c->bitCount);
        if (c->outputLength + 4 > lzhuf::kCoderOutputSize) FlushLzhufCoder(c);
        uint8_t* out = c->output + c->outputLength;
        out[0] = uint8_t(word >> 24);
        out[1] = uint8_t(word >> 16);
        out[2] = uint8_t(word >> 8);
        out[3] = uint8_t(word);
        c->outputLength += 4;
    }
}

// The path from the root to the symbol's leaf: a node at an odd index is
// the second child of its parent. Codes stay well under 32 bits: weights up
// to 0x8000 bound the depth of the tree near 22.
//
// The tree update rides on the climb that reads the code: each node gains
// one on the way up until one weighs as much as the node after it, from
// where the general update takes over once the code is complete. A due
// rebuild comes first, so it takes the plain way.
inline void PutLzhufSymbol(LzhufCoder* c, int symbol) {
    using namespace lzhuf;
    LzhufTree* tree = &c->tree;
    uint16_t* weight = tree->weight;
    const uint16_t* parent = tree->parent;
    uint32_t code = 0;
    uint32_t count = 0;
    unsigned x = parent[kNodeCount + symbol];
    if (weight[kRoot] == kWeightLimit) {
        for (; x != unsigned(kRoot); x = parent[x]) code |= (x & 1u) << count++;
        PutLzhufBits(c, code, count);
        UpdateLzhufTree(tree, symbol);
        return;
    }
    const unsigned kNoExchange = kNodeCount;  // node 0 is a leaf and may need one
    unsigned exchange = kNoExchange;
    for (; x != unsigned(kRoot); x = parent[x]) {
        code |= (x & 1u) << count++;
        if (weight[x] == weight[x + 1]) {
            exchange = x;
            break;
        }
        ++weight[x];
    }
    if (exchange != kNoExchange) {
        for (x = parent[exchange]; x != unsigned(kRoot); x = parent[x]) code |= (x & 1u) << count++;
    }
    PutLzhufBits(c, code, count);
    if (exchange == kNoExchange) {
        ++weight[kRoot];
    } else {
        UpdateLzhufTreeFrom(tree, static_cast<int>(exchange));
    }
}

inline void PutLzhufLiteral(LzhufCoder* c, uint8_t byte) { PutLzhufSymbol(c, byte); }

// A match of `length` (3 to 60) bytes copied from `position` + 1 bytes back
// (position 0 to 4095).
inline void PutLzhufMatch(LzhufCoder* c, uint32_t length, uint32_t position) {
    using namespace lzhuf;
    PutLzhufSymbol(c, static_cast<int>(length) + (kFirstMatchSymbol - kThreshold - 1));
    uint32_t upper = position >> 6;
    PutLzhufBits(c, (uint32_t(c->positionCode[upper]) << 6) | (position & 63u),
                 c->positionCodeLength[upper] + 6u);
}
