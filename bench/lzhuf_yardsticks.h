// Two parses that the encoder's levels are measured against, written over
// the same coder (payload/lzhuf_coder.h) as the encoder, so that the figures
// compare parses and nothing else. Neither is part of the product: they are
// slow, and `cepack` offers neither.
//
// Both read their whole input from memory and write one stream that any
// faithful LZHUF decoder reads. They return false when the sink refused a
// block.
#pragma once
#include <cstdint>

#include "payload/byte_stream.h"

// The longest match over the whole window at every step, the nearest of
// equally long ones; a literal where no match of 3 bytes or more exists.
bool EncodeGreedyYardstick(const uint8_t* data, uint32_t size, ByteSink sink);

// The original program's parse: the longest match by a binary search tree of
// the strings at the last 4036 positions, the nearest of equals on the
// search path, taken whenever it is longer than 2 bytes. The classic ratio.
bool EncodeTraditionalYardstick(const uint8_t* data, uint32_t size, ByteSink sink);
