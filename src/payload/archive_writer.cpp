// The payload archive writer: data blocks in the order they are added, then
// the records in the same order, then the count. Entries are streamed from
// their sources in chunks; nothing holds a whole entry in memory.
#include <cstring>

#include "common/byte_order.h"
#include "payload/archive.h"
#include "payload/crc32.h"
#include "payload/lzhuf.h"

namespace {

constexpr uint32_t kChunk = 64 * 1024;

// Room left for blocks, once the directory (with one more record) is counted.
uint64_t RoomForBlock(const ArchiveWriter* writer) {
    // Widened to 64 bits before multiplying, so a large record count cannot wrap the product. The
    // extra record is the one the entry being added will need.
    uint64_t fixed = archive::kCountSize + uint64_t(archive::kRecordSize) * (writer->count + 1);
    uint64_t used = fixed + writer->blockBytes;
    // Tested before subtracting because the difference is unsigned: past the limit it would wrap
    // to a huge room instead of 0.
    return used >= archive::kMaxArchiveSize ? 0 : archive::kMaxArchiveSize - used;
}

// Runs before any byte is written, so a refused name or a full record table leaves the output
// untouched. With `plain` false, the name need only be non-null and short enough.
ArchiveWriteStatus CheckAdd(const ArchiveWriter* writer, const char* name, bool plain) {
    if (plain ? !IsPlainEntryName(name) : (name == nullptr || strlen(name) > archive::kMaxNameLength))
        return ArchiveWriteBadName;
    if (writer->count >= writer->capacity) return ArchiveWriteTooMany;
    return ArchiveWriteOk;
}

// Called only once a block is wholly written. It relies on CheckAdd having found a free slot, as
// it does not test `capacity` itself.
void Record(ArchiveWriter* writer, const char* name, uint64_t size, uint32_t crc) {
    ArchiveEntry& entry = writer->records[writer->count++];
    memset(&entry, 0, sizeof entry);
    entry.dataSize = uint32_t(size);
    strncpy(entry.entryName, name, archive::kNameFieldSize);
    entry.nameTerminated = true;
    entry.blockCrc = crc;
    writer->blockBytes += size;
}

}  // namespace

// Returns only a bool, so `tooLarge` and `failed` tell the caller afterwards which refusal it was.
bool BlockWriteSinkWrite(void* context, const uint8_t* data, uint32_t length) {
    auto* sink = static_cast<BlockWriteSink*>(context);
    // `written` never exceeds `limit`, so the subtraction cannot wrap. With limit 100 and 90
    // written, 10 bytes pass and 11 are refused whole.
    if (length > sink->limit - sink->written) {
        sink->tooLarge = true;
        return false;
    }
    if (!PayloadFileWrite(sink->out, data, length)) {
        sink->failed = true;
        return false;
    }
    sink->written += length;
    sink->crc = Crc32Update(sink->crc, data, length);
    return true;
}

// Keeps the pointers without copying: `out` and `records` must outlive the writer, and `records`
// must hold `capacity` entries.
void ArchiveWriterBegin(ArchiveWriter* writer, PayloadFile* out, ArchiveEntry* records, uint32_t capacity) {
    writer->out = out;
    writer->records = records;
    writer->capacity = capacity;
    writer->count = 0;
    writer->blockBytes = 0;
}

// The size need not be known beforehand: it is whatever the source delivers, and an empty source
// gives an entry of size 0 and CRC 0. After a failure, part of the block may already be in the
// output, though `count` and `blockBytes` are unchanged.
ArchiveWriteStatus ArchiveAddStored(ArchiveWriter* writer, const char* name, ByteSource source) {
    ArchiveWriteStatus status = CheckAdd(writer, name, true);
    if (status != ArchiveWriteOk) return status;
    BlockWriteSink sink{writer->out, 0, RoomForBlock(writer), false, false, 0};
    // Static to keep 64 KB off the stack, so calls must not overlap.
    static uint8_t chunk[kChunk];
    for (;;) {
        uint32_t got = source.read(source.context, chunk, kChunk);
        if (got == 0) break;
        if (!BlockWriteSinkWrite(&sink, chunk, got))
            return sink.tooLarge ? ArchiveWriteTooLarge : ArchiveWriteFailed;
    }
    Record(writer, name, sink.written, sink.crc);
    return ArchiveWriteOk;
}

