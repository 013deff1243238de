// Writing and checking the payload digest (payload_digest.h).
//
// The check reads the directory and the blocks front to back, each through a
// small buffered reader of its own that seeks before every refill, so the
// work is one pass over the payload whatever the number of entries, and no
// more memory than the three buffers.
#include "payload/payload_digest.h"

#include <cstring>

#include "common/byte_order.h"
#include "payload/crc32.h"

namespace {

constexpr uint32_t kBlockBuffer = 65536;
constexpr uint32_t kSmallBuffer = 4096;

// Reads `end - offset` bytes from `offset` on, in the buffer's pieces.
struct SequentialReader {
    PayloadFile* file;
    int64_t offset;  // of the next byte not yet in the buffer
    int64_t end;
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t used;
    uint32_t at;
};

void ReaderStart(SequentialReader* r, PayloadFile* file, int64_t offset, int64_t end, uint8_t* buffer,
                 uint32_t capacity) {
    *r = SequentialReader{file, offset, end, buffer, capacity, 0, 0};
}

// Fills the buffer with the next piece. False at the end or when the file
// gives fewer bytes than it should.
bool ReaderRefill(SequentialReader* r) {
    if (r->offset >= r->end) return false;
    const int64_t left = r->end - r->offset;
    const uint32_t want = left < int64_t(r->capacity) ? uint32_t(left) : r->capacity;
    if (!PayloadFileSeek(r->file, r->offset) || PayloadFileRead(r->file, r->buffer, want) != want)
        return false;
    r->offset += want;
    r->used = want;
    r->at = 0;
    return true;
}

// The next `length` bytes into `out` (length at most the buffer's capacity).
bool ReaderTake(SequentialReader* r, uint8_t* out, uint32_t length) {
    while (length != 0) {
        if (r->at == r->used && !ReaderRefill(r)) return false;
        uint32_t take = r->used - r->at < length ? r->used - r->at : length;
        memcpy(out, r->buffer + r->at, take);
        out += take;
        r->at += take;
        length -= take;
    }
    return true;
}

// CRC-32 of the next `length` bytes.
bool ReaderCrc(SequentialReader* r, uint64_t length, uint32_t* crc) {
    uint32_t c = 0;
    while (length != 0) {
        if (r->at == r->used && !ReaderRefill(r)) return false;
        uint32_t take = r->used - r->at;
        if (take > length) take = uint32_t(length);
        c = Crc32Update(c, r->buffer + r->at, take);
        r->at += take;
        length -= take;
    }
    *crc = c;
    return true;
}

uint8_t g_blockBuffer[kBlockBuffer];
uint8_t g_directoryBuffer[kSmallBuffer];
uint8_t g_digestBuffer[kSmallBuffer];

bool ReadAt(PayloadFile* file, int64_t offset, void* buffer, uint32_t length) {
    return offset >= 0 && PayloadFileSeek(file, offset) && PayloadFileRead(file, buffer, length) == length;
}

DigestCheck Result(DigestStatus status) {
    DigestCheck check;
    memset(&check, 0, sizeof check);
    check.status = status;
    check.recordIndex = -1;
    return check;
}

// Whether the payload carries a digest at all (see the header).
bool DigestPresent(PayloadFile* file, int64_t end, int64_t* count) {
    uint8_t word[4];
    if (!ReadAt(file, end - 4, word, 4)) return false;
    *count = int32_t(ReadLe32(word));
    uint8_t last[archive::kRecordSize];
    if (end >= int64_t(archive::kCountSize + archive::kRecordSize) &&
        ReadAt(file, end - 4 - archive::kRecordSize, last, sizeof last)) {
        char name[archive::kNameFieldSize + 1];
        memcpy(name, last + 4, archive::kNameFieldSize);
        name[archive::kNameFieldSize] = '\0';
        if (memchr(last + 4, 0, archive::kNameFieldSize) && IsDigestEntryName(name)) return true;
    }
    if (*count < 1 || *count > int64_t(digest::kMaxCount)) return false;
    const int64_t at = end - 4 - int64_t(archive::kRecordSize) * *count - DigestSizeFor(uint32_t(*count));
    uint8_t magic[sizeof digest::kMagic];
    return ReadAt(file, at, magic, sizeof magic) && memcmp(magic, digest::kMagic, sizeof magic) == 0;
}

}  // namespace

