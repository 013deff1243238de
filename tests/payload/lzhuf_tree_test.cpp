// The adaptive tree: its invariants, the moment of the first rebuild, and
// the update against a plain transcription of the rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "payload/lzhuf.h"
#include "payload/lzhuf_tree.h"

namespace {

using namespace lzhuf;

::testing::AssertionResult TreeIsSound(const LzhufTree& t) {
    if (t.weight[kNodeCount] != 0xFFFF) return ::testing::AssertionFailure() << "sentinel";
    if (t.parent[kRoot] != 0) return ::testing::AssertionFailure() << "root parent";
    int leaves = 0;
    for (int i = 0; i < kNodeCount; ++i) {
        if (i > 0 && t.weight[i] < t.weight[i - 1])
            return ::testing::AssertionFailure() << "weights fall at " << i;
        int c = t.child[i];
        if (c >= kNodeCount) {
            ++leaves;
            if (t.parent[c] != i) return ::testing::AssertionFailure() << "leaf link of " << i;
        } else {
            if (c % 2 != 0) return ::testing::AssertionFailure() << "odd first child at " << i;
            if (c + 1 >= i) return ::testing::AssertionFailure() << "child above parent at " << i;
            if (t.parent[c] != i || t.parent[c + 1] != i)
                return ::testing::AssertionFailure() << "child links of " << i;
            if (t.weight[i] != t.weight[c] + t.weight[c + 1])
                return ::testing::AssertionFailure() << "weight sum at " << i;
        }
    }
    if (leaves != kSymbolCount) return ::testing::AssertionFailure() << leaves << " leaves";
    if (t.child[0] < kNodeCount) return ::testing::AssertionFailure() << "node 0 not a leaf";
    return ::testing::AssertionSuccess();
}

// The rebuild exactly as the rule reads: halve the leaves into the front of
// the arrays, then insert each new node after the last node that weighs no
// more than it, moving the rest up.
void PlainRebuild(LzhufTree* t) {
    int j = 0;
    for (int i = 0; i < kNodeCount; ++i) {
        if (t->child[i] >= kNodeCount) {
            t->weight[j] = static_cast<uint16_t>((t->weight[i] + 1) / 2);
            t->child[j] = t->child[i];
            ++j;
        }
    }
    for (int i = 0, n = kSymbolCount; n < kNodeCount; i += 2, ++n) {
        unsigned f = t->weight[i] + t->weight[i + 1];
        int k = n;
        while (t->weight[k - 1] > f) {
            t->weight[k] = t->weight[k - 1];
            t->child[k] = t->child[k - 1];
            --k;
        }
        t->weight[k] = static_cast<uint16_t>(f);
        t->child[k] = static_cast<uint16_t>(i);
    }
    for (int i = 0; i < kNodeCount; ++i) {
        int c = t->child[i];
        t->parent[c] = static_cast<uint16_t>(i);
        if (c < kNodeCount) t->parent[c + 1] = static_cast<uint16_t>(i);
    }
}

// The update exactly as the rule reads: linear scan for the last node of the
// run, exchange, climb.
void PlainUpdate(LzhufTree* t, int s) {
    if (t->weight[kRoot] == kWeightLimit) PlainRebuild(t);
    int x = t->parent[kNodeCount + s];
    while (true) {
        unsigned k = ++t->weight[x];
        if (k > t->weight[x + 1]) {
            int l = x + 1;
            while (t->weight[l + 1] < k) ++l;
            t->weight[x] = t->weight[l];
            t->weight[l] = static_cast<uint16_t>(k);
            int i = t->child[x], j = t->child[l];
            t->child[l] = static_cast<uint16_t>(i);
            t->child[x] = static_cast<uint16_t>(j);
            t->parent[i] = static_cast<uint16_t>(l);
            if (i < kNodeCount) t->parent[i + 1] = static_cast<uint16_t>(l);
            t->parent[j] = static_cast<uint16_t>(x);
            if (j < kNodeCount) t->parent[j + 1] = static_cast<uint16_t>(x);
            x = l;
        }
        x = t->parent[x];
        if (x == 0) break;
    }
}

int SkewedSymbol(std::mt19937& rng, int phase) {
    // Shifting favourites, long runs of one symbol, and the rare rest.
    uint32_t r = rng();
    if (phase % 3 == 0 && r % 4 != 0) return 'e';
    if (r % 8 < 5) return static_cast<int>((r >> 8) % 12 + 97 + phase % 7);
    return static_cast<int>((r >> 8) % kSymbolCount);
}

TEST(LzhufTree, InitialShape) {
    LzhufTree t;
    InitLzhufTree(&t);
    EXPECT_TRUE(TreeIsSound(t));
    EXPECT_EQ(t.weight[kRoot], kSymbolCount);
    for (int s = 0; s < kSymbolCount; ++s) EXPECT_EQ(t.parent[kNodeCount + s], s);
}

TEST(LzhufTree, UpdateMatchesThePlainRuleAndKeepsInvariants) {
    const uint32_t kSeed = 20240611;
    std::printf("seed %u\n", kSeed);
    std::mt19937 rng(kSeed);
    LzhufTree fast, plain;
    InitLzhufTree(&fast);
    InitLzhufTree(&plain);
    int rebuilds = 0;
    for (int n = 0; n < 400000; ++n) {
        int s = SkewedSymbol(rng, n / 5000);
        bool rebuild = fast.weight[kRoot] == kWeightLimit;
        UpdateLzhufTree(&fast, s);
        PlainUpdate(&plain, s);
        if (rebuild) ++rebuilds;
        if (rebuild || n % 4999 == 0) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(TreeIsSound(fast));
            ASSERT_EQ(0, std::memcmp(&fast, &plain, sizeof fast));
        }
    }
    EXPECT_EQ(0, std::memcmp(&fast, &plain, sizeof fast));
    EXPECT_GE(rebuilds, 10);
}

// The root gains one per symbol from 314, so it reaches 0x8000 with the
// 32,454th update; the 32,455th halves the leaves before counting itself.
TEST(LzhufTree, FirstRebuildComesWithThe32455thSymbol) {
    LzhufTree t;
    InitLzhufTree(&t);
    std::mt19937 rng(5);
    for (int n = 1; n <= 32454; ++n) UpdateLzhufTree(&t, SkewedSymbol(rng, n / 3000));
    ASSERT_EQ(t.weight[kRoot], 0x8000);
    uint32_t halvedSum = 0;
    for (int i = 0; i < kNodeCount; ++i) {
        if (t.child[i] >= kNodeCount) halvedSum += (t.weight[i] + 1u) / 2u;
    }
    EXPECT_LT(halvedSum, 0x8000u / 2 + kSymbolCount);
    UpdateLzhufTree(&t, 'e');
    EXPECT_EQ(t.weight[kRoot], halvedSum + 1);
    EXPECT_TRUE(TreeIsSound(t));
}

}  // namespace
