// The adaptive Huffman tree's per-symbol update, inline so that the decoder's
// and the encoder's symbol loops both get it without a call. The public
// UpdateLzhufTree is this same code.
#pragma once
#include "payload/lzhuf.h"

// Adds one to the weight of node `x` and of each node above it, exchanging
// a node that outgrows the node after it with the last node of its old
// weight, so that the weights stay in non-decreasing order. The decoder and
// the encoder enter here part-way up a symbol's path, once the nodes below
// have had their increments.
inline void LzhufTreeUpdateFrom(LzhufTree* tree, int x) {
    using namespace lzhuf;
    uint16_t* weight = tree->weight;
    uint16_t* child = tree->child;
    uint16_t* parent = tree->parent;
    do {
        unsigned k = ++weight[x];
        if (k > weight[x + 1]) {
            // The run of weight k-1 after x ends before the first node of
            // weight k or more; the 0xFFFF sentinel at 627 bounds the scan.
            int l = x + 1;
            while (k > weight[l + 1]) ++l;
            weight[x] = weight[l];
            weight[l] = static_cast<uint16_t>(k);
            int i = child[x];
            int j = child[l];
            child[l] = static_cast<uint16_t>(i);
            child[x] = static_cast<uint16_t>(j);
            parent[i] = static_cast<uint16_t>(l);
            if (i < kNodeCount) parent[i + 1] = static_cast<uint16_t>(l);
            parent[j] = static_cast<uint16_t>(x);
            if (j < kNodeCount) parent[j + 1] = static_cast<uint16_t>(x);
            x = l;
        }
        x = parent[x];
    } while (x != 0);
}

// The whole update for `symbol`, rebuilding the tree first when the root
// weight has reached the limit.
inline void LzhufTreeUpdate(LzhufTree* tree, int symbol) {
    if (tree->weight[lzhuf::kRoot] == lzhuf::kWeightLimit) RebuildLzhufTree(tree);
    LzhufTreeUpdateFrom(tree, tree->parent[lzhuf::kNodeCount + symbol]);
}
