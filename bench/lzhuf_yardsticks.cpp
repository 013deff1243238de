// The greedy and the traditional parse, over the product's coder.
//
// Both see the input as the decoder's ring does: preceded by 4036 spaces,
// so that the first bytes may match them, and never reaching ring positions
// 4036..4095 before the stream has written them.
#include "lzhuf_yardsticks.h"

#include <cstring>
#include <memory>
#include <vector>

#include "payload/lzhuf.h"
#include "payload/lzhuf_coder.h"

using namespace lzhuf;

namespace {

// ---- Greedy ----

constexpr int kHashBits = 15;

inline uint32_t HashAt(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return ((v & 0xFFFFFFu) * 2654435761u) >> (32 - kHashBits);
}

inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, sizeof x);
        std::memcpy(&y, b + n, sizeof y);
        if (x != y) return n + (__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

bool EncodeGreedyYardstick(const uint8_t* data, uint32_t size, ByteSink sink) {
    // The spaces, the input, and room for the hash's and the compare's
    // word-wide reads past the end.
    std::vector<uint8_t> text(kInitialFill + size_t(size) + 8, 0);
    std::memset(text.data(), ' ', kInitialFill);
    if (size > 0) std::memcpy(text.data() + kInitialFill, data, size);
    std::vector<int32_t> head(size_t(1) << kHashBits, -1);
    std::vector<int32_t> chain(text.size(), -1);
    auto coder = std::make_unique<LzhufCoder>();
    StartLzhufCoder(coder.get(), size, sink);

    const int64_t end = int64_t(kInitialFill) + size;
    int64_t hashed = 0;
    for (int64_t cur = kInitialFill; cur < end && !coder->writeFailed;) {
        for (; hashed < cur; ++hashed) {
            uint32_t h = HashAt(&text[size_t(hashed)]);
            chain[size_t(hashed)] = head[h];
            head[h] = static_cast<int32_t>(hashed);
        }
        const uint32_t limit = end - cur < kLongestMatch ? uint32_t(end - cur) : kLongestMatch;
        const uint8_t* here = &text[size_t(cur)];
        uint32_t best = kThreshold;
        uint32_t distance = 0;
        if (limit > uint32_t(kThreshold)) {
            // Nearest first, and only a longer match replaces the one found.
            const int64_t lowest = cur - kRingSize;
            for (int64_t cand = head[HashAt(here)]; cand >= 0 && cand >= lowest; cand = chain[size_t(cand)]) {
                const uint8_t* there = &text[size_t(cand)];
                if (there[best] != here[best]) continue;
                uint32_t length = CommonLength(there, here, limit);
                if (length > best) {
                    best = length;
                    distance = uint32_t(cur - cand);
                    if (best >= limit) break;
                }
            }
        }
        if (best > uint32_t(kThreshold)) {
            PutLzhufMatch(coder.get(), best, distance - 1);
            cur += best;
        } else {
            PutLzhufLiteral(coder.get(), *here);
            cur += 1;
        }
    }
    return FinishLzhufCoder(coder.get());
}

namespace {

// ---- Traditional ----
//
// A binary search tree over the strings that start at the last 4036
// positions of a ring of its own, one tree per first byte. Of equally long
// matches it keeps the nearest that the search meets, which is not always
// the nearest in the window; a string as long as the longest match takes the
// place of the old one in the tree. Node kTreeNone stands for no node;
// kTreeNone+1+b roots byte b's tree.
constexpr uint16_t kTreeNone = kRingSize;

struct TraditionalParse {
    uint8_t ring[kRingSize + kLongestMatch - 1];  // the first 59 bytes repeat at the end
    uint16_t lesser[kRingSize + 1];
    uint16_t greater[kRingSize + 257];
    uint16_t above[kRingSize + 1];
    uint32_t matchLength;
    uint32_t matchDistance;
};

// Inserts the string at ring position r and finds the longest match for it.
void TreeInsert(TraditionalParse* t, uint32_t r) {
    const uint8_t* key = &t->ring[r];
    uint32_t node = kTreeNone + 1u + key[0];
    int order = 1;
    t->lesser[r] = t->greater[r] = kTreeNone;
    t->matchLength = 0;
    for (;;) {
        uint16_t* link = order >= 0 ? &t->greater[node] : &t->lesser[node];
        if (*link == kTreeNone) {
            *link = static_cast<uint16_t>(r);
            t->above[r] = static_cast<uint16_t>(node);
            return;
        }
        node = *link;
        uint32_t i = 1;
        for (; i < uint32_t(kLongestMatch); ++i) {
            order = int(key[i]) - int(t->ring[node + i]);
            if (order != 0) break;
        }
        if (i > uint32_t(kThreshold)) {
            uint32_t distance = (r - node) & kRingMask;
            if (i > t->matchLength) {
                t->matchLength = i;
                t->matchDistance = distance;
                if (i >= uint32_t(kLongestMatch)) break;
            } else if (i == t->matchLength && distance < t->matchDistance) {
                t->matchDistance = distance;
            }
        }
    }
    // The new string equals the old one at `node` in full: it takes its place.
    t->above[r] = t->above[node];
    t->lesser[r] = t->lesser[node];
    t->greater[r] = t->greater[node];
    t->above[t->lesser[node]] = static_cast<uint16_t>(r);
    t->above[t->greater[node]] = static_cast<uint16_t>(r);
    uint32_t up = t->above[node];
    if (t->greater[up] == node)
        t->greater[up] = static_cast<uint16_t>(r);
    else
        t->lesser[up] = static_cast<uint16_t>(r);
    t->above[node] = kTreeNone;
}

void TreeDelete(TraditionalParse* t, uint32_t p) {
    if (t->above[p] == kTreeNone) return;
    uint32_t q;
    if (t->greater[p] == kTreeNone) {
        q = t->lesser[p];
    } else if (t->lesser[p] == kTreeNone) {
        q = t->greater[p];
    } else {
        // Two subtrees: the greatest string below on the lesser side moves up.
        q = t->lesser[p];
        if (t->greater[q] != kTreeNone) {
            do q = t->greater[q];
            while (t->greater[q] != kTreeNone);
            t->greater[t->above[q]] = t->lesser[q];
            t->above[t->lesser[q]] = t->above[q];
            t->lesser[q] = t->lesser[p];
            t->above[t->lesser[p]] = static_cast<uint16_t>(q);
        }
        t->greater[q] = t->greater[p];
        t->above[t->greater[p]] = static_cast<uint16_t>(q);
    }
    t->above[q] = t->above[p];
    uint32_t up = t->above[p];
    if (t->greater[up] == p)
        t->greater[up] = static_cast<uint16_t>(q);
    else
        t->lesser[up] = static_cast<uint16_t>(q);
    t->above[p] = kTreeNone;
}

}  // namespace

bool EncodeTraditionalYardstick(const uint8_t* data, uint32_t size, ByteSink sink) {
    auto coder = std::make_unique<LzhufCoder>();
    StartLzhufCoder(coder.get(), size, sink);
    // Zero apart from the leading spaces, as the original's static ring.
    auto parse = std::make_unique<TraditionalParse>();
    TraditionalParse* t = parse.get();
    for (uint32_t i = 0; i <= uint32_t(kRingSize); ++i) t->above[i] = kTreeNone;
    for (uint32_t i = kRingSize + 1; i <= uint32_t(kRingSize) + 256; ++i) t->greater[i] = kTreeNone;
    std::memset(t->ring, ' ', kInitialFill);
    // The ring holds the next `ahead` bytes to code from position r on;
    // position s is the oldest string still in the tree; `next` is the
    // input byte that is to be coded next.
    uint32_t ahead = size < uint32_t(kLongestMatch) ? size : kLongestMatch;
    if (ahead == 0) return FinishLzhufCoder(coder.get());
    uint32_t next = 0;
    uint32_t r = kInitialFill;
    uint32_t s = 0;
    std::memcpy(t->ring + r, data, ahead);
    for (uint32_t i = 1; i <= uint32_t(kLongestMatch); ++i) TreeInsert(t, r - i);
    TreeInsert(t, r);
    while (ahead > 0 && !coder->writeFailed) {
        uint32_t length = t->matchLength > ahead ? ahead : t->matchLength;
        if (length <= uint32_t(kThreshold)) {
            length = 1;
            PutLzhufLiteral(coder.get(), t->ring[r]);
        } else {
            PutLzhufMatch(coder.get(), length, t->matchDistance - 1);
        }
        for (uint32_t i = 0; i < length; ++i) {
            // The byte that enters the ring is the one kLongestMatch ahead.
            bool more = size - next > uint32_t(kLongestMatch);
            TreeDelete(t, s);
            if (more) {
                uint8_t c = data[next + kLongestMatch];
                t->ring[s] = c;
                if (s < uint32_t(kLongestMatch) - 1) t->ring[s + kRingSize] = c;
            }
            ++next;
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            if (more || --ahead > 0) TreeInsert(t, r);
        }
    }
    return FinishLzhufCoder(coder.get());
}
