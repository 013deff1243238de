// A second LZHUF decoder, written for plainness rather than speed: one bit
// at a time straight from the input, the tree updated node by node, the
// position tables built from their code lengths. The fast decoder must give
// exactly its bytes and percentages; the fuzz target compares the two.
//
// It reads as the fast decoder does at the end of the input: a step that
// needs a bit past the last input byte is not carried out, and decoding ends
// there.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

struct ReferenceDecode {
    std::vector<uint8_t> output;
    std::vector<uint32_t> reports;
    bool exhausted;  // stopped at a step that ran past the input
};

namespace reference {

constexpr int kSymbols = 314;
constexpr int kNodes = 627;
constexpr int kRoot = 626;

struct State {
    uint16_t weight[kNodes + 1];
    uint16_t child[kNodes];
    uint16_t parent[kNodes + kSymbols];
    uint8_t high[256];
    uint8_t length[256];
    const uint8_t* in;
    uint64_t bits;  // input bits
    uint64_t pos;   // next bit
    bool past;
};

inline void BuildTables(State* s) {
    // Upper values 0..63 get codes of 3..8 bits, in increasing order.
    static const struct { int first, last, bits; } groups[] = {
        {0, 0, 3}, {1, 3, 4}, {4, 11, 5}, {12, 23, 6}, {24, 47, 7}, {48, 63, 8}};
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

inline void Init(State* s) {
    for (int i = 0; i < kSymbols; ++i) {
        s->weight[i] = 1;
        s->child[i] = uint16_t(kNodes + i);
        s->parent[kNodes + i] = uint16_t(i);
    }
    for (int i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
        s->weight[j] = uint16_t(s->weight[i] + s->weight[i + 1]);
        s->child[j] = uint16_t(i);
        s->parent[i] = s->parent[i + 1] = uint16_t(j);
    }
    s->weight[kNodes] = 0xFFFF;
    s->parent[kRoot] = 0;
}

inline void Rebuild(State* s) {
    int j = 0;
    for (int i = 0; i < kNodes; ++i)
        if (s->child[i] >= kNodes) {
            s->weight[j] = uint16_t((s->weight[i] + 1) / 2);
            s->child[j] = s->child[i];
            ++j;
        }
    for (int i = 0, j2 = kSymbols; j2 < kNodes; i += 2, ++j2) {
        uint16_t f = uint16_t(s->weight[i] + s->weight[i + 1]);
        int k = j2 - 1;
        while (s->weight[k] > f) --k;
        ++k;
        for (int m = j2; m > k; --m) {
            s->weight[m] = s->weight[m - 1];
            s->child[m] = s->child[m - 1];
        }
        s->weight[k] = f;
        s->child[k] = uint16_t(i);
    }
    for (int i = 0; i < kNodes; ++i) {
        int n = s->child[i];
        s->parent[n] = uint16_t(i);
        if (n < kNodes) s->parent[n + 1] = uint16_t(i);
    }
}

inline void Update(State* s, int symbol) {
    if (s->weight[kRoot] == 0x8000) Rebuild(s);
    int x = s->parent[kNodes + symbol];
    do {
        int k = ++s->weight[x];
        if (k > s->weight[x + 1]) {
            int l = x + 1;
            while (k > s->weight[l + 1]) ++l;
            s->weight[x] = s->weight[l];
            s->weight[l] = uint16_t(k);
            int i = s->child[x], j = s->child[l];
            s->child[l] = uint16_t(i);
            s->child[x] = uint16_t(j);
            s->parent[i] = uint16_t(l);
            if (i < kNodes) s->parent[i + 1] = uint16_t(l);
            s->parent[j] = uint16_t(x);
            if (j < kNodes) s->parent[j + 1] = uint16_t(x);
            x = l;
        }
        x = s->parent[x];
    } while (x != 0);
}

}  // namespace reference

// Decodes the stream in `data` (stated length first) with a ring whose
// positions 4036..4095 hold zeros, as a decoder's first stream sees them.
// `size` must be at least 4.
inline ReferenceDecode ReferenceDecodeLzhuf(const uint8_t* data, size_t size) {
    using namespace reference;
    static State s;
    ReferenceDecode out{{}, {}, false};
    const uint32_t stated = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                            uint32_t(data[3]) << 24;
    // No more than the stated length and a final match, nor a match per bit.
    out.output.reserve(size_t(std::min<uint64_t>(uint64_t(stated) + 59, uint64_t(size - 4) * 8 * 60)));
    BuildTables(&s);
    Init(&s);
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
        int n = s.child[kRoot];
        while (n < kNodes) n = s.child[n + Bit(&s)];
        int symbol = n - kNodes;
        Update(&s, symbol);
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
        if (symbol < 256) {
            emit(uint8_t(symbol));
        } else {
            uint32_t start = (writePos - position - 1) & 0xFFF;
            for (int k = 0; k < symbol - 253; ++k) emit(ring[(start + k) & 0xFFF]);
        }
    }
    return out;
}
