// Raw LZMA decoding: a range decoder over adaptive binary probabilities
// (11-bit, moved by a 32nd of the distance to the bound after each bit),
// driving an LZ77 model of literals, matches and repeats of the four most
// recent distances, with a 12-state history of the last few symbols.
//
// Written for size first: the probabilities are one flat array with fixed
// offsets, every multi-bit field goes through one of two tree readers, and
// the output is its own dictionary, so a match is a plain overlapping copy.
// Reading past the input feeds zeros instead of branching out of the hot
// path; a step that ate into them is rejected before its output is kept.
#include "payload/lzma_decoder.h"

namespace {

constexpr uint32_t kTopValue = 1u << 24;
constexpr uint32_t kProbabilityBits = 11;
constexpr uint16_t kProbabilityHalf = 1u << (kProbabilityBits - 1);
constexpr uint32_t kMoveBits = 5;

constexpr uint32_t kStateCount = 12;
constexpr uint32_t kFirstMatchState = 7;  // states 7..11 follow a match or repeat
constexpr uint32_t kPositionStatesMax = 16;
constexpr uint32_t kMinMatchLength = 2;
constexpr uint32_t kEndMarker = 0xFFFFFFFFu;

// A length coder: two choice bits, then a 3-bit tree per position state for
// lengths 0..7 and 8..15, or one 8-bit tree for 16..271 (all above the
// shortest match). Each tree's probabilities are indexed from 1.
constexpr size_t kChoice = 0;
constexpr size_t kChoice2 = 1;
constexpr size_t kLowTrees = 2;
constexpr size_t kMidTrees = kLowTrees + kPositionStatesMax * 8;
constexpr size_t kHighTree = kMidTrees + kPositionStatesMax * 8;
constexpr size_t kLengthCoderSize = kHighTree + 256;

// The model's probabilities, one array.
constexpr size_t kIsMatch = 0;  // [state][position state]
constexpr size_t kIsRep = kIsMatch + kStateCount * kPositionStatesMax;
constexpr size_t kIsRepG0 = kIsRep + kStateCount;
constexpr size_t kIsRepG1 = kIsRepG0 + kStateCount;
constexpr size_t kIsRepG2 = kIsRepG1 + kStateCount;
constexpr size_t kIsRep0Long = kIsRepG2 + kStateCount;                         // [state][position state]
constexpr size_t kSlotTrees = kIsRep0Long + kStateCount * kPositionStatesMax;  // [length state][64]
// Reverse trees for the low bits of distances of slots 4..13: the tree of a
// distance whose base is `base` starts at base - slot and is read from 1,
// so the trees of the ten slots pack into 114 entries after an unused one.
constexpr size_t kSlotLowBits = kSlotTrees + 4 * 64;
constexpr size_t kAlignTree = kSlotLowBits + 115;  // the low 4 bits of slots 14..63
constexpr size_t kMatchLengths = kAlignTree + 16;
constexpr size_t kRepLengths = kMatchLengths + kLengthCoderSize;
constexpr size_t kLiterals = kRepLengths + kLengthCoderSize;  // 0x300 per literal context
constexpr size_t kLiteralCoderSize = 0x300;

// Built for speed, every helper is inlined into the one loop, so that the
// range decoder's state lives in registers instead of behind a pointer that
// escapes into calls (about a third faster); built for size, they stay calls.
#if defined(__OPTIMIZE_SIZE__)
#define LZMA_STEP inline
#else
#define LZMA_STEP __attribute__((always_inline)) inline
#endif

struct RangeDecoder {
    uint32_t range;
    uint32_t code;
    const uint8_t* input;
    size_t size;
    size_t next;  // past `size` once zeros were fed
};

LZMA_STEP void Normalize(RangeDecoder* rc) {
    if (rc->range < kTopValue) {
        rc->range <<= 8;
        rc->code = (rc->code << 8) | (rc->next < rc->size ? rc->input[rc->next] : 0u);
        ++rc->next;
    }
}

LZMA_STEP uint32_t DecodeBit(RangeDecoder* rc, uint16_t* probability) {
    uint32_t p = *probability;
    uint32_t bound = (rc->range >> kProbabilityBits) * p;
    uint32_t bit;
    if (rc->code < bound) {
        rc->range = bound;
        *probability = static_cast<uint16_t>(p + (((1u << kProbabilityBits) - p) >> kMoveBits));
        bit = 0;
    } else {
        rc->range -= bound;
        rc->code -= bound;
        *probability = static_cast<uint16_t>(p - (p >> kMoveBits));
        bit = 1;
    }
    Normalize(rc);
    return bit;
}

// Bits of equal probability, most significant first.
LZMA_STEP uint32_t DecodeDirectBits(RangeDecoder* rc, uint32_t count) {
    uint32_t value = 0;
    do {
        rc->range >>= 1;
        uint32_t bit = rc->code >= rc->range;
        if (bit) rc->code -= rc->range;
        value = (value << 1) | bit;
        Normalize(rc);
    } while (--count);
    return value;
}

// A `bits`-wide field, most significant bit first, each bit's probability
// chosen by the bits above it.
LZMA_STEP uint32_t DecodeTree(RangeDecoder* rc, uint16_t* tree, uint32_t bits) {
    uint32_t node = 1;
    for (uint32_t i = 0; i < bits; ++i) node = (node << 1) | DecodeBit(rc, tree + node);
    return node - (1u << bits);
}

// The same walk, least significant bit first.
LZMA_STEP uint32_t DecodeReverseTree(RangeDecoder* rc, uint16_t* tree, uint32_t bits) {
    uint32_t node = 1;
    uint32_t value = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        uint32_t bit = DecodeBit(rc, tree + node);
        node = (node << 1) | bit;
        value |= bit << i;
    }
    return value;
}

