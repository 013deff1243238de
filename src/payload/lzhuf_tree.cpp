// The adaptive Huffman tree of LZHUF: initial shape, update and rebuild.
#include <cstring>

#include "payload/lzhuf.h"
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
    tree->weight[kNodeCount] = 0xFFFF;
    tree->parent[kRoot] = 0;
}

void UpdateLzhufTree(LzhufTree* tree, int symbol) { LzhufTreeUpdate(tree, symbol); }

// Halves every leaf weight (rounding up, so none drops to 0) and builds the
// internal nodes afresh in weight order, each new node after every node of
// equal weight. Runs about once per 32,000 symbols, so plain loops do.
void RebuildLzhufTree(LzhufTree* tree) {
    uint16_t* weight = tree->weight;
    uint16_t* child = tree->child;
    uint16_t* parent = tree->parent;

    int j = 0;
    for (int i = 0; i < kNodeCount; ++i) {
        if (child[i] >= kNodeCount) {
            weight[j] = static_cast<uint16_t>((weight[i] + 1) / 2);
            child[j] = child[i];
            ++j;
        }
    }
    for (int i = 0, n = kSymbolCount; n < kNodeCount; i += 2, ++n) {
        unsigned f = weight[i] + weight[i + 1];
        int k = n - 1;
        while (weight[k] > f) --k;
        ++k;
        std::memmove(&weight[k + 1], &weight[k], sizeof(weight[0]) * (n - k));
        std::memmove(&child[k + 1], &child[k], sizeof(child[0]) * (n - k));
        weight[k] = static_cast<uint16_t>(f);
        child[k] = static_cast<uint16_t>(i);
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
