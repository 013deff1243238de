// The adaptive Huffman tree of LZHUF: initial shape and rebuild (the update
// is inline, in lzhuf_tree.h).
#include <cstring>

#include "payload/lzhuf_tree.h"

using namespace lzhuf;

void InitLzhufTree(LzhufTree* tree) {
    for (int s = 0; s < kSymbolCount; ++s) {
        tree->weight[s] = 1;
        tree->child[s] = static_cast<uint16_t>(kNodeCount + s);
        tree->parent[kNodeCount + s] = static_cast<uint16_t>(s);
    }
    for (int i = 0, j = kSymbolCount; j < kNodeCount; i += 2, ++j) {
        tree->weight[j] = static_cast<uint16_t>(tree->weight[i] + tree->weight[i + 1]);
        tree->child[j] = static_cast<uint16_t>(i);
        tree->parent[i] = tree->parent[i + 1] = static_cast<uint16_t>(j);
    }
    for (int i = kNodeCount; i < kNodeCount + 4; ++i) tree->weight[i] = 0xFFFF;
    tree->parent[kRoot] = 0;
}

// Halves every leaf weight (rounding up, so none drops to 0) and builds the
// internal nodes afresh in weight order, each new node after every node of
// equal weight. Runs about once per 32,000 symbols.
//
// The rule reads as insertion into a sorted array, but it is a merge: the
// halved leaves keep their order, the new nodes come in non-decreasing
// weight, and a new node goes after every node that weighs no more than it.
// New node s joins nodes 2s and 2s+1, which are final once the merged
// sequence has reached them (every node up to there weighs no more than s,
// and neither does any later new node, which is heavier still).
void RebuildLzhufTree(LzhufTree* tree) {
    uint16_t* weight = tree->weight;
    uint16_t* child = tree->child;
    uint16_t* parent = tree->parent;

    uint16_t leafWeight[kSymbolCount];
    uint16_t leafChild[kSymbolCount];
    int leaves = 0;
    for (int i = 0; i < kNodeCount; ++i) {
        if (child[i] >= kNodeCount) {
            leafWeight[leaves] = static_cast<uint16_t>((weight[i] + 1) / 2);
            leafChild[leaves] = child[i];
            ++leaves;
        }
    }
    constexpr int kInternal = kNodeCount - kSymbolCount;
    unsigned internalWeight[kInternal];
    int nextLeaf = 0;
    int created = 0;  // new nodes whose weight is known
    int placed = 0;   // new nodes already in the sequence
    for (int at = 0; at < kNodeCount; ++at) {
        while (created < kInternal && 2 * created + 2 <= at) {
            internalWeight[created] = weight[2 * created] + weight[2 * created + 1];
            ++created;
        }
        if (nextLeaf < kSymbolCount &&
            (placed == created || leafWeight[nextLeaf] <= internalWeight[placed])) {
            weight[at] = leafWeight[nextLeaf];
            child[at] = leafChild[nextLeaf];
            ++nextLeaf;
        } else {
            weight[at] = static_cast<uint16_t>(internalWeight[placed]);
            child[at] = static_cast<uint16_t>(2 * placed);
            ++placed;
        }
    }
    for (int i = 0; i < kNodeCount; ++i) {
        int n = child[i];
        if (n >= kNodeCount) {
            parent[n] = static_cast<uint16_t>(i);
        } else {
            parent[n] = parent[n + 1] = static_cast<uint16_t>(i);
        }
    }
}
