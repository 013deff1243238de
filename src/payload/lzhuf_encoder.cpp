// LZHUF stream encoding.
//
// The encoder mirrors the decoder's state: it codes every symbol by its path
// in the same adaptive tree, updated after each symbol by the same code, and
// it sees the input as if 4036 spaces preceded it, which is what the
// decoder's ring holds at the start. Positions 4036..4095 of that ring are
// never referred to, since they lie before the first space.
//
// Matches are found with hash chains over 3-byte prefixes, nearest first, so
// the nearest of equally long matches (the cheapest to code) is taken.
// The fast level parses greedily with one step of lookahead (a 3-byte match
// is deferred when the next byte starts a longer one); the best level finds
// the parse of each 2 KiB block that takes the fewest bits, pricing each
// symbol by its ideal code length under the adaptive tree's weights at the
// start of the block and each position by its code's exact length. The
// greedy level (longest match over the whole window at every step) and the
// traditional level (the binary-tree parse of the original program) are the
// yardsticks the other two are measured against.
//
// Working memory is one fixed record of about 380 KiB taken once per call:
// a 64 KiB window of input, the hash heads and chain links, the best
// level's match lists and parse arrays, the traditional level's tree and
// ring, and the output block.
#include <cstdlib>
#include <cstring>

#include "payload/lzhuf.h"
#include "payload/lzhuf_tree.h"

using namespace lzhuf;

namespace {

constexpr uint32_t kFarthest = kRingSize;  // distance of position 4095
constexpr int kHashBits = 15;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kBufferSize = 1u << 16;
constexpr uint32_t kParseBlock = 2048;
constexpr uint32_t kLookahead = kParseBlock + kLongestMatch + 4;
constexpr uint32_t kOutputSize = 1u << 14;
constexpr int32_t kNone = -1;
constexpr uint32_t kInfinity = 0xFFFFFFFFu;
constexpr uint16_t kTreeNone = kRingSize;

struct LevelSettings {
    int chainLimit;  // candidates tried per position
    int lazyBelow;   // fast level: try the next position when the match is shorter
};
constexpr LevelSettings kFastSettings{48, 4};
constexpr LevelSettings kBestSettings{192, 0};
constexpr LevelSettings kGreedySettings{kRingSize, 0};

constexpr int kMatchesPerPosition = 12;
struct BlockMatch {
    uint8_t length;
    uint16_t distance;
};

struct Encoder {
    LzhufTree tree;

    // Input window. Buffer index 0 was the first of the 4036 leading spaces
    // until the window first slid; `cur` is the next byte to code.
    uint8_t buffer[kBufferSize];
    uint32_t cur;
    uint32_t filled;
    uint32_t hashed;     // positions below this are in the hash chains
    uint64_t unread;     // input bytes the source has still to deliver
    uint64_t remaining;  // input bytes still to code
    uint64_t coded;
    bool inputShort;

    int32_t head[kHashSize];
    int32_t chain[kRingSize];  // indexed by position mod 4096

    // Output.
    uint64_t bits;
    uint32_t bitCount;
    uint32_t outputLength;
    bool writeFailed;
    uint8_t output[kOutputSize];

    // Progress.
    uint64_t nextReportAt;

    // Position codes by upper 6 bits.
    uint8_t positionCode[64];
    uint8_t positionCodeLength[64];

    // Best level: the block's matches and its cheapest parse.
    BlockMatch matches[kParseBlock][kMatchesPerPosition];
    uint8_t matchCount[kParseBlock];
    uint32_t cost[kParseBlock + 1];
    uint16_t stepLength[kParseBlock + 1];
    uint16_t stepDistance[kParseBlock + 1];
    uint16_t chosenLength[kParseBlock];
    uint16_t chosenDistance[kParseBlock];