bool IsDigestEntryName(const char* name) { return name && ArchiveNamesEqual(name, digest::kEntryName); }

DigestCheck ArchiveCheckDigest(PayloadFile* file) {
    const int64_t fileLength = file ? PayloadFileLength(file) : -1;
    if (fileLength < 0) return Result(DigestAbsent);
    const int64_t end = ArchiveFindEnd(file, fileLength);
    int64_t count = 0;
    if (!DigestPresent(file, end, &count)) return Result(DigestAbsent);

    // The directory: the digest's own record must be the last, of the size
    // its count gives, and the whole must lie inside the file.
    if (count < 1 || count > int64_t(digest::kMaxCount)) return Result(DigestDirectoryDamaged);
    const int64_t directoryStart = end - 4 - int64_t(archive::kRecordSize) * count;
    uint8_t last[archive::kRecordSize];
    if (directoryStart < 0 || !ReadAt(file, end - 4 - archive::kRecordSize, last, sizeof last))
        return Result(DigestDirectoryDamaged);
    const uint32_t digestSize = DigestSizeFor(uint32_t(count));
    const int64_t digestStart = directoryStart - digestSize;
    if (ReadLe32(last) != digestSize || digestStart < 0) return Result(DigestDirectoryDamaged);

    // The digest checks itself first, so that damage to it is not taken for
    // damage to the entry whose value it changed.
    SequentialReader digestReader;
    ReaderStart(&digestReader, file, digestStart, directoryStart, g_digestBuffer, sizeof g_digestBuffer);
    uint32_t selfCrc = 0;
    uint8_t stored[4];
    if (!ReaderCrc(&digestReader, digestSize - 4, &selfCrc) || !ReaderTake(&digestReader, stored, 4))
        return Result(DigestUnreadable);
    uint8_t header[digest::kHeaderSize];
    if (selfCrc != ReadLe32(stored) || !ReadAt(file, digestStart, header, sizeof header) ||
        memcmp(header, digest::kMagic, sizeof digest::kMagic) != 0 || ReadLe32(header + 8) != uint32_t(count))
        return Result(DigestMalformed);

    SequentialReader directory;
    ReaderStart(&directory, file, directoryStart, end, g_directoryBuffer, sizeof g_directoryBuffer);
    uint32_t directoryCrc = 0;
    if (!ReaderCrc(&directory, uint64_t(end - directoryStart), &directoryCrc))
        return Result(DigestUnreadable);
    if (directoryCrc != ReadLe32(header + 12)) return Result(DigestDirectoryDamaged);

    // Where the first block starts: before the digest by every other size.
    ReaderStart(&directory, file, directoryStart, end - 4 - archive::kRecordSize, g_directoryBuffer,
                sizeof g_directoryBuffer);
    uint64_t blockBytes = 0;
    uint8_t raw[archive::kRecordSize];
    for (int64_t i = 0; i + 1 < count; ++i) {
        if (!ReaderTake(&directory, raw, sizeof raw)) return Result(DigestUnreadable);
        blockBytes += ReadLe32(raw);
    }
    if (blockBytes > uint64_t(digestStart)) return Result(DigestDirectoryDamaged);

    ReaderStart(&directory, file, directoryStart, end - 4 - archive::kRecordSize, g_directoryBuffer,
                sizeof g_directoryBuffer);
    ReaderStart(&digestReader, file, digestStart + digest::kHeaderSize, directoryStart - 4, g_digestBuffer,
                sizeof g_digestBuffer);
    SequentialReader blocks;
    ReaderStart(&blocks, file, digestStart - int64_t(blockBytes), digestStart, g_blockBuffer,
                sizeof g_blockBuffer);
    for (int64_t i = 0; i + 1 < count; ++i) {
        uint8_t expected[4];
        if (!ReaderTake(&directory, raw, sizeof raw) || !ReaderTake(&digestReader, expected, 4))
            return Result(DigestUnreadable);
        uint32_t crc = 0;
        const bool read = ReaderCrc(&blocks, ReadLe32(raw), &crc);
        if (!read || crc != ReadLe32(expected)) {
            DigestCheck check = Result(read ? DigestBlockDamaged : DigestUnreadable);
            check.recordIndex = int32_t(i);
            memcpy(check.entryName, raw + 4, archive::kNameFieldSize);
            check.entryName[archive::kNameFieldSize] = '\0';
            return check;
        }
    }
    return Result(DigestOk);
}