// A match length less the shortest, 0..271.
LZMA_STEP uint32_t DecodeLength(RangeDecoder* rc, uint16_t* coder, uint32_t positionState) {
    if (!DecodeBit(rc, coder + kChoice)) return DecodeTree(rc, coder + kLowTrees + positionState * 8, 3);
    if (!DecodeBit(rc, coder + kChoice2)) return 8 + DecodeTree(rc, coder + kMidTrees + positionState * 8, 3);
    return 16 + DecodeTree(rc, coder + kHighTree, 8);
}

// A match distance less one; kEndMarker for the end marker.
LZMA_STEP uint32_t DecodeDistance(RangeDecoder* rc, uint16_t* probabilities, uint32_t length) {
    uint32_t lengthState = length < 3 ? length : 3;
    uint32_t slot = DecodeTree(rc, probabilities + kSlotTrees + lengthState * 64, 6);
    if (slot < 4) return slot;
    uint32_t lowBits = (slot >> 1) - 1;
    uint32_t distance = (2 | (slot & 1)) << lowBits;
    if (slot < 14) {
        return distance + DecodeReverseTree(rc, probabilities + kSlotLowBits + distance - slot, lowBits);
    }
    distance += DecodeDirectBits(rc, lowBits - 4) << 4;
    return distance + DecodeReverseTree(rc, probabilities + kAlignTree, 4);
}

}  // namespace

bool ParseLzmaProperties(const uint8_t header[5], LzmaProperties* properties) {
    uint32_t byte = header[0];
    if (byte >= 9 * 5 * 5) return false;
    properties->lc = byte % 9;
    properties->lp = byte / 9 % 5;
    properties->pb = byte / 45;
    properties->dictionarySize =
        header[1] | uint32_t(header[2]) << 8 | uint32_t(header[3]) << 16 | uint32_t(header[4]) << 24;
    return true;
}

size_t LzmaProbabilityCount(const LzmaProperties& properties) {
    return kLiterals + (kLiteralCoderSize << (properties.lc + properties.lp));
}

