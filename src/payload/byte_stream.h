// The three small seams through which the codec meets the outside world.
//
// A source hands out input in blocks, a sink takes output in blocks and a
// progress target takes percentages. The codec never touches a file or a
// window itself; the archive reader, the packing tool and the tests bind
// these to files, memory or progress windows.
#pragma once
#include <cstdint>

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

struct ProgressCallback {
    // Takes a percentage of work done. `report` may be null: nobody listens.
    void (*report)(void* context, uint32_t percent);
    void* context;
};

inline void ReportProgress(const ProgressCallback& progress, uint32_t percent) {
    if (progress.report) progress.report(progress.context, percent);
}

// count * 100 / total, rounded down, with a product that cannot overflow.
// A total of 0 yields 0.
inline uint32_t PercentOf(uint64_t count, uint64_t total) {
    return total == 0 ? 0 : static_cast<uint32_t>(count * 100u / total);
}