    // Traditional level: a binary search tree over the strings that start
    // at the last 4036 positions of its own ring, one tree per first byte.
    // Node kTreeNone stands for no node; kTreeNone+1+b roots byte b's tree.
    uint8_t treeRing[kRingSize + kLongestMatch - 1];  // the first 59 bytes repeat at the end
    uint16_t lesser[kRingSize + 1];
    uint16_t greater[kRingSize + 257];
    uint16_t above[kRingSize + 1];
    uint32_t treeMatchLength;
    uint32_t treeMatchDistance;
};

static_assert(sizeof(Encoder) < (1u << 20), "the encoder's working memory stays under 1 MB");

struct Match {
    uint32_t length;
    uint32_t distance;  // position + 1
};

// ---- Input ----

void SlideWindow(Encoder* e) {
    // Keep the last 4096 bytes before `cur`; a shift by whole rings keeps
    // the chain slots (position mod 4096) in place.
    uint32_t shift = ((e->cur - kFarthest) / kRingSize) * kRingSize;
    std::memmove(e->buffer, e->buffer + shift, e->filled - shift);
    e->cur -= shift;
    e->filled -= shift;
    e->hashed = e->hashed > shift ? e->hashed - shift : 0;
    for (uint32_t i = 0; i < kHashSize; ++i) {
        e->head[i] = e->head[i] >= int32_t(shift) ? e->head[i] - int32_t(shift) : kNone;
    }
    for (uint32_t i = 0; i < uint32_t(kRingSize); ++i) {
        e->chain[i] = e->chain[i] >= int32_t(shift) ? e->chain[i] - int32_t(shift) : kNone;
    }
}

// Makes `kLookahead` bytes from `cur` available, or all that is left.
__attribute__((noinline)) void RefillWindow(Encoder* e, const ByteSource& source) {
    if (e->cur + kLookahead > kBufferSize) SlideWindow(e);
    while (e->unread > 0 && e->filled < kBufferSize) {
        uint32_t room = kBufferSize - e->filled;
        if (room > e->unread) room = static_cast<uint32_t>(e->unread);
        uint32_t got = source.read(source.context, e->buffer + e->filled, room);
        if (got == 0) {
            e->inputShort = true;
            e->unread = 0;
            e->remaining = e->filled - e->cur;
            return;
        }
        if (got > room) got = room;
        e->filled += got;
        e->unread -= got;
    }
}

// Keeps at least kLookahead bytes after `cur` while the input lasts. Called
// at every step, so the test that nothing is needed stays inline.
inline void FillWindow(Encoder* e, const ByteSource& source) {
    if (e->unread != 0 && e->filled - e->cur < kLookahead) RefillWindow(e, source);
}

// ---- Match finding ----

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Only the three bytes at p count; the hash of a position within two bytes
// of the end of the input is meaningless but harmless, since every match is
// checked byte by byte. The buffer's last three indexes are never hashed.
inline uint32_t HashAt(const uint8_t* p) {
    return ((Load32(p) & 0xFFFFFFu) * 2654435761u) >> (32 - kHashBits);
}

void InsertUpTo(Encoder* e, uint32_t end) {
    uint32_t limit = kBufferSize - 4;
    if (end > limit) end = limit;
    for (uint32_t pos = e->hashed; pos < end; ++pos) {
        uint32_t h = HashAt(e->buffer + pos);
        e->chain[pos & kRingMask] = e->head[h];
        e->head[h] = static_cast<int32_t>(pos);
    }
    if (end > e->hashed) e->hashed = end;
}

// Length of the common prefix of a and b, at most `limit`. Reads nothing at
// or past b + limit (b is the later of the two).
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t diff = Load64(a + n) ^ Load64(b + n);
        if (diff != 0) return n + (__builtin_ctzll(diff) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Walks the chain of `pos`, nearest candidate first, within the farthest
// distance the position code reaches. Calls `onLonger` for each candidate
// longer than all before it and than `shortest`; stops at `limit` bytes.
// The positions inserted are all below `pos`, so the chain slot of every
// candidate within reach still holds its own link.
template <typename OnLonger>
inline uint32_t WalkChain(const Encoder* e, uint32_t pos, uint32_t limit, int tries,
                          OnLonger onLonger, uint32_t shortest = kThreshold) {
    const uint8_t* here = e->buffer + pos;
    int32_t lowest = static_cast<int32_t>(pos) - static_cast<int32_t>(kFarthest);
    int32_t cand = e->head[HashAt(here)];
    uint32_t best = shortest;
    while (cand >= lowest && cand >= 0 && tries-- > 0) {
        const uint8_t* there = e->buffer + cand;
        if (there[best] == here[best]) {
            uint32_t length = CommonLength(there, here, limit);
            if (length > best) {
                onLonger(length, best, pos - static_cast<uint32_t>(cand));
                best = length;
                if (best >= limit) break;
            }
        }
        cand = e->chain[cand & kRingMask];
    }
    return best;
}

// The longest match at `pos`, if it is longer than `shortest`; the nearest
// of equally long ones.
Match FindLongest(const Encoder* e, uint32_t pos, uint32_t limit, int tries,
                  uint32_t shortest = kThreshold) {
    Match m{0, 0};
    if (limit <= shortest) return m;
    WalkChain(
        e, pos, limit, tries,
        [&](uint32_t length, uint32_t, uint32_t distance) {
            m.length = length;
            m.distance = distance;
        },
        shortest);
    return m;
}

// ---- Output ----

void FlushOutput(Encoder* e, const ByteSink& sink) {
    if (e->outputLength > 0 && !e->writeFailed &&
        !sink.write(sink.context, e->output, e->outputLength)) {
        e->writeFailed = true;
    }
    e->outputLength = 0;
}

// Appends the low `count` bits of `code` (at most 32), most significant
// first. Fewer than 32 bits wait in `bits` between calls.
inline void PutBits(Encoder* e, const ByteSink& sink, uint32_t code, uint32_t count) {
    e->bits = (e->bits << count) | code;
    e->bitCount += count;
    if (e->bitCount >= 32) {
        e->bitCount -= 32;
        uint32_t word = static_cast<uint32_t>(e->bits >> e->bitCount);
        if (e->outputLength + 4 > kOutputSize) FlushOutput(e, sink);
        uint8_t* out = e->output + e->outputLength;
        out[0] = uint8_t(word >> 24);
        out[1] = uint8_t(word >> 16);
        out[2] = uint8_t(word >> 8);
        out[3] = uint8_t(word);
        e->outputLength += 4;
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
inline void PutSymbol(Encoder* e, const ByteSink& sink, int symbol) {
    LzhufTree* tree = &e->tree;
    uint16_t* weight = tree->weight;
    const uint16_t* parent = tree->parent;
    uint32_t code = 0;
    uint32_t count = 0;
    unsigned x = parent[kNodeCount + symbol];
    if (weight[kRoot] == kWeightLimit) {
        for (; x != unsigned(kRoot); x = parent[x]) code |= (x & 1u) << count++;
        PutBits(e, sink, code, count);
        LzhufTreeUpdate(tree, symbol);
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
    PutBits(e, sink, code, count);
    if (exchange == kNoExchange) {
        ++weight[kRoot];
    } else {
        LzhufTreeUpdateFrom(tree, static_cast<int>(exchange));
    }
}

inline void PutLiteral(Encoder* e, const ByteSink& sink, uint8_t byte) {
    PutSymbol(e, sink, byte);
}

inline void PutMatch(Encoder* e, const ByteSink& sink, uint32_t length, uint32_t distance) {
    PutSymbol(e, sink, static_cast<int>(length) + (kFirstMatchSymbol - kThreshold - 1));
    uint32_t position = distance - 1;
    uint32_t upper = position >> 6;
    PutBits(e, sink, (uint32_t(e->positionCode[upper]) << 6) | (position & 63u),
            e->positionCodeLength[upper] + 6u);
}

void FinishOutput(Encoder* e, const ByteSink& sink) {
    while (e->bitCount >= 8) {
        e->bitCount -= 8;
        if (e->outputLength + 1 > kOutputSize) FlushOutput(e, sink);
        e->output[e->outputLength++] = uint8_t(e->bits >> e->bitCount);
    }
    if (e->bitCount > 0) {
        if (e->outputLength + 1 > kOutputSize) FlushOutput(e, sink);
        e->output[e->outputLength++] = uint8_t(e->bits << (8 - e->bitCount));
        e->bitCount = 0;
    }
    FlushOutput(e, sink);
}

// ---- Progress ----

inline void Advance(Encoder* e, uint32_t count, uint32_t total,
                    const ProgressCallback& progress) {
    e->cur += count;
    e->coded += count;
    e->remaining -= count;
    if (e->coded >= e->nextReportAt) {
        uint32_t percent = PercentOf(e->coded, total);
        ReportProgress(progress, percent);
        e->nextReportAt = ((uint64_t(percent) + 1) * total + 99) / 100;
    }
}

// ---- Parsing ----

inline uint32_t MatchLimit(const Encoder* e, uint32_t offset) {
    uint64_t left = e->remaining - offset;
    return left < uint64_t(kLongestMatch) ? static_cast<uint32_t>(left) : kLongestMatch;
}

void EncodeGreedy(Encoder* e, const ByteSource& source, const ByteSink& sink,
                  const ProgressCallback& progress, uint32_t total, const LevelSettings s) {
    Match pending{0, 0};  // a match found at cur by the previous lookahead
    while (e->remaining > 0 && !e->writeFailed) {
        FillWindow(e, source);
        if (e->remaining == 0) break;
        uint32_t limit = MatchLimit(e, 0);
        Match m = pending;
        if (m.length == 0) {
            InsertUpTo(e, e->cur);
            m = FindLongest(e, e->cur, limit, s.chainLimit);
        }
        pending.length = 0;
        if (m.length > uint32_t(kThreshold) && m.length < uint32_t(s.lazyBelow) &&
            e->remaining > m.length) {
            InsertUpTo(e, e->cur + 1);
            // Only a longer match at the next byte changes the step, so
            // shorter candidates are passed over at one byte's test.
            Match next = FindLongest(e, e->cur + 1, MatchLimit(e, 1), s.chainLimit, m.length);
            if (next.length > m.length) {
                PutLiteral(e, sink, e->buffer[e->cur]);
                Advance(e, 1, total, progress);
                pending = next;
                continue;
            }
        }
        if (m.length > uint32_t(kThreshold)) {
            PutMatch(e, sink, m.length, m.distance);
            Advance(e, m.length, total, progress);
        } else {
            PutLiteral(e, sink, e->buffer[e->cur]);
            Advance(e, 1, total, progress);
        }
    }
}

// Prices in sixteenths of a bit: the ideal code length of each symbol for
// the tree's present weights, and the position code's exact length.
constexpr uint32_t kPriceScale = 16;

// 16 * log2(v) for v >= 1, to within a sixteenth.
inline uint32_t ScaledLog2(uint32_t v) {
    static const uint8_t kFraction[16] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15};
    int top = 31 - __builtin_clz(v);
    uint32_t mantissa = top >= 4 ? (v >> (top - 4)) & 15u : (v << (4 - top)) & 15u;
    return static_cast<uint32_t>(top) * kPriceScale + kFraction[mantissa];
}

struct Prices {
    uint32_t literal[256];
    uint32_t length[kLongestMatch + 1];
    uint32_t position[64];  // by upper 6 bits
};

void PriceTree(const Encoder* e, const LzhufTree& tree, Prices* prices) {
    uint32_t total = ScaledLog2(tree.weight[kRoot]);
    auto price = [&](int symbol) {
        uint32_t w = ScaledLog2(tree.weight[tree.parent[kNodeCount + symbol]]);
        uint32_t p = total > w ? total - w : 0;
        return p < kPriceScale ? kPriceScale : p;  // no code is shorter than a bit
    };
    for (int c = 0; c < 256; ++c) prices->literal[c] = price(c);
    for (int l = kThreshold + 1; l <= kLongestMatch; ++l) {
        prices->length[l] = price(l + (kFirstMatchSymbol - kThreshold - 1));
    }
    for (int u = 0; u < 64; ++u) prices->position[u] = (e->positionCodeLength[u] + 6u) * kPriceScale;
}

// Finds, for every position of the block, the matches that are longer than
// all nearer ones (so the nearest, cheapest, match of each length), capped
// at the block's end.
void FindBlockMatches(Encoder* e, uint32_t block, int tries) {
    for (uint32_t i = 0; i < block; ++i) {
        uint32_t limit = block - i < uint32_t(kLongestMatch) ? block - i : kLongestMatch;
        uint8_t found = 0;
        if (limit > uint32_t(kThreshold)) {
            InsertUpTo(e, e->cur + i);
            BlockMatch* slot = e->matches[i];
            WalkChain(e, e->cur + i, limit, tries, [&](uint32_t length, uint32_t, uint32_t distance) {
                if (found == kMatchesPerPosition) --found;  // keep the longest
                slot[found].length = static_cast<uint8_t>(length);
                slot[found].distance = static_cast<uint16_t>(distance);
                ++found;
            });
        }
        e->matchCount[i] = found;
    }
}

// The cheapest parse of the block under `prices`, into chosenLength and
// chosenDistance at the start of each step.
void ParseBlock(Encoder* e, uint32_t block, const Prices& prices) {
    uint32_t* cost = e->cost;
    cost[0] = 0;
    for (uint32_t i = 1; i <= block; ++i) cost[i] = kInfinity;
    const uint8_t* data = e->buffer + e->cur;
    for (uint32_t i = 0; i < block; ++i) {
        uint32_t here = cost[i];
        uint32_t lit = here + prices.literal[data[i]];
        if (lit < cost[i + 1]) {
            cost[i + 1] = lit;
            e->stepLength[i + 1] = 1;
        }
        uint32_t shorter = kThreshold;
        for (uint32_t m = 0; m < e->matchCount[i]; ++m) {
            const BlockMatch match = e->matches[i][m];
            uint32_t withPosition = here + prices.position[(match.distance - 1u) >> 6];
            for (uint32_t l = shorter + 1; l <= match.length; ++l) {
                uint32_t c = withPosition + prices.length[l];
                if (c < cost[i + l]) {
                    cost[i + l] = c;
                    e->stepLength[i + l] = static_cast<uint16_t>(l);
                    e->stepDistance[i + l] = match.distance;
                }
            }
            shorter = match.length;
        }
    }
    uint32_t at = block;
    while (at > 0) {
        uint32_t length = e->stepLength[at];
        at -= length;
        e->chosenLength[at] = static_cast<uint16_t>(length);
        e->chosenDistance[at] = e->stepDistance[at + length];
    }
}

void EncodeBest(Encoder* e, const ByteSource& source, const ByteSink& sink,
                const ProgressCallback& progress, uint32_t total) {
    const LevelSettings s = kBestSettings;
    Prices now;
    while (e->remaining > 0 && !e->writeFailed) {
        FillWindow(e, source);
        if (e->remaining == 0) break;
        uint32_t block = e->remaining < kParseBlock ? static_cast<uint32_t>(e->remaining)
                                                    : kParseBlock;
        FindBlockMatches(e, block, s.chainLimit);
        PriceTree(e, e->tree, &now);
        ParseBlock(e, block, now);
        for (uint32_t i = 0; i < block && !e->writeFailed;) {
            uint32_t length = e->chosenLength[i];
            if (length > 1) {
                PutMatch(e, sink, length, e->chosenDistance[i]);
            } else {
                PutLiteral(e, sink, e->buffer[e->cur]);
            }
            Advance(e, length, total, progress);
            i += length;
        }
    }
}

// ---- The traditional parse ----
//
// The yardstick for the classic ratio: the original program finds the
// longest match with a binary search tree of the strings at the last 4036
// positions, takes it whenever it is longer than 2 bytes and never looks
// ahead. Of equally long matches it keeps the nearest that the search meets,
// which is not always the nearest in the window; a string as long as the
// longest match takes the place of the old one in the tree.

// Inserts the string at ring position r and finds the longest match for it.
void TreeInsert(Encoder* e, uint32_t r) {
    const uint8_t* key = &e->treeRing[r];
    uint32_t node = kTreeNone + 1u + key[0];
    int order = 1;
    e->lesser[r] = e->greater[r] = kTreeNone;
    e->treeMatchLength = 0;
    for (;;) {
        uint16_t* link = order >= 0 ? &e->greater[node] : &e->lesser[node];
        if (*link == kTreeNone) {
            *link = static_cast<uint16_t>(r);
            e->above[r] = static_cast<uint16_t>(node);
            return;
        }
        node = *link;
        uint32_t i = 1;
        for (; i < uint32_t(kLongestMatch); ++i) {
            order = int(key[i]) - int(e->treeRing[node + i]);
            if (order != 0) break;
        }
        if (i > uint32_t(kThreshold)) {
            uint32_t distance = (r - node) & kRingMask;
            if (i > e->treeMatchLength) {
                e->treeMatchLength = i;
                e->treeMatchDistance = distance;
                if (i >= uint32_t(kLongestMatch)) break;
            } else if (i == e->treeMatchLength && distance < e->treeMatchDistance) {
                e->treeMatchDistance = distance;
            }
        }
    }
    // The new string equals the old one at `node` in full: it takes its place.
    e->above[r] = e->above[node];
    e->lesser[r] = e->lesser[node];
    e->greater[r] = e->greater[node];
    e->above[e->lesser[node]] = static_cast<uint16_t>(r);
    e->above[e->greater[node]] = static_cast<uint16_t>(r);
    uint32_t up = e->above[node];
    if (e->greater[up] == node) e->greater[up] = static_cast<uint16_t>(r);
    else e->lesser[up] = static_cast<uint16_t>(r);
    e->above[node] = kTreeNone;
}

void TreeDelete(Encoder* e, uint32_t p) {
    if (e->above[p] == kTreeNone) return;
    uint32_t q;
    if (e->greater[p] == kTreeNone) {
        q = e->lesser[p];
    } else if (e->lesser[p] == kTreeNone) {
        q = e->greater[p];
    } else {
        // Two subtrees: the greatest string below on the lesser side moves up.
        q = e->lesser[p];
        if (e->greater[q] != kTreeNone) {
            do q = e->greater[q];
            while (e->greater[q] != kTreeNone);
            e->greater[e->above[q]] = e->lesser[q];
            e->above[e->lesser[q]] = e->above[q];
            e->lesser[q] = e->lesser[p];
            e->above[e->lesser[p]] = static_cast<uint16_t>(q);
        }
        e->greater[q] = e->greater[p];
        e->above[e->greater[p]] = static_cast<uint16_t>(q);
    }
    e->above[q] = e->above[p];
    uint32_t up = e->above[p];
    if (e->greater[up] == p) e->greater[up] = static_cast<uint16_t>(q);
    else e->lesser[up] = static_cast<uint16_t>(q);
    e->above[p] = kTreeNone;
}

void EncodeTraditional(Encoder* e, const ByteSource& source, const ByteSink& sink,
                       const ProgressCallback& progress, uint32_t total) {
    for (uint32_t i = 0; i <= uint32_t(kRingSize); ++i) e->above[i] = kTreeNone;
    for (uint32_t i = kRingSize + 1; i <= uint32_t(kRingSize) + 256; ++i) e->greater[i] = kTreeNone;
    std::memset(e->treeRing, ' ', kInitialFill);
    FillWindow(e, source);
    // The ring holds the next `ahead` bytes to code from position r on;
    // position s is the oldest string still in the tree.
    uint32_t ahead = e->remaining < uint64_t(kLongestMatch) ? static_cast<uint32_t>(e->remaining)
                                                             : kLongestMatch;
    if (ahead == 0) return;
    uint32_t r = kInitialFill;
    uint32_t s = 0;
    std::memcpy(e->treeRing + r, e->buffer + e->cur, ahead);
    for (uint32_t i = 1; i <= uint32_t(kLongestMatch); ++i) TreeInsert(e, r - i);
    TreeInsert(e, r);
    while (ahead > 0 && !e->writeFailed && !e->inputShort) {
        uint32_t length = e->treeMatchLength > ahead ? ahead : e->treeMatchLength;
        if (length <= uint32_t(kThreshold)) {
            length = 1;
            PutLiteral(e, sink, e->treeRing[r]);
        } else {
            PutMatch(e, sink, length, e->treeMatchDistance);
        }
        for (uint32_t i = 0; i < length; ++i) {
            FillWindow(e, source);
            if (e->remaining == 0) break;  // only when the source fell short
            // The byte that enters the ring is the one kLongestMatch ahead.
            bool more = e->remaining > uint64_t(kLongestMatch);
            TreeDelete(e, s);
            if (more) {
                uint8_t c = e->buffer[e->cur + kLongestMatch];
                e->treeRing[s] = c;
                if (s < uint32_t(kLongestMatch) - 1) e->treeRing[s + kRingSize] = c;
            }
            Advance(e, 1, total, progress);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            if (more || --ahead > 0) TreeInsert(e, r);
        }
    }
}

void InitPositionCodes(Encoder* e) {
    for (int b = 255; b >= 0; --b) {
        int upper = PositionHighTable[b];
        int length = PositionCodeLengthTable[b];
        e->positionCode[upper] = static_cast<uint8_t>(b >> (8 - length));
        e->positionCodeLength[upper] = static_cast<uint8_t>(length);
    }
}

}  // namespace

LzhufEncodeResult EncodeLzhufStream(ByteSource source, uint32_t inputLength, ByteSink sink,
                                    ProgressCallback progress, LzhufLevel level) {
    Encoder* e = static_cast<Encoder*>(std::calloc(1, sizeof(Encoder)));
    if (e == nullptr) return LzhufEncodeNoMemory;

    InitLzhufTree(&e->tree);
    InitPositionCodes(e);
    for (uint32_t i = 0; i < kHashSize; ++i) e->head[i] = kNone;
    for (uint32_t i = 0; i < uint32_t(kRingSize); ++i) e->chain[i] = kNone;
    std::memset(e->buffer, ' ', kInitialFill);
    e->cur = kInitialFill;
    e->filled = kInitialFill;
    e->hashed = 0;
    e->unread = inputLength;
    e->remaining = inputLength;
    e->coded = 0;
    e->inputShort = false;
    e->bits = 0;
    e->bitCount = 0;
    e->outputLength = 0;
    e->writeFailed = false;
    e->nextReportAt = 1;

    uint8_t header[4] = {uint8_t(inputLength), uint8_t(inputLength >> 8),
                         uint8_t(inputLength >> 16), uint8_t(inputLength >> 24)};
    std::memcpy(e->output, header, 4);
    e->outputLength = 4;

    if (level == LzhufLevelBest) {
        EncodeBest(e, source, sink, progress, inputLength);
    } else if (level == LzhufLevelTraditional) {
        EncodeTraditional(e, source, sink, progress, inputLength);
    } else {
        EncodeGreedy(e, source, sink, progress, inputLength,
                     level == LzhufLevelGreedy ? kGreedySettings : kFastSettings);
    }
    FinishOutput(e, sink);

    LzhufEncodeResult result = e->writeFailed  ? LzhufEncodeWriteFailed
                               : e->inputShort ? LzhufEncodeInputShort
                                               : LzhufEncodeOk;
    std::free(e);
    return result;
}
