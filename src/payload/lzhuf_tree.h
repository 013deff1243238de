// The adaptive Huffman tree's operations: the initial shape and the rebuild
// (lzhuf_tree.cpp), and the per-symbol update, inline so that the decoder's
// and the coder's symbol loops both get it without a call.
#pragma once
#include <cstring>

#include "payload/lzhuf.h"

// Every symbol a leaf of weight 1, in symbol order, joined pairwise.
void InitLzhufTree(LzhufTree* tree);

// Halves the leaf weights and builds the internal nodes afresh; the update
// runs it when the root weight has reached the limit.
void RebuildLzhufTree(LzhufTree* tree);

// The run scan compares as many consecutive weights at a time as fit in a
// machine word: four on a 64-bit machine, two on a 32-bit one.
using LzhufWeightWord = uintptr_t;
constexpr unsigned kWeightsPerWord = sizeof(LzhufWeightWord) / sizeof(uint16_t);

// The index of the first weight in a word of consecutive weights, loaded
// from memory, that differs from the run: `differ` is the word XOR the run
// and is not 0.
inline unsigned FirstDifferingWeight(LzhufWeightWord differ) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof differ == 8) return static_cast<unsigned>(__builtin_clzll(differ)) >> 4;
    return static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(differ))) >> 4;
#else
    if constexpr (sizeof differ == 8) return static_cast<unsigned>(__builtin_ctzll(differ)) >> 4;
    return static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(differ))) >> 4;
#endif
}

// Moves node x, which has just grown to weight k, behind the last node of
// its old weight k-1 (x+1 weighs k-1, or x would not need to move) by
// exchanging the two nodes' subtrees, and returns that node's index.
inline unsigned LzhufExchangeGrownNode(LzhufTree* tree, unsigned x, unsigned k) {
    using namespace lzhuf;
    uint16_t* weight = tree->weight;
    uint16_t* child = tree->child;
    uint16_t* parent = tree->parent;
    // The run of weight k-1 ends before the first node of weight k or more,
    // the 0xFFFF sentinels at the latest. Most runs are short, so a word of
    // weights is compared at a time instead of one branch per node.
    unsigned l = x + 1;
    const LzhufWeightWord run = (~LzhufWeightWord(0) / 0xFFFFu) * (k - 1);
    for (;;) {
        LzhufWeightWord next;
        std::memcpy(&next, &weight[l + 1], sizeof next);
        LzhufWeightWord differ = next ^ run;
        if (differ != 0) {
            l += FirstDifferingWeight(differ);
            break;
        }
        l += kWeightsPerWord;
    }
    weight[x] = weight[l];
    weight[l] = static_cast<uint16_t>(k);
    unsigned i = child[x];
    unsigned j = child[l];
    child[l] = static_cast<uint16_t>(i);
    child[x] = static_cast<uint16_t>(j);
    // A leaf has one parent entry, an internal node's children two; a
    // leaf's entry is simply written twice.
    parent[i] = static_cast<uint16_t>(l);
    parent[i + (i < unsigned(kNodeCount))] = static_cast<uint16_t>(l);
    parent[j] = static_cast<uint16_t>(x);
    parent[j + (j < unsigned(kNodeCount))] = static_cast<uint16_t>(x);
    return l;
}

// Adds one to the weight of node `from` and of each node above it,
// exchanging a node that outgrows the node after it with the last node of
// its old weight, so that the weights stay in non-decreasing order. The
// coder enters here part-way up a symbol's path, once the nodes below have
// had their increments.
inline void UpdateLzhufTreeFrom(LzhufTree* tree, int from) {
    uint16_t* weight = tree->weight;
    const uint16_t* parent = tree->parent;
    unsigned x = static_cast<unsigned>(from);
    do {
        unsigned k = ++weight[x];
        if (k > weight[x + 1]) x = LzhufExchangeGrownNode(tree, x, k);
        x = parent[x];
    } while (x != 0);
}

// The whole update for `symbol`, rebuilding the tree first when the root
// weight has reached the limit.
inline void UpdateLzhufTree(LzhufTree* tree, int symbol) {
    if (tree->weight[lzhuf::kRoot] == lzhuf::kWeightLimit) RebuildLzhufTree(tree);
    UpdateLzhufTreeFrom(tree, tree->parent[lzhuf::kNodeCount + symbol]);
}
