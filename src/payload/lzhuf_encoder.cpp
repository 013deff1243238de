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
// start of the block and each position by its code's exact length. Either
// level codes its steps through the coder of lzhuf_coder.h.
//
// Working memory is one fixed record of about 350 KiB taken once per call:
// a 64 KiB window of input, the hash heads and chain links, the best
// level's match lists and parse arrays, and the coder with its output block.
#include <cstdlib>
#include <cstring>

#include "payload/lzhuf.h"
#include "payload/lzhuf_coder.h"

using namespace lzhuf;

namespace {

constexpr uint32_t kFarthest = kRingSize;  // distance of position 4095
constexpr int kHashBits = 15;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kBufferSize = 1u << 16;
constexpr uint32_t kParseBlock = 2048;
constexpr uint32_t kLookahead = kParseBlock + kLongestMatch + 4;
constexpr int32_t kNone = -1;
constexpr uint32_t kInfinity = 0xFFFFFFFFu;

struct LevelSettings {
    int chainLimit;  // candidates tried per position
    int lazyBelow;   // fast level: try the next position when the match is shorter
};
constexpr LevelSettings kFastSettings{48, 4};
constexpr LevelSettings kBestSettings{192, 0};

constexpr int kMatchesPerPosition = 12;
struct BlockMatch {
    uint8_t length;
    uint16_t distance;
};

struct Encoder {
    LzhufCoder coder;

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

    // Progress.
    uint64_t nextReportAt;

    // Best level: the block's matches and its cheapest parse.
    BlockMatch matches[kParseBlock][kMatchesPerPosition];
    uint8_t matchCount[kParseBlock];
    uint32_t cost[kParseBlock + 1];
    uint16_t stepLength[kParseBlock + 1];
    uint16_t stepDistance[kParseBlock + 1];
    uint16_t chosenLength[kParseBlock];
    uint16_t chosenDistance[kParseBlock];

