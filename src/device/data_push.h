// The chunk loop of the device push, free of platform calls: it reads the
// local data file through a reader seam and writes the device file through a
// writer seam, 4096 bytes at a time through one buffer, and reports the
// push's own progress rule after every write.
#pragma once
#include <cstdint>

#include "common/progress.h"

namespace datapush {
constexpr uint32_t kChunkSize = 4096;
// The chunk count stops rising here, so the bar stops at 80 percent.
constexpr int32_t kChunkCountLimit = 400;
}  // namespace datapush

// Results of the push. The driver ignores them; they name the cause.
enum PushResult {
    PushOk = 0,
    PushOpenFailed = 1,   // the local file or the device file could not be opened
    PushReadFailed = 2,   // a read failed; the device file keeps what came before
    PushWriteFailed = 3,  // the device refused a write
};

struct PushReader {
    // Reads up to `capacity` bytes into `buffer`, their number in `*count`
    // (0 at the end of the file). False when the read failed.
    bool (*read)(void* context, uint8_t* buffer, uint32_t capacity, uint32_t* count);
    void* context;
};

struct PushWriter {
    // Writes `length` bytes (0 for the end chunk). False when it failed.
    bool (*write)(void* context, const uint8_t* data, uint32_t length);
    void* context;
};

// min(chunkCount, 400) / 5: 0 for the first five chunks, one more for every
// five after, never above 80. `chunkCount` counts the chunks before the one
// just written; a negative count gives 0.
uint32_t PushProgressPercent(int32_t chunkCount);

// Copies everything `reader` yields to `writer`: each chunk read is written
// with the count the read returned, the empty chunk at the end of the file
// included, then one progress report is made. Stops at the first failed read
// or write. Returns PushOk, PushReadFailed or PushWriteFailed.
PushResult PushCopyChunks(PushReader reader, PushWriter writer, ProgressCallback progress);