ArchiveWriteStatus ArchiveAddDigest(ArchiveWriter* writer) {
    if (writer->count >= writer->capacity) return ArchiveWriteTooMany;
    const uint32_t count = writer->count + 1;
    if (count > digest::kMaxCount) return ArchiveWriteTooMany;
    const uint32_t size = DigestSizeFor(count);

    // The directory as it will lie in the file, the digest's own record
    // included: its size follows from the count and its name is fixed.
    uint8_t raw[archive::kRecordSize];
    uint32_t directoryCrc = 0;
    for (uint32_t i = 0; i < writer->count; ++i) {
        ArchiveEncodeRecord(writer->records[i], raw);
        directoryCrc = Crc32Update(directoryCrc, raw, sizeof raw);
    }
    ArchiveEntry own;
    memset(&own, 0, sizeof own);
    own.dataSize = size;
    memcpy(own.entryName, digest::kEntryName, sizeof digest::kEntryName);
    ArchiveEncodeRecord(own, raw);
    directoryCrc = Crc32Update(directoryCrc, raw, sizeof raw);
    uint8_t word[4];
    WriteLe32(word, count);
    directoryCrc = Crc32Update(directoryCrc, word, 4);

    // A block of 16 + 4 * count bytes: at most 1 GB for the largest count.
    // Written in pieces so that no large buffer is needed.
    uint8_t piece[kSmallBuffer];
    uint32_t used = 0, selfCrc = 0;
    memcpy(piece, digest::kMagic, sizeof digest::kMagic);
    WriteLe32(piece + 8, count);
    WriteLe32(piece + 12, directoryCrc);
    used = digest::kHeaderSize;
    // Through ArchiveAddRawBlock the digest would need the whole block in
    // memory; it is written here and recorded the same way.
    auto flush = [&]() {
        selfCrc = Crc32Update(selfCrc, piece, used);
        bool ok = PayloadFileWrite(writer->out, piece, used);
        used = 0;
        return ok;
    };
    for (uint32_t i = 0; i < writer->count; ++i) {
        if (used + 4 > sizeof piece && !flush()) return ArchiveWriteFailed;
        WriteLe32(piece + used, writer->records[i].blockCrc);
        used += 4;
    }
    if (!flush()) return ArchiveWriteFailed;
    WriteLe32(word, selfCrc);
    if (!PayloadFileWrite(writer->out, word, 4)) return ArchiveWriteFailed;
    const uint32_t blockCrc = Crc32Update(selfCrc, word, 4);
    ArchiveEntry& entry = writer->records[writer->count++];
    entry = own;
    entry.nameTerminated = true;
    entry.blockCrc = blockCrc;
    writer->blockBytes += size;
    return ArchiveWriteOk;
}

const char* DescribeDigestStatus(DigestStatus status) {
    switch (status) {
        case DigestAbsent:
            return "the payload carries no digest";
        case DigestOk:
            return "every entry matches the payload digest";
        case DigestUnreadable:
            return "part of the payload cannot be read whole";
        case DigestMalformed:
            return "the payload digest itself is damaged";
        case DigestDirectoryDamaged:
            return "the payload directory is damaged";
        case DigestBlockDamaged:
            return "an entry does not match the payload digest";
    }
    return "unknown digest state";
}
