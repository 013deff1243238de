// The adaptive tree: its invariants, the moment of the first rebuild, and
// the update against the plain decoder's transcription of the rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "lzhuf_reference.h"
#include "payload/lzhuf.h"
#include "payload/lzhuf_tree.h"

namespace {

using namespace lzhuf;

::testing::AssertionResult TreeIsSound(const LzhufTree& t) {
    // The sentinel slot just past the root must outweigh every node; the root itself stops at
    // 0x8000.
    if (t.weight[kNodeCount] != 0xFFFF) return ::testing::AssertionFailure() << "sentinel";
    if (t.parent[kRoot] != 0) return ::testing::AssertionFailure() << "root parent";
    int leaves = 0;
    for (int i = 0; i < kNodeCount; ++i) {
        if (i > 0 && t.weight[i] < t.weight[i - 1])
            return ::testing::AssertionFailure() << "weights fall at " << i;
        // A child value of kNodeCount or more marks a leaf and stands for symbol child -
        // kNodeCount. The parent array takes the same index, so parent[c] must lead back to this
        // node.
        int c = t.child[i];
        if (c >= kNodeCount) {
            ++leaves;
            if (t.parent[c] != i) return ::testing::AssertionFailure() << "leaf link of " << i;
        } else {
            // Siblings sit side by side as c and c + 1 with c even, so one index names both. Both
            // must lie below their parent, which rules out cycles.
            if (c % 2 != 0) return ::testing::AssertionFailure() << "odd first child at " << i;
            if (c + 1 >= i) return ::testing::AssertionFailure() << "child above parent at " << i;
            if (t.parent[c] != i || t.parent[c + 1] != i)
                return ::testing::AssertionFailure() << "child links of " << i;
            if (t.weight[i] != t.weight[c] + t.weight[c + 1])
                return ::testing::AssertionFailure() << "weight sum at " << i;
        }
    }
    // Each leaf was checked against its symbol's single parent slot, so no symbol can be counted
    // twice and a full count means none is lost.
    if (leaves != kSymbolCount) return ::testing::AssertionFailure() << leaves << " leaves";
    if (t.child[0] < kNodeCount) return ::testing::AssertionFailure() << "node 0 not a leaf";
    return ::testing::AssertionSuccess();
}

// Node for node, the fast tree and the plain one.
::testing::AssertionResult SameTree(const LzhufTree& fast, const reference::PlainTree& plain) {
    // Runs to kNodeCount inclusive to compare the sentinel too.
    for (int i = 0; i <= kNodeCount; ++i)
        if (fast.weight[i] != plain.weight[i]) return ::testing::AssertionFailure() << "weight " << i;
    for (int i = 0; i < kNodeCount; ++i)
        if (fast.child[i] != plain.child[i]) return ::testing::AssertionFailure() << "child " << i;
    for (int i = 0; i < kNodeCount + kSymbolCount; ++i)
        if (fast.parent[i] != plain.parent[i]) return ::testing::AssertionFailure() << "parent " << i;
    return ::testing::AssertionSuccess();
}

int SkewedSymbol(std::mt19937& rng, int phase) {
    // Shifting favourites, long runs of one symbol, and the rare rest.
    uint32_t r = rng();
    // In every third phase three draws in four are 'e'. The rest have r % 8 equal to 0 or 4 and so
    // fall to the favourites below.
    if (phase % 3 == 0 && r % 4 != 0) return 'e';
    // Twelve neighbouring symbols whose window slides with the phase: phase 8 gives 98 to 109. The
    // shift drops the low bits that chose the branch.
    if (r % 8 < 5) return static_cast<int>((r >> 8) % 12 + 97 + phase % 7);
    return static_cast<int>((r >> 8) % kSymbolCount);
}

TEST(LzhufTree, InitialShape) {
    LzhufTree t;
    InitLzhufTree(&t);
    EXPECT_TRUE(TreeIsSound(t));
    reference::PlainTree plain;
    reference::PlainInitTree(&plain);
    EXPECT_TRUE(SameTree(t, plain));
    EXPECT_EQ(t.weight[kRoot], kSymbolCount);
    for (int s = 0; s < kSymbolCount; ++s) EXPECT_EQ(t.parent[kNodeCount + s], s);
}

TEST(LzhufTree, UpdateMatchesThePlainRuleAndKeepsInvariants) {
    const uint32_t kSeed = 20240611;
    std::printf("seed %u\n", kSeed);
    std::mt19937 rng(kSeed);
    LzhufTree fast;
    reference::PlainTree plain;
    InitLzhufTree(&fast);
    reference::PlainInitTree(&plain);
    int rebuilds = 0;
    for (int n = 0; n < 400000; ++n) {
        int s = SkewedSymbol(rng, n / 5000);
        // Read before the update, which halves the weights and so hides that the limit was
        // reached.
        bool rebuild = fast.weight[kRoot] == kWeightLimit;
        UpdateLzhufTree(&fast, s);
        reference::PlainUpdateTree(&plain, s);
        if (rebuild) ++rebuilds;
        // A full comparison walks the whole tree, so it runs only after rebuilds and at intervals.
        if (rebuild || n % 4999 == 0) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(TreeIsSound(fast));
            ASSERT_TRUE(SameTree(fast, plain));
        }
    }
    EXPECT_TRUE(SameTree(fast, plain));
    // After the first, a rebuild comes about every 16,300 updates, so some 23 fit in the run.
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
        // Halving rounds up, so a leaf of weight 1 stays at 1 and never drops to zero.
        if (t.child[i] >= kNodeCount) halvedSum += (t.weight[i] + 1u) / 2u;
    }
    // Rounding adds at most a half per leaf, so the sum stays below 16384 + 314.
    EXPECT_LT(halvedSum, 0x8000u / 2 + kSymbolCount);
    UpdateLzhufTree(&t, 'e');
    EXPECT_EQ(t.weight[kRoot], halvedSum + 1);
    EXPECT_TRUE(TreeIsSound(t));
}

}  // namespace
