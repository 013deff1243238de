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

// Results of the push; they name the cause. Whatever the result, the device
// holds under the data file's name either its earlier copy, unchanged, or
// the whole new one (PushOk, PushOldCopyKept).
enum PushResult {
    PushOk = 0,
    PushOpenFailed = 1,   // the local file or the device's new file could not be opened
    PushReadFailed = 2,   // a local read failed
    PushWriteFailed = 3,  // the device refused a write or took fewer bytes than given
    PushCloseFailed = 4,  // the device could not close the new file
    PushMoveFailed = 5,   // the new file could not be put in place; the earlier copy is back
    PushOldCopyKept = 6,  // the new copy is in place, but the earlier one could not be
                          // removed and stays under its set-aside name
};

// True when the whole new file is on the device under its name.
inline bool PushLeftNewCopy(int result) { return result == PushOk || result == PushOldCopyKept; }

// The names a push uses beside the data file in the same device folder: the
// new copy while it is written, and the earlier copy while the new one is
// moved in. Appended to the data file's whole name.
namespace datapush {
constexpr char16_t kNewSuffix[] = u"~new";
constexpr char16_t kOldSuffix[] = u"~old";
// Room for a device path with either suffix.
constexpr uint32_t kDevicePathCapacity = 400;
}  // namespace datapush

struct PushReader {
    // Reads up to `capacity` bytes into `buffer`, their number in `*count`
    // (0 at the end of the file). False when the read failed.
    bool (*read)(void* context, uint8_t* buffer, uint32_t capacity, uint32_t* count);
    void* context;
};

struct PushWriter {
    // Writes `length` bytes (0 for the end chunk). False when it failed or
    // wrote fewer bytes.
    bool (*write)(void* context, const uint8_t* data, uint32_t length);
    void* context;
};

enum PushFileState { PushFileMissing, PushFilePresent, PushFileUnknown };

// The device's file calls, as RAPI offers them. `file` is whatever `create`
// returned; paths are UTF-16.
struct PushDevice {
    void* context;
    void* (*create)(void* context, const char16_t* path);  // anew, for writing; null on failure
    // False when the call failed; `*written` is what the device took.
    bool (*write)(void* context, void* file, const uint8_t* data, uint32_t length, uint32_t* written);
    bool (*close)(void* context, void* file);
    PushFileState (*state)(void* context, const char16_t* path);
    bool (*move)(void* context, const char16_t* from, const char16_t* to);  // fails when `to` exists
    bool (*remove)(void* context, const char16_t* path);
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

// Copies the local file to `target` on the device so that no failure leaves a
// part of it there: the bytes go to `target` + kNewSuffix, every byte counted
// (a short write fails the push), and only a whole, closed copy is moved in;
// an earlier copy is first set aside as `target` + kOldSuffix and removed
// once the new one is in place, or moved back when it could not be. On every
// failure the new file is removed again. A set-aside copy left by an earlier
// run that was cut off between its moves is put back first.
PushResult PushDataFileSafely(PushReader reader, const PushDevice& device, const char16_t* target,
                              ProgressCallback progress);
