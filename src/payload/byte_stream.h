// The seams through which the codec meets the outside world.
//
// A source hands out input in blocks, a sink takes output in blocks and a
// progress target (common/progress.h) takes percentages. The codec never
// touches a file or a window itself; the archive reader, the packing tool and
// the tests bind these to files, memory or progress windows.
#pragma once
#include <cstdint>

#include "common/progress.h"

struct ByteSource {
    // Copies up to `capacity` of the next input bytes into `buffer` and
    // returns how many it copied. 0 means the input is exhausted (or can no
    // longer be read); the source is not asked again after that.
    uint32_t (*read)(void* context, uint8_t* buffer, uint32_t capacity);
    void* context;
};

struct ByteSink {
    // Takes `length` output bytes in order. Returns false when they could not
    // all be stored (a full disk, a closed handle).
    bool (*write)(void* context, const uint8_t* data, uint32_t length);
    void* context;
};
