// The push's chunk loop and progress rule.
#include "device/data_push.h"

// Carries a file to the device in two layers: an inner loop passes chunks from a reader to a
// writer and reports progress, and an outer routine wraps that loop in the device's file calls.
// The outer one settles leftovers, writes under a side name, closes, then swaps by moves; that
// order keeps the copy in place untouched until the new one is whole. All state lives on the stack
// or behind the contexts passed in.
uint32_t PushProgressPercent(int32_t chunkCount) {
    if (chunkCount < 0) return 0;
    int32_t n = chunkCount < datapush::kChunkCountLimit ? chunkCount : datapush::kChunkCountLimit;
    return static_cast<uint32_t>(n / 5);
}

PushResult PushCopyChunks(PushReader reader, PushWriter writer, ProgressCallback progress) {
    uint8_t chunk[datapush::kChunkSize];
    int32_t chunkCount = 0;
    uint32_t count = 0;
    if (!reader.read(reader.context, chunk, datapush::kChunkSize, &count)) return PushReadFailed;
    for (;;) {
        // A reader that claims more than it was given room for is not trusted.
        if (count > datapush::kChunkSize) return PushReadFailed;
        // Writing comes before the end test, so even an empty file makes one write of 0 bytes and
        // one report.
        if (!writer.write(writer.context, chunk, count)) return PushWriteFailed;
        // With full reads, 10,000 bytes go out as 4096, 4096, 1808 and 0, with counts 0 to 3, so
        // each report is 0 percent.
        ReportProgress(progress, PushProgressPercent(chunkCount));
        // Stopping at the limit keeps the counter from overflowing and changes no percentage,
        // which is capped at the same value.
        if (chunkCount < datapush::kChunkCountLimit) ++chunkCount;
        // The empty chunk marks the end of the file and has now been written.
        if (count == 0) return PushOk;
        if (!reader.read(reader.context, chunk, datapush::kChunkSize, &count)) return PushReadFailed;
    }
}

namespace {

// One unit stays reserved for the terminator: of 400, 399 hold text, so a four-unit suffix leaves
// 395 for the path. After false, `out` is unterminated and must not be used.
bool JoinSuffix(char16_t* out, const char16_t* path, const char16_t* suffix) {
    uint32_t at = 0;
    for (const char16_t* p = path; *p; ++p) {
        if (at + 1 >= datapush::kDevicePathCapacity) return false;
        out[at++] = *p;
    }
    for (const char16_t* p = suffix; *p; ++p) {
        if (at + 1 >= datapush::kDevicePathCapacity) return false;
        out[at++] = *p;
    }
    out[at] = 0;
    return true;
}

struct CountedWrite {
    const PushDevice* device;
    void* file;
};

bool WriteCounted(void* context, const uint8_t* data, uint32_t length) {
    auto* w = static_cast<CountedWrite*>(context);
    uint32_t written = 0;
    // The chunk loop sees only this bool, so a short count has to become a failure here. The end
    // chunk passes as 0 == 0.
    return w->device->write(w->device->context, w->file, data, length, &written) && written == length;
}

}  // namespace

PushResult PushDataFileSafely(PushReader reader, const PushDevice& device, const char16_t* target,
                              ProgressCallback progress) {
    char16_t newPath[datapush::kDevicePathCapacity];
    char16_t oldPath[datapush::kDevicePathCapacity];
    // Both names are built before the first device call, so a path that is too long fails with
    // nothing changed there.
    if (!JoinSuffix(newPath, target, datapush::kNewSuffix) ||
        !JoinSuffix(oldPath, target, datapush::kOldSuffix))
        return PushOpenFailed;
    void* c = device.context;

    // What an earlier run left: its set-aside copy with nothing in place is
    // the device's copy; beside a copy in place it is stale.
    PushFileState now = device.state(c, target);
    if (now == PushFileUnknown) return PushOpenFailed;
    if (device.state(c, oldPath) == PushFilePresent) {
        if (now == PushFileMissing)
            device.move(c, oldPath, target);
        else
            device.remove(c, oldPath);
    }

    void* file = device.create(c, newPath);
    if (file == nullptr) return PushOpenFailed;
    CountedWrite counted{&device, file};
    PushResult result = PushCopyChunks(reader, PushWriter{WriteCounted, &counted}, progress);
    // The file is closed after a failed copy too, before it is removed; the copy's own error then
    // outranks a failed close.
    if (!device.close(c, file) && result == PushOk) result = PushCloseFailed;
    if (result != PushOk) {
        device.remove(c, newPath);
        return result;
    }

    // Asked again because the recovery above may have put a copy back under this name.
    now = device.state(c, target);
    const bool hadCopy = now == PushFilePresent;
    if (now == PushFileUnknown || (hadCopy && !device.move(c, target, oldPath))) {
        device.remove(c, newPath);
        return PushMoveFailed;
    }
    if (!device.move(c, newPath, target)) {
        if (hadCopy) device.move(c, oldPath, target);
        device.remove(c, newPath);
        return PushMoveFailed;
    }
    if (hadCopy && !device.remove(c, oldPath)) return PushOldCopyKept;
    return PushOk;
}