LzmaResult DecodeLzma(const LzmaProperties& properties, const uint8_t* input, size_t inputSize,
                      uint8_t* output, size_t outputSize, uint16_t* probabilities, size_t probabilityCount) {
    const uint32_t lc = properties.lc;
    if (lc > 8 || properties.lp > 4 || properties.pb > 4) return LzmaBadProperties;
    if (probabilityCount < LzmaProbabilityCount(properties)) return LzmaBadProperties;
    for (size_t i = 0, n = LzmaProbabilityCount(properties); i < n; ++i) probabilities[i] = kProbabilityHalf;

    // The encoder's first byte is always zero (the carry into it never
    // happens), and the code must lie below the range.
    if (inputSize < 5 || input[0] != 0) return LzmaDamaged;
    RangeDecoder rc{0xFFFFFFFFu, 0, input, inputSize, 5};
    for (int i = 1; i < 5; ++i) rc.code = (rc.code << 8) | input[i];
    if (rc.code == rc.range) return LzmaDamaged;

    const uint32_t dictionary = properties.dictionarySize < 4096 ? 4096 : properties.dictionarySize;
    const size_t positionMask = (size_t(1) << properties.pb) - 1;
    const size_t literalPositionMask = (size_t(1) << properties.lp) - 1;
    uint32_t state = 0;
    uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
    size_t pos = 0;
    for (;;) {
        // A sound stream keeps the code below the range. A damaged one that
        // pushes it above stays there, bit after bit, until a shift drops
        // its top, so one test per symbol catches most such damage.
        if (rc.next > inputSize || rc.code >= rc.range) return LzmaDamaged;
        // At the stated length a stream without the end marker has spent
        // its code; one with it has the marker still to come.
        if (pos == outputSize && rc.code == 0) return LzmaOk;
        const uint32_t positionState = static_cast<uint32_t>(pos & positionMask);

        if (!DecodeBit(&rc, probabilities + kIsMatch + state * kPositionStatesMax + positionState)) {
            if (pos == outputSize) return LzmaSizeMismatch;
            const uint32_t previous = pos ? output[pos - 1] : 0;
            uint16_t* coder =
                probabilities + kLiterals +
                kLiteralCoderSize * (((pos & literalPositionMask) << lc) + (previous >> (8 - lc)));
            uint32_t symbol = 1;
            if (state >= kFirstMatchState) {
                // After a match the byte at rep0 predicts this one: its
                // bits pick a second and third set of probabilities for as
                // long as the decoded bits agree with them.
                uint32_t match = output[pos - rep0 - 1];
                do {
                    uint32_t matchBit = (match >> 7) & 1;
                    match <<= 1;
                    uint32_t bit = DecodeBit(&rc, coder + ((1 + matchBit) << 8) + symbol);
                    symbol = (symbol << 1) | bit;
                    if (bit != matchBit) break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) symbol = (symbol << 1) | DecodeBit(&rc, coder + symbol);
            if (rc.next > inputSize) return LzmaDamaged;
            output[pos++] = static_cast<uint8_t>(symbol);
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }

        uint32_t length;
        if (!DecodeBit(&rc, probabilities + kIsRep + state)) {
            length = DecodeLength(&rc, probabilities + kMatchLengths, positionState);
            state = state < kFirstMatchState ? 7 : 10;
            uint32_t distance = DecodeDistance(&rc, probabilities, length);
            if (distance == kEndMarker) {
                if (rc.next > inputSize || rc.code != 0) return LzmaDamaged;
                return pos == outputSize ? LzmaOk : LzmaSizeMismatch;
            }
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;
        } else {
            if (pos == 0) return LzmaDamaged;
            if (!DecodeBit(&rc, probabilities + kIsRepG0 + state)) {
                if (!DecodeBit(&rc,
                               probabilities + kIsRep0Long + state * kPositionStatesMax + positionState)) {
                    // One byte from rep0.
                    if (rc.next > inputSize) return LzmaDamaged;
                    if (pos == outputSize) return LzmaSizeMismatch;
                    state = state < kFirstMatchState ? 9 : 11;
                    output[pos] = output[pos - rep0 - 1];
                    ++pos;
                    continue;
                }
            } else {
                uint32_t distance;
                if (!DecodeBit(&rc, probabilities + kIsRepG1 + state)) {
                    distance = rep1;
                } else {
                    if (!DecodeBit(&rc, probabilities + kIsRepG2 + state)) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            length = DecodeLength(&rc, probabilities + kRepLengths, positionState);
            state = state < kFirstMatchState ? 8 : 11;
        }

        if (rc.next > inputSize || rep0 >= pos || rep0 >= dictionary) return LzmaDamaged;
        length += kMinMatchLength;
        if (length > outputSize - pos) return LzmaSizeMismatch;
        uint8_t* to = output + pos;
        const uint8_t* from = to - rep0 - 1;
        pos += length;
#if !defined(__OPTIMIZE_SIZE__)
        // Apart, the two ends copy as a block; a run (rep0 below the length)
        // must go byte by byte, each byte copying one just written.
        if (rep0 >= length) {
            __builtin_memcpy(to, from, length);
            continue;
        }
#endif
        do *to++ = *from++;
        while (--length);
    }
}
