// LZHUF stream decoding.
//
// Input is read from the source in blocks into the decoder's input array;
// output is written into the ring, which is handed to the sink whenever
// writing wraps to position 0 and once more when the stream ends. The bytes
// and the percentages are those of a decoder that reads and writes one byte
// at a time.
//
// Bits are taken from each byte most significant first. The bit reader keeps
// the unused bits left-aligned in a buffer of the machine's word size and
// tops it up to at least 57 bits (64-bit word) or 25 bits (32-bit word):
// enough for a symbol's code, at most 22 bits (the tree keeps the sibling
// property, so its depth is bounded by the Fibonacci growth of weights up to
// the limit of 0x8000), and on a 64-bit word for the position code of 14
// bits as well; a 32-bit word is topped up again before the position. Past
// the end of the input it pads with zero bits and counts them; a step that
// ate into the padding read past the input, and nothing of it is written.
#include <cstring>

#include "common/byte_order.h"
#include "payload/lzhuf.h"
#include "payload/lzhuf_tree.h"

using namespace lzhuf;

namespace {

// A machine word: shifts and tests of a wider buffer cost two instructions
// each on a 32-bit machine.
using BitWord = uintptr_t;
constexpr int32_t kWordBits = static_cast<int32_t>(8 * sizeof(BitWord));

// The bit reader, kept in locals by the decoding loop: unused bits
// left-aligned in `buffer` (the next bit is the top one), fed from the
// decoder's input block. A read only shifts the buffer; each step settles
// the count once for all the bits it took (SettleStreamBits), which is
// sound because a refill leaves more bits than any step takes.
struct BitReader {
    BitWord buffer;
    int32_t count;    // negative only after a step took bits it did not have
    uint32_t pos;     // next unread byte of decoder->input
    uint32_t end;     // end of the bytes held in decoder->input
    int32_t padBits;  // zero bits appended past the end of the input
    bool sourceDone;  // the source has said it has no more
};

inline BitWord LoadBigEndianWord(const uint8_t* p) {
    BitWord v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return v;
#else
    if constexpr (sizeof v == 8) {
        return static_cast<BitWord>(__builtin_bswap64(v));
    } else {
        return static_cast<BitWord>(__builtin_bswap32(static_cast<uint32_t>(v)));
    }
#endif
}

// Reads the next block from the source, keeping the bytes not yet used.
void FillInput(LzhufDecoder* d, BitReader* r, const ByteSource& source) {
    uint32_t left = r->end - r->pos;
    std::memmove(d->input, d->input + r->pos, left);
    r->pos = 0;
    r->end = left;
    while (!r->sourceDone && r->end < 8) {
        uint32_t room = kInputBlockSize - r->end;
        uint32_t got = source.read(source.context, d->input + r->end, room);
        if (got == 0) {
            r->sourceDone = true;
        } else {
            r->end += got > room ? room : got;
        }
    }
}

// Tops the buffer up to a word less at most 7 bits: a word at once while the
// input block holds one, byte by byte near its end, zero padding past the
// input.
// The bits beyond `count` are always either zero or the true next bits, so
// the wide load may OR a partial byte in ahead of time.
__attribute__((noinline)) BitReader RefillSlow(LzhufDecoder* d, BitReader r, const ByteSource& source) {
    if (r.end - r.pos < 8 && !r.sourceDone) FillInput(d, &r, source);
    if (r.end - r.pos >= 8) {
        r.buffer |= LoadBigEndianWord(d->input + r.pos) >> r.count;
        r.pos += static_cast<uint32_t>(kWordBits - 1 - r.count) >> 3;
        r.count |= kWordBits - 8;
        return r;
    }
    while (r.count <= kWordBits - 8) {
        if (r.pos < r.end) {
            r.buffer |= BitWord(d->input[r.pos++]) << (kWordBits - 8 - r.count);
        } else {
            r.padBits += 8;
        }
        r.count += 8;
    }
    return r;
}

inline void Refill(LzhufDecoder* d, BitReader& r, const ByteSource& source) {
    if (r.end - r.pos >= 8) {
        r.buffer |= LoadBigEndianWord(d->input + r.pos) >> r.count;
        r.pos += static_cast<uint32_t>(kWordBits - 1 - r.count) >> 3;
        r.count |= kWordBits - 8;
    } else {
        r = RefillSlow(d, r, source);
    }
}

inline unsigned ReadStreamBit(BitReader& r) {
    unsigned bit = static_cast<unsigned>(r.buffer >> (kWordBits - 1));
    r.buffer <<= 1;
    return bit;
}

inline unsigned ReadStreamByte(BitReader& r) {
    unsigned byte = static_cast<unsigned>(r.buffer >> (kWordBits - 8));
    r.buffer <<= 8;
    return byte;
}

// The next `n` bits (1 to 8), the first of them the most significant.
inline unsigned ReadStreamBits(BitReader& r, unsigned n) {
    unsigned bits = static_cast<unsigned>(r.buffer >> (kWordBits - static_cast<int32_t>(n)));
    r.buffer <<= n;
    return bits;
}

// The walk down the tree learns how many bits it took only at the leaf,
// and keeping a count per bit would cost the 32-bit walk a register.
inline void SettleStreamBits(BitReader& r, unsigned taken) { r.count -= static_cast<int32_t>(taken); }

// Whether the bits taken so far reach into the zero padding past the input.
inline bool ReadPastInput(const BitReader& r) { return r.count < r.padBits; }

// Walks from the root to a leaf, one bit per level; the symbol is decoded
// with the tree as it stood before it, and the tree is then brought up to
// date exactly as UpdateLzhufTree does, climbing from the leaf.
//
// The update is folded into the walk: every node on the path gains one,
// and the walk notes each node that weighs as much as the node after it,
// where the climb would exchange it (the node after a node is never one of
// its descendants, and an ancestor outweighs it, so the test can be made on
// the way down). The path below the deepest such node is then final. From
// that node on the climb is replayed for real: the node moves behind its
// run, and the climb goes on from its new place. The path nodes above the
// old place keep their extra one only while the climb may still come back
// to them: one is taken back as soon as the climb reaches a node that weighs
// no less than it did, which is before the climb could compare against it
// or move it; when the climb arrives at a path node, the path from there up
// is as the climb would leave it, up to its next noted node. A due rebuild
// comes before any increment, so it takes the plain way.
__attribute__((always_inline)) inline int DecodeLzhufSymbol(LzhufTree* tree, BitReader& r) {
    uint16_t* weight = tree->weight;
    const uint16_t* child = tree->child;
    if (weight[kRoot] == kWeightLimit) {
        unsigned n = child[kRoot];
        unsigned taken = 0;
        for (; n < static_cast<unsigned>(kNodeCount); ++taken) n = child[n + ReadStreamBit(r)];
        SettleStreamBits(r, taken);
        int symbol = static_cast<int>(n) - kNodeCount;
        UpdateLzhufTree(tree, symbol);
        return symbol;
    }
    const uint16_t* parent = tree->parent;
    size_t node = kRoot;  // size_t: weight[node + 1] needs no wrap-around
    size_t next;
    // One bit per path node, the deepest in bit 0, set where the node weighs
    // as much as the node after it and so needs an exchange; above the root's
    // bit a marker bit that counts the levels (at most 23, see above).
    //
    // The walk comes in two builds, which differ only in how they address
    // the arrays. The child's load is the walk's critical path: a 64-bit
    // machine gives each array a base register, so that the load needs no
    // address computed first; a 32-bit machine has no register to spare and
    // reaches both arrays through one address into the tree, which holds
    // them. On the process's own decoder that address is a constant, and the
    // walk keeps the register it would take.
    uint32_t noted = 1;
    if constexpr (sizeof(void*) == 8) {
        for (;;) {
            unsigned w = weight[node];
            noted = noted * 2 + (weight[node + 1] == w);
            weight[node] = static_cast<uint16_t>(w + 1);
            next = child[node];
            if (next >= static_cast<size_t>(kNodeCount)) break;
            node = next + ReadStreamBit(r);
        }
    } else {
        for (;;) {
            unsigned w = tree->weight[node];
            noted = noted * 2 + (tree->weight[node + 1] == w);
            tree->weight[node] = static_cast<uint16_t>(w + 1);
            next = tree->child[node];
            if (next >= static_cast<size_t>(kNodeCount)) break;
            node = next + ReadStreamBit(r);
        }
    }
    unsigned levels = 31u - static_cast<unsigned>(__builtin_clz(noted));
    SettleStreamBits(r, levels - 1);
    noted ^= uint32_t(1) << levels;
    // `at` is the path node of bit `atBit`; the parent links from it to the
    // root are those of the walk's path.
    unsigned at = static_cast<unsigned>(node);
    unsigned atBit = 0;
    while (noted != 0) {
        unsigned bit = static_cast<unsigned>(__builtin_ctz(noted));
        unsigned x = at;
        for (unsigned b = atBit; b < bit; ++b) x = parent[x];
        // The path nodes from `lowest` up still carry the walk's one; `was`
        // is the weight of `lowest` before the walk.
        unsigned lowest = parent[x];
        unsigned lowestBit = bit + 1;
        unsigned was = weight[lowest] - 1u;
        unsigned c = parent[LzhufExchangeGrownNode(tree, x, weight[x])];
        while (c != lowest) {
            unsigned w = weight[c];
            if (w >= was) {
                weight[lowest] = static_cast<uint16_t>(was);
                lowest = parent[lowest];
                ++lowestBit;
                was = weight[lowest] - 1u;
                continue;
            }
            weight[c] = static_cast<uint16_t>(w + 1);
            if (w + 1 > weight[c + 1]) c = LzhufExchangeGrownNode(tree, c, w + 1);
            c = parent[c];
        }
        noted &= ~uint32_t(0) << lowestBit;
        at = lowest;
        atBit = lowestBit;
    }
    return static_cast<int>(next) - kNodeCount;
}

// The upper 6 bits come from the fixed prefix code in the first 3 to 8 bits;
// the bits after that code, 6 in all, are the lower 6 bits.
inline unsigned DecodeMatchPosition(BitReader& r) {
    unsigned b = ReadStreamByte(r);
    unsigned high = PositionHighTable[b];
    unsigned extra = PositionCodeLengthTable[b] - 2u;
    b = (b << extra) | ReadStreamBits(r, extra);
    SettleStreamBits(r, 8 + extra);
    return (high << 6) | (b & 63u);
}

// Copies `length` (3 to 60) bytes from `from` to `to`, the source wholly
// before the destination or wholly apart from it, with fixed-size moves
// instead of a call, and puts back the bytes past the match that the last
// move overwrote: those may be the oldest bytes of the window, which the
// next match may still read. The ring has room for the overrun
// (kRingSlack). A 64-bit machine moves 32 or 64 bytes at once; a 32-bit one,
// with no wide registers to count on, moves words up to the length.
inline void CopyApart(uint8_t* to, const uint8_t* from, uint32_t length) {
    if constexpr (sizeof(BitWord) == 8) {
        uint8_t chunk[64];
        uint8_t after[64];
        if (length <= 32) {
            std::memcpy(after, to + length, 32);
            std::memcpy(chunk, from, 32);
            std::memcpy(to, chunk, 32);
            std::memcpy(to + length, after, 32);
        } else {
            std::memcpy(after, to + length, 64);
            std::memcpy(chunk, from, 64);
            std::memcpy(to, chunk, 64);
            std::memcpy(to + length, after, 64);
        }
    } else {
        uint32_t after;
        std::memcpy(&after, to + length, sizeof after);
        for (uint32_t k = 0; k < length; k += 4) {
            uint32_t word;
            std::memcpy(&word, from + k, sizeof word);
            std::memcpy(to + k, &word, sizeof word);
        }
        std::memcpy(to + length, &after, sizeof after);
    }
}

// The output's hot state, kept in locals by the decoding loop.
struct Output {
    uint32_t writePos;
    uint32_t flushPos;      // ring bytes from here up to writePos await the sink
    uint64_t produced;      // a final match may carry it past a 32-bit length
    uint64_t nextReportAt;  // the `produced` at which the percentage next changes
};

// Passes the percentage of each output byte up to `o.produced` at which the
// percentage changes, in order.
__attribute__((noinline)) void ReportCrossings(Output& o, uint64_t length, const ProgressCallback& progress) {
    while (o.nextReportAt <= o.produced) {
        uint32_t percent = PercentOf(o.nextReportAt, length);
        ReportProgress(progress, percent);
        // The first count whose percentage exceeds this one.
        o.nextReportAt = ((uint64_t(percent) + 1) * length + 99) / 100;
    }
}

// Hands the ring's bytes from o.flushPos up to `to` to the sink.
bool Flush(const uint8_t* ring, Output& o, uint32_t to, const ByteSink& sink) {
    uint32_t from = o.flushPos;
    o.flushPos = to;
    if (to == from) return true;
    return sink.write(sink.context, ring + from, to - from);
}

// Copies a match that neither wraps nor reaches the ring's end.
inline void CopyMatch(uint8_t* ring, uint32_t writePos, uint32_t start, uint32_t matchLength) {
    if (start + matchLength <= writePos || start >= writePos + matchLength) {
        CopyApart(ring + writePos, ring + start, matchLength);
    } else if (start + 1 == writePos) {
        std::memset(ring + writePos, ring[start], matchLength);
    } else {
        // The source overlaps the bytes being written: byte by byte, so
        // that an overlapping match repeats its source.
        for (uint32_t k = 0; k < matchLength; ++k) ring[writePos + k] = ring[start + k];
    }
}

// How many bytes the steps may write before the loop must look again: up to
// the ring's end, the next change of the percentage or the stated length,
// whichever comes first; at least 1 while `o.produced` is short of `length`.
inline uint32_t BytesBeforeCheck(const Output& o, uint32_t length) {
    uint64_t until = o.nextReportAt - o.produced;  // ReportCrossings keeps it ahead
    if (length - o.produced < until) until = length - o.produced;
    const uint32_t toRingEnd = static_cast<uint32_t>(kRingSize) - o.writePos;
    return until < toRingEnd ? static_cast<uint32_t>(until) : toRingEnd;
}

// The whole stream. Inlined into each entry point, so that where the state
// is LzhufProcessDecoder every address into it is a constant.
__attribute__((always_inline)) inline LzhufResult DecodeStream(LzhufDecoder* d, ByteSource source,
                                                               ByteSink sink, ProgressCallback progress) {
    d->streamLength = 0;
    d->produced = 0;

    BitReader r{0, 0, 0, 0, 0, false};
    while (r.end < 4 && !r.sourceDone) {
        uint32_t room = kInputBlockSize - r.end;
        uint32_t got = source.read(source.context, d->input + r.end, room);
        if (got == 0) {
            r.sourceDone = true;
        } else {
            r.end += got > room ? room : got;
        }
    }
    if (r.end < 4) return LzhufHeaderTruncated;
    d->streamLength = ReadLe32(d->input);
    r.pos = 4;

    InitLzhufTree(&d->tree);
    std::memset(d->ring, ' ', kInitialFill);
    Output o{static_cast<uint32_t>(kInitialFill), static_cast<uint32_t>(kInitialFill), 0, 1};

    LzhufResult result = LzhufOk;
    LzhufTree* tree = &d->tree;
    uint8_t* ring = d->ring;
    const uint32_t length = d->streamLength;
    // The steps count down the bytes they may write before a check is due
    // (BytesBeforeCheck): one decrement per literal instead of three tests,
    // two of them on 64-bit counts. `o.produced` is brought up to date at
    // each check, and when the loop ends early.
    uint32_t span = length != 0 ? BytesBeforeCheck(o, length) : 0;
    uint32_t untilCheck = span;
    while (untilCheck != 0) {
        // Topping up every step costs less than a test that fails at random.
        Refill(d, r, source);
        int symbol = DecodeLzhufSymbol(tree, r);
        if (symbol < kFirstMatchSymbol) {
            if (ReadPastInput(r)) {
                result = LzhufInputExhausted;
                o.produced += span - untilCheck;
                break;
            }
            ring[o.writePos++] = static_cast<uint8_t>(symbol);
            if (--untilCheck != 0) continue;
            o.produced += span;
        } else {
            if constexpr (kWordBits < 64) Refill(d, r, source);
            unsigned position = DecodeMatchPosition(r);
            if (ReadPastInput(r)) {
                result = LzhufInputExhausted;
                o.produced += span - untilCheck;
                break;
            }
            uint32_t matchLength = static_cast<uint32_t>(symbol - (kFirstMatchSymbol - kThreshold - 1));
            uint32_t start = (o.writePos - position - 1) & kRingMask;
            if (start + matchLength <= uint32_t(kRingSize) &&
                o.writePos + matchLength < uint32_t(kRingSize)) {
                CopyMatch(ring, o.writePos, start, matchLength);
                o.writePos += matchLength;
                if (matchLength < untilCheck) {
                    untilCheck -= matchLength;
                    continue;
                }
                o.produced += span - untilCheck + matchLength;
            } else {
                o.produced += span - untilCheck;
                // Wrapping: byte by byte, handing the ring to the sink when
                // writing reaches its end.
                for (uint32_t k = 0; k < matchLength; ++k) {
                    ring[o.writePos++] = ring[start];
                    start = (start + 1) & kRingMask;
                    if (o.writePos == static_cast<uint32_t>(kRingSize)) {
                        if (!Flush(ring, o, kRingSize, sink)) {
                            d->produced = o.produced + k + 1;
                            return LzhufWriteFailed;
                        }
                        o.writePos = 0;
                        o.flushPos = 0;
                    }
                }
                o.produced += matchLength;
            }
        }
        // The check: the ring handed on at its end, the percentages passed,
        // the end of the stream.
        if (o.writePos == static_cast<uint32_t>(kRingSize)) {
            if (!Flush(ring, o, kRingSize, sink)) {
                d->produced = o.produced;
                return LzhufWriteFailed;
            }
            o.writePos = 0;
            o.flushPos = 0;
        }
        if (o.produced >= o.nextReportAt) ReportCrossings(o, length, progress);
        if (o.produced >= length) break;
        span = BytesBeforeCheck(o, length);
        untilCheck = span;
    }

    d->produced = o.produced;
    if (!Flush(ring, o, o.writePos, sink)) return LzhufWriteFailed;
    return result;
}

}  // namespace

LzhufDecoder LzhufProcessDecoder;

LzhufResult DecodeLzhufStream(LzhufDecoder* d, ByteSource source, ByteSink sink, ProgressCallback progress) {
    return DecodeStream(d, source, sink, progress);
}

LzhufResult DecodeLzhufStreamOnProcessDecoder(ByteSource source, ByteSink sink, ProgressCallback progress) {
    if constexpr (sizeof(void*) == 8) {
        return DecodeLzhufStream(&LzhufProcessDecoder, source, sink, progress);
    } else {
        return DecodeStream(&LzhufProcessDecoder, source, sink, progress);
    }
}
