// A second LZHUF decoder, written for plainness rather than speed: one bit
// at a time straight from the input, the tree kept node by node exactly as
// the rules read (a linear scan for the end of a run, a rebuild by insertion),
// the position tables built from their code lengths. It shares no code with
// the product's decoder: the fast decoder and the fast tree update must give
// exactly its bytes, percentages and trees. The unit tests and the decoding
// fuzz target compare the two.
//
// It reads as the fast decoder does at the end of the input: a step that
// needs a bit past the last input byte is not carried out, and decoding ends
// there.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
namespace reference {

constexpr int kSymbols = 314;
constexpr int kNodes = 627;
constexpr int kRoot = 626;

// The tree as the format describes it: weight[627] is the 0xFFFF sentinel
// that ends the scan; child >= 627 marks a leaf; parent[627 + s] is the leaf
// of symbol s.
struct PlainTree {
    uint16_t weight[kNodes + 1];
    uint16_t child[kNodes];
    uint16_t parent[kNodes + kSymbols];
};

inline void PlainInitTree(PlainTree* t) {
    for (int i = 0; i < kSymbols; ++i) {
        t->weight[i] = 1;
        t->child[i] = uint16_t(kNodes + i);
        t->parent[kNodes + i] = uint16_t(i);
    }
    for (int i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
        t->weight[j] = uint16_t(t->weight[i] + t->weight[i + 1]);
        t->child[j] = uint16_t(i);
        t->parent[i] = t->parent[i + 1] = uint16_t(j);
    }
    t->weight[kNodes] = 0xFFFF;
    t->parent[kRoot] = 0;
}

// Halve the leaves into the front of the arrays, then insert each new node
// after the last node that weighs no more than it, moving the rest up.
inline void PlainRebuildTree(PlainTree* t) {
    int j = 0;
    for (int i = 0; i < kNodes; ++i)
        if (t->child[i] >= kNodes) {
            t->weight[j] = uint16_t((t->weight[i] + 1) / 2);
            t->child[j] = t->child[i];
            ++j;
        }
    for (int i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
        uint16_t f = uint16_t(t->weight[i] + t->weight[i + 1]);
        int k = n - 1;
        while (t->weight[k] > f) --k;
        ++k;
        for (int m = n; m > k; --m) {
            t->weight[m] = t->weight[m - 1];
            t->child[m] = t->child[m - 1];
        }
        t->weight[k] = f;
        t->child[k] = uint16_t(i);
    }
    for (int i = 0; i < kNodes; ++i) {
        int c = t->child[i];
        t->parent[c] = uint16_t(i);
        if (c < kNodes) t->parent[c + 1] = uint16_t(i);
    }
}

// Climb from the symbol's leaf, adding one to each node; a node that now
// outweighs the next one trades places with the last node of its old weight.
inline void PlainUpdateTree(PlainTree* t, int symbol) {
    if (t->weight[kRoot] == 0x8000) PlainRebuildTree(t);
    int x = t->parent[kNodes + symbol];
    do {
        int k = ++t->weight[x];
        if (k > t->weight[x + 1]) {
            int l = x + 1;
            while (k > t->weight[l + 1]) ++l;
            t->weight[x] = t->weight[l];
            t->weight[l] = uint16_t(k);
            int i = t->child[x], j = t->child[l];
            t->child[l] = uint16_t(i);
            t->child[x] = uint16_t(j);
            t->parent[i] = uint16_t(l);
            if (i < kNodes) t->parent[i + 1] = uint16_t(l);
            t->parent[j] = uint16_t(x);
            if (j < kNodes) t->parent[j + 1] = uint16_t(x);
            x = l;
        }
        x = t->parent[x];
    } while (x != 0);
}

struct State {
    PlainTree tree;
    uint8_t high[256];
    uint8_t length[256];
    const uint8_t* in;
    uint64_t bits;  // input bits
    uint64_t pos;   // next bit
    bool past;
};

inline void BuildTables(State* s) {
    // Upper values 0..63 get codes of 3..8 bits, in increasing order.
    static const struct {
        int first, last, bits;
    } groups[] = {{0, 0, 3}, {1, 3, 4}, {4, 11, 5}, {12, 23, 6}, {24, 47, 7}, {48, 63, 8}};
    int at = 0;
    for (const auto& g : groups)
        for (int u = g.first; u <= g.last; ++u)
            for (int k = 0; k < (1 << (8 - g.bits)); ++k, ++at) {
                s->high[at] = uint8_t(u);
                s->length[at] = uint8_t(g.bits);
            }
}

inline int Bit(State* s) {
    if (s->pos >= s->bits) {
        s->past = true;
        ++s->pos;
        return 0;
    }
    uint64_t p = s->pos++;
    return (s->in[p >> 3] >> (7 - (p & 7))) & 1;
}

}  // namespace reference