    static constexpr uint32_t kInsertLimit = kBufferSize - 4;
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

// Over the encoder's own window, or over a batch of the best level's
// parallel match search: anything with `buffer`, `hashed`, `head`, `chain`
// and the highest position it may insert, `kInsertLimit`.
template <typename Finder>
void InsertUpTo(Finder* e, uint32_t end) {
    uint32_t limit = Finder::kInsertLimit;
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
template <typename Finder, typename OnLonger>
inline uint32_t WalkChain(const Finder* e, uint32_t pos, uint32_t limit, int tries, OnLonger onLonger,
                          uint32_t shortest = kThreshold) {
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
Match FindLongest(const Encoder* e, uint32_t pos, uint32_t limit, int tries, uint32_t shortest = kThreshold) {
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

inline void PutLiteral(Encoder* e, uint8_t byte) { PutLzhufLiteral(&e->coder, byte); }

inline void PutMatch(Encoder* e, uint32_t length, uint32_t distance) {
    PutLzhufMatch(&e->coder, length, distance - 1);
}

// ---- Progress ----

inline void Advance(Encoder* e, uint32_t count, uint32_t total, const ProgressCallback& progress) {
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

void EncodeFast(Encoder* e, const ByteSource& source, const ProgressCallback& progress, uint32_t total) {
    const LevelSettings s = kFastSettings;
    Match pending{0, 0};  // a match found at cur by the previous lookahead
    while (e->remaining > 0 && !e->coder.writeFailed) {
        FillWindow(e, source);
        if (e->remaining == 0) break;
        uint32_t limit = MatchLimit(e, 0);
        Match m = pending;
        if (m.length == 0) {
            InsertUpTo(e, e->cur);
            m = FindLongest(e, e->cur, limit, s.chainLimit);
        }
        pending.length = 0;
        if (m.length > uint32_t(kThreshold) && m.length < uint32_t(s.lazyBelow) && e->remaining > m.length) {
            InsertUpTo(e, e->cur + 1);
            // Only a longer match at the next byte changes the step, so
            // shorter candidates are passed over at one byte's test.
            Match next = FindLongest(e, e->cur + 1, MatchLimit(e, 1), s.chainLimit, m.length);
            if (next.length > m.length) {
                PutLiteral(e, e->buffer[e->cur]);
                Advance(e, 1, total, progress);
                pending = next;
                continue;
            }
        }
        if (m.length > uint32_t(kThreshold)) {
            PutMatch(e, m.length, m.distance);
            Advance(e, m.length, total, progress);
        } else {
            PutLiteral(e, e->buffer[e->cur]);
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

void PriceTree(const LzhufCoder& coder, Prices* prices) {
    const LzhufTree& tree = coder.tree;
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
    for (int u = 0; u < 64; ++u) prices->position[u] = (coder.positionCodeLength[u] + 6u) * kPriceScale;
}

// Finds, for every position of the block that starts at `first`, the
// matches that are longer than all nearer ones (so the nearest, cheapest,
// match of each length), capped at the block's end.
template <typename Finder>
void FindBlockMatches(Finder* e, uint32_t first, uint32_t block, int tries,
                      BlockMatch (*matches)[kMatchesPerPosition], uint8_t* matchCount) {
    for (uint32_t i = 0; i < block; ++i) {
        uint32_t limit = block - i < uint32_t(kLongestMatch) ? block - i : kLongestMatch;
        uint8_t found = 0;
        if (limit > uint32_t(kThreshold)) {
            InsertUpTo(e, first + i);
            BlockMatch* slot = matches[i];
            WalkChain(e, first + i, limit, tries, [&](uint32_t length, uint32_t, uint32_t distance) {
                if (found == kMatchesPerPosition) --found;  // keep the longest
                slot[found].length = static_cast<uint8_t>(length);
                slot[found].distance = static_cast<uint16_t>(distance);
                ++found;
            });
        }
        matchCount[i] = found;
    }
}

// The cheapest parse of the block under `prices`, into chosenLength and
// chosenDistance at the start of each step.
void ParseBlock(Encoder* e, const uint8_t* data, const BlockMatch (*matches)[kMatchesPerPosition],
                const uint8_t* matchCount, uint32_t block, const Prices& prices) {
    uint32_t* cost = e->cost;
    cost[0] = 0;
    for (uint32_t i = 1; i <= block; ++i) cost[i] = kInfinity;
    for (uint32_t i = 0; i < block; ++i) {
        uint32_t here = cost[i];
        uint32_t lit = here + prices.literal[data[i]];
        if (lit < cost[i + 1]) {
            cost[i + 1] = lit;
            e->stepLength[i + 1] = 1;
        }
        uint32_t shorter = kThreshold;
        for (uint32_t m = 0; m < matchCount[i]; ++m) {
            const BlockMatch match = matches[i][m];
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

// Codes the parse that ParseBlock left for the block at `data`.
void CodeParsedBlock(Encoder* e, const uint8_t* data, uint32_t block, const ProgressCallback& progress,
                     uint32_t total) {
    for (uint32_t i = 0; i < block && !e->coder.writeFailed;) {
        uint32_t length = e->chosenLength[i];
        if (length > 1) {
            PutMatch(e, length, e->chosenDistance[i]);
        } else {
            PutLiteral(e, data[i]);
        }
        Advance(e, length, total, progress);
        i += length;
    }
}

void EncodeBest(Encoder* e, const ByteSource& source, const ProgressCallback& progress, uint32_t total) {
    const LevelSettings s = kBestSettings;
    Prices now;
    while (e->remaining > 0 && !e->coder.writeFailed) {
        FillWindow(e, source);
        if (e->remaining == 0) break;
        uint32_t block = e->remaining < kParseBlock ? static_cast<uint32_t>(e->remaining) : kParseBlock;
        FindBlockMatches(e, e->cur, block, s.chainLimit, e->matches, e->matchCount);
        PriceTree(e->coder, &now);
        ParseBlock(e, e->buffer + e->cur, e->matches, e->matchCount, block, now);
        CodeParsedBlock(e, e->buffer + e->cur, block, progress, total);
    }
}

// ---- The best level's match search on several threads ----
//
// The matches of a position depend on nothing but the input: the 4096
// positions before it and the block it lies in. So the search of a batch of
// blocks can be split into segments, each searched by a finder of its own
// that starts from empty hash chains and first inserts the 4096 positions
// before its segment; every candidate within reach is then on its chain in
// the same order as in the encoder's own search, and the match lists come
// out the same. The parse and the coding stay on the calling thread, block
// after block, as they depend on the adaptive tree.

constexpr uint32_t kBatchSize = 128 * kParseBlock;  // 256 KiB of input
constexpr uint32_t kBatchHistory = kRingSize;       // what a match reaches back
constexpr uint32_t kMaxSegments = 64;

struct SegmentFinder {
    const uint8_t* buffer;
    uint32_t hashed;
    int32_t head[kHashSize];
    int32_t chain[kRingSize];
    // The batch's data has room for the hash's 4-byte reads past its end.
    static constexpr uint32_t kInsertLimit = kBatchHistory + kBatchSize;
};

// Input positions are batch indexes: index kBatchHistory is the batch's
// first byte; the 4096 bytes before it are the input before the batch (or
// the leading spaces, and before them nothing, for the first batch).
struct Batch {
    uint8_t data[kBatchHistory + kBatchSize + 8];
    uint32_t length;      // input bytes in this batch
    uint32_t firstIndex;  // lowest index that holds a byte of the stream
    uint32_t segmentBlocks;
    BlockMatch matches[kBatchSize][kMatchesPerPosition];
    uint8_t matchCount[kBatchSize];
    SegmentFinder* finders;  // one per segment, `width` of them
};

void SearchSegment(void* context, uint32_t segment) {
    Batch* b = static_cast<Batch*>(context);
    SegmentFinder* f = &b->finders[segment];
    uint32_t start = segment * b->segmentBlocks * kParseBlock;
    uint32_t end = start + b->segmentBlocks * kParseBlock;
    if (end > b->length) end = b->length;
    f->buffer = b->data;
    for (uint32_t i = 0; i < kHashSize; ++i) f->head[i] = kNone;
    // Index `start` is 4096 positions before the segment's first byte.
    f->hashed = start > b->firstIndex ? start : b->firstIndex;
    for (uint32_t at = start; at < end; at += kParseBlock) {
        uint32_t block = end - at < kParseBlock ? end - at : kParseBlock;
        FindBlockMatches(f, kBatchHistory + at, block, kBestSettings.chainLimit, b->matches + at,
                         b->matchCount + at);
    }
}

// Reads up to `want` bytes into `to`; fewer only when the source ends.
uint32_t ReadFully(const ByteSource& source, uint8_t* to, uint32_t want) {
    uint32_t got = 0;
    while (got < want) {
        uint32_t n = source.read(source.context, to + got, want - got);
        if (n == 0) break;
        got += n > want - got ? want - got : n;
    }
    return got;
}

bool EncodeBestOnJobs(Encoder* e, const ByteSource& source, const ProgressCallback& progress, uint32_t total,
                      const LzhufJobRunner& runner) {
    uint32_t width = runner.width < kMaxSegments ? runner.width : kMaxSegments;
    Batch* b = static_cast<Batch*>(std::malloc(sizeof(Batch)));
    SegmentFinder* finders = static_cast<SegmentFinder*>(std::malloc(width * sizeof(SegmentFinder)));
    if (b == nullptr || finders == nullptr) {
        std::free(b);
        std::free(finders);
        return false;
    }
    b->finders = finders;
    b->firstIndex = kBatchHistory - kInitialFill;
    std::memset(b->data + b->firstIndex, ' ', kInitialFill);
    Prices now;
    while (e->remaining > 0 && !e->coder.writeFailed) {
        uint32_t want = e->remaining < kBatchSize ? static_cast<uint32_t>(e->remaining) : kBatchSize;
        uint32_t got = ReadFully(source, b->data + kBatchHistory, want);
        if (got < want) {
            e->inputShort = true;
            e->remaining = got;
        }
        if (got == 0) break;
        std::memset(b->data + kBatchHistory + got, 0, 8);
        b->length = got;
        uint32_t blocks = (got + kParseBlock - 1) / kParseBlock;
        uint32_t segments = blocks < width ? blocks : width;
        b->segmentBlocks = (blocks + segments - 1) / segments;
        segments = (blocks + b->segmentBlocks - 1) / b->segmentBlocks;
        runner.run(runner.context, segments, SearchSegment, b);

        for (uint32_t at = 0; at < got && !e->coder.writeFailed; at += kParseBlock) {
            uint32_t block = got - at < kParseBlock ? got - at : kParseBlock;
            const uint8_t* data = b->data + kBatchHistory + at;
            PriceTree(e->coder, &now);
            ParseBlock(e, data, b->matches + at, b->matchCount + at, block, now);
            CodeParsedBlock(e, data, block, progress, total);
        }
        // The last 4096 positions become the next batch's history.
        std::memmove(b->data, b->data + got, kBatchHistory);
        b->firstIndex = b->firstIndex > got ? b->firstIndex - got : 0;
    }
    std::free(finders);
    std::free(b);
    return true;
}

}  // namespace

LzhufEncodeResult EncodeLzhufStreamOnJobs(ByteSource source, uint32_t inputLength, ByteSink sink,
                                          ProgressCallback progress, LzhufLevel level,
                                          LzhufJobRunner runner) {
    Encoder* e = static_cast<Encoder*>(std::calloc(1, sizeof(Encoder)));
    if (e == nullptr) return LzhufEncodeNoMemory;

    StartLzhufCoder(&e->coder, inputLength, sink);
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
    e->nextReportAt = 1;

    bool memory = true;
    if (level == LzhufLevelBest && runner.run != nullptr && runner.width > 1) {
        memory = EncodeBestOnJobs(e, source, progress, inputLength, runner);
    } else if (level == LzhufLevelBest) {
        EncodeBest(e, source, progress, inputLength);
    } else {
        EncodeFast(e, source, progress, inputLength);
    }
    bool written = FinishLzhufCoder(&e->coder);

    LzhufEncodeResult result = !memory         ? LzhufEncodeNoMemory
                               : !written      ? LzhufEncodeWriteFailed
                               : e->inputShort ? LzhufEncodeInputShort
                                               : LzhufEncodeOk;
    std::free(e);
    return result;
}

LzhufEncodeResult EncodeLzhufStream(ByteSource source, uint32_t inputLength, ByteSink sink,
                                    ProgressCallback progress, LzhufLevel level) {
    return EncodeLzhufStreamOnJobs(source, inputLength, sink, progress, level,
                                   LzhufJobRunner{nullptr, nullptr, 1});
}