ArchiveWriteStatus ArchiveAddCompressed(ArchiveWriter* writer, const char* name, ByteSource source,
                                        uint32_t length, LzhufLevel level, ProgressCallback progress) {
    ArchiveWriteStatus status = CheckAdd(writer, name, true);
    if (status != ArchiveWriteOk) return status;
    BlockWriteSink sink{writer->out, 0, RoomForBlock(writer), false, false, 0};
    LzhufEncodeResult result =
        EncodeLzhufStream(source, length, ByteSink{BlockWriteSinkWrite, &sink}, progress, level);
    // Tested before the encoder's result, which cannot tell an exceeded limit from a failed write.
    if (sink.tooLarge) return ArchiveWriteTooLarge;
    if (result == LzhufEncodeInputShort) return ArchiveWriteInputFailed;
    if (result != LzhufEncodeOk || sink.failed) return ArchiveWriteFailed;
    // Size and CRC are those of the compressed stream, not of the input.
    Record(writer, name, sink.written, sink.crc);
    return ArchiveWriteOk;
}

ArchiveWriteStatus ArchiveAddRawBlock(ArchiveWriter* writer, const char* name, const uint8_t* data,
                                      uint32_t size) {
    ArchiveWriteStatus status = CheckAdd(writer, name, false);
    if (status != ArchiveWriteOk) return status;
    if (size > RoomForBlock(writer)) return ArchiveWriteTooLarge;
    if (size != 0 && !PayloadFileWrite(writer->out, data, size)) return ArchiveWriteFailed;
    Record(writer, name, size, Crc32Update(0, data, size));
    return ArchiveWriteOk;
}

uint64_t ArchiveWriterLength(const ArchiveWriter* writer) {
    return writer->blockBytes + uint64_t(archive::kRecordSize) * writer->count + archive::kCountSize;
}

ArchiveWriteStatus ArchiveWriteDirectory(const ArchiveWriter* writer, PayloadFile* out) {
    uint8_t raw[archive::kRecordSize];
    for (uint32_t i = 0; i < writer->count; ++i) {
        ArchiveEncodeRecord(writer->records[i], raw);
        if (!PayloadFileWrite(out, raw, sizeof raw)) return ArchiveWriteFailed;
    }
    // Reuses the record buffer for the count, which follows the last record.
    WriteLe32(raw, writer->count);
    return PayloadFileWrite(out, raw, archive::kCountSize) ? ArchiveWriteOk : ArchiveWriteFailed;
}

// Clearing first leaves zeros after a short name. The CRC is not encoded; it stays in the
// in-memory entry.
void ArchiveEncodeRecord(const ArchiveEntry& entry, uint8_t* raw) {
    memset(raw, 0, archive::kRecordSize);
    WriteLe32(raw, entry.dataSize);
    memcpy(raw + 4, entry.entryName, strnlen(entry.entryName, archive::kMaxNameLength));
}

uint32_t ArchivePaddingFor(uint64_t stubLength, uint64_t archiveLength, uint32_t alignment) {
    // Also keeps an alignment of 0 from reaching the modulo.
    if (alignment <= 1) return 0;
    // Lengths 1000 and 500 with alignment 512 leave 476, so 36 bytes of padding reach 1536.
    uint32_t rest = uint32_t((stubLength + archiveLength) % alignment);
    return rest == 0 ? 0 : alignment - rest;
}

bool PayloadFileCopy(PayloadFile* from, PayloadFile* to, uint64_t length) {
    static uint8_t chunk[kChunk];
    while (length != 0) {
        // A length of 150000 goes as 65536, 65536 and 18928 bytes.
        uint32_t want = length < kChunk ? uint32_t(length) : kChunk;
        // A short read fails the copy; chunks already written stay in `to`.
        if (PayloadFileRead(from, chunk, want) != want) return false;
        if (!PayloadFileWrite(to, chunk, want)) return false;
        length -= want;
    }
    return true;
}