struct ReferenceDecode {
    std::vector<uint8_t> output;
    std::vector<uint32_t> reports;
    bool exhausted;   // stopped at a step that ran past the input
    int longestCode;  // bits of the longest symbol code decoded
};

// Decodes the stream in `data` (stated length first) with a ring whose
// positions 4036..4095 hold zeros, as a decoder's first stream sees them.
// `size` must be at least 4.
inline ReferenceDecode ReferenceDecodeLzhuf(const uint8_t* data, size_t size) {
    using namespace reference;
    static State s;
    ReferenceDecode out{{}, {}, false, 0};
    const uint32_t stated = ReadLe32(data);
    // No more than the stated length and a final match, nor a match per bit.
    out.output.reserve(size_t(std::min<uint64_t>(uint64_t(stated) + 59, uint64_t(size - 4) * 8 * 60)));
    BuildTables(&s);
    PlainInitTree(&s.tree);
    s.in = data + 4;
    s.bits = uint64_t(size - 4) * 8;
    s.pos = 0;
    s.past = false;
    uint8_t ring[4096];
    memset(ring, ' ', 4036);
    memset(ring + 4036, 0, 60);
    uint32_t writePos = 4036;
    uint64_t produced = 0;
    bool reported = false;
    uint32_t last = 0;
    auto emit = [&](uint8_t b) {
        out.output.push_back(b);
        ring[writePos] = b;
        writePos = (writePos + 1) & 0xFFF;
        ++produced;
        uint32_t percent = uint32_t(produced * 100 / stated);
        if (!reported || percent != last) out.reports.push_back(percent);
        reported = true;
        last = percent;
    };
    while (produced < stated) {
        // The whole step is read first; if it ran past the input, nothing
        // of it is written.
        int n = s.tree.child[kRoot];
        int depth = 0;
        for (; n < kNodes; ++depth) n = s.tree.child[n + Bit(&s)];
        int symbol = n - kNodes;
        PlainUpdateTree(&s.tree, symbol);
        uint32_t position = 0;
        if (symbol >= 256) {
            uint32_t b = 0;
            for (int i = 0; i < 8; ++i) b = b << 1 | uint32_t(Bit(&s));
            const uint32_t upper = s.high[b];
            const int more = s.length[b] - 2;
            for (int i = 0; i < more; ++i) b = b << 1 | uint32_t(Bit(&s));
            position = upper << 6 | (b & 63);
        }
        if (s.past) {
            out.exhausted = true;
            break;
        }
        out.longestCode = std::max(out.longestCode, depth);
        if (symbol < 256) {
            emit(uint8_t(symbol));
        } else {
            uint32_t start = (writePos - position - 1) & 0xFFF;
            for (int k = 0; k < symbol - 253; ++k) emit(ring[(start + k) & 0xFFF]);
        }
    }
    return out;
}

inline ReferenceDecode ReferenceDecodeLzhuf(const std::vector<uint8_t>& stream) {
    return ReferenceDecodeLzhuf(stream.data(), stream.size());
}
