// The push's chunk loop and progress rule.
#include "device/data_push.h"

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
        if (!writer.write(writer.context, chunk, count)) return PushWriteFailed;
        ReportProgress(progress, PushProgressPercent(chunkCount));
        if (chunkCount < datapush::kChunkCountLimit) ++chunkCount;
        // The empty chunk marks the end of the file and has now been written.
        if (count == 0) return PushOk;
        if (!reader.read(reader.context, chunk, datapush::kChunkSize, &count)) return PushReadFailed;
    }
}
