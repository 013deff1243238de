// The payload archive reader: walks the directory from the end of the file,
// last record first, and writes the matching entries stored or decoded.
//
// Every count, size and offset taken from the file is checked against the
// file's length before it is used; the sums are kept in 64 bits so that no
// sum of 32-bit sizes can wrap. A record that does not lie inside the file is
// "not there": it is neither read nor extracted.
#include <cstring>

#include "payload/archive.h"
#include "payload/lzhuf.h"

namespace {

constexpr uint32_t kCopyChunk = 4096;
constexpr uint32_t kSinkBuffer = 8192;

// PE header fields: the offset of the "PE\0\0" signature sits at 0x3C of the
// DOS header; the COFF header follows the signature.
constexpr uint32_t kPeOffsetField = 0x3C;
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kSecurityDirectory = 4;

bool ReadAt(PayloadFile* file, int64_t offset, void* buffer, uint32_t length) {
    return PayloadFileSeek(file, offset) && PayloadFileRead(file, buffer, length) == length;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The certificate table a signer appended, when the PE header names one.
// Returns the table's offset, or -1 when there is none that ends exactly at
// the end of the file.
int64_t FindCertificateTable(PayloadFile* file, int64_t fileLength) {
    uint8_t dos[64];
    if (fileLength < int64_t(sizeof dos) || !ReadAt(file, 0, dos, sizeof dos)) return -1;
    if (dos[0] != 'M' || dos[1] != 'Z') return -1;
    const uint32_t peOffset = ReadLe32(dos + kPeOffsetField);
    // Signature, COFF header and the optional header's magic must fit.
    uint8_t head[4 + kCoffHeaderSize + 2];
    if (uint64_t(peOffset) > uint64_t(fileLength) ||
        sizeof head > uint64_t(fileLength) - peOffset ||
        !ReadAt(file, peOffset, head, sizeof head))
        return -1;
    if (memcmp(head, "PE\0\0", 4) != 0) return -1;
    const uint16_t optionalSize = ReadLe16(head + 4 + 16);
    const uint16_t magic = ReadLe16(head + 4 + kCoffHeaderSize);
    uint32_t countField, directories;
    if (magic == kPe32Magic) {
        countField = 92;
        directories = 96;
    } else if (magic == kPe32PlusMagic) {
        countField = 108;
        directories = 112;
    } else {
        return -1;
    }
    const uint32_t entryEnd = directories + 8 * (kSecurityDirectory + 1);
    if (optionalSize < entryEnd) return -1;
    const uint64_t optionalStart = uint64_t(peOffset) + 4 + kCoffHeaderSize;
    if (entryEnd > uint64_t(fileLength) - optionalStart) return -1;
    uint8_t count[4], entry[8];
    if (!ReadAt(file, int64_t(optionalStart + countField), count, 4) ||
        !ReadAt(file, int64_t(optionalStart + directories + 8 * kSecurityDirectory), entry, 8))
        return -1;
    if (ReadLe32(count) <= kSecurityDirectory) return -1;
    // For this one directory the "address" is a file offset, not an RVA.
    const uint32_t tableOffset = ReadLe32(entry);
    const uint32_t tableSize = ReadLe32(entry + 4);
    if (tableSize == 0 || tableOffset == 0) return -1;
    if (uint64_t(tableOffset) + tableSize != uint64_t(fileLength)) return -1;
    return tableOffset;
}

// Buffers decoder output into blocks before it reaches the file.
struct BufferedSink {
    PayloadFile* file;
    uint32_t used;
    bool failed;
    uint8_t buffer[kSinkBuffer];
};

bool FlushSink(BufferedSink* sink) {
    if (sink->used != 0 && !sink->failed && !PayloadFileWrite(sink->file, sink->buffer, sink->used))
        sink->failed = true;
    sink->used = 0;
    return !sink->failed;
}

bool BufferedSinkWrite(void* context, const uint8_t* data, uint32_t length) {
    auto* sink = static_cast<BufferedSink*>(context);
    while (length != 0) {
        if (sink->failed) return false;
        uint32_t room = kSinkBuffer - sink->used;
        uint32_t take = length < room ? length : room;
        memcpy(sink->buffer + sink->used, data, take);
        sink->used += take;
        data += take;
        length -= take;
        if (sink->used == kSinkBuffer && !FlushSink(sink)) return false;
    }
    return true;
}

uint32_t BlockSourceRead(void* context, uint8_t* buffer, uint32_t capacity) {
    auto* state = static_cast<ArchiveBlockSource*>(context);
    if (state->remaining == 0) return 0;
    uint32_t want = state->remaining < capacity ? uint32_t(state->remaining) : capacity;
    uint32_t got = PayloadFileRead(state->file, buffer, want);
    if (got < want) {
        state->readFailed = true;
        state->remaining = 0;
    } else {
        state->remaining -= got;
    }
    return got;
}

// Builds "<outputDir><separator><name>" or the bare name. False when it does
// not fit: a cut path would write somewhere else.
bool BuildOutputPath(const char* outputDir, const char* name, char* buffer, uint32_t capacity) {
    const size_t nameLength = strlen(name);
    size_t needed = nameLength + 1;
    size_t dirLength = 0;
    if (outputDir) {
        dirLength = strlen(outputDir);
        needed += dirLength + 1;
    }
    if (buffer == nullptr || needed > capacity) return false;
    char* p = buffer;
    if (outputDir) {
        memmove(p, outputDir, dirLength);
        p += dirLength;
        *p++ = kPayloadPathSeparator;
    }
    memcpy(p, name, nameLength + 1);
    return true;
}

// Copies a stored block in chunks; the per-byte progress rule stays.
bool CopyStored(PayloadFile* in, PayloadFile* out, uint32_t dataSize,
                const ProgressCallback& progress) {
    uint8_t chunk[kCopyChunk];
    bool ok = out != nullptr;
    uint32_t done = 0;
    while (done < dataSize) {
        uint32_t want = dataSize - done < kCopyChunk ? dataSize - done : kCopyChunk;
        if (PayloadFileRead(in, chunk, want) != want) return false;
        if (ok && !PayloadFileWrite(out, chunk, want)) ok = false;
        for (uint32_t i = 0; i < want; ++i) ReportProgress(progress, PercentOf(done + i, dataSize));
        done += want;
    }
    return ok;
}

LzhufDecoder s_decoder;  // one per process, as the setup has it

bool DecodeBlock(PayloadFile* in, PayloadFile* out, uint32_t dataSize,
                 const ProgressCallback& progress) {
    static BufferedSink sink;  // 8 KB: kept off the setup's small stack
    sink.file = out;
    sink.used = 0;
    sink.failed = out == nullptr;
    ArchiveBlockSource block{in, dataSize, false};
    LzhufResult result = DecodeLzhufStream(&s_decoder, ArchiveBlockByteSource(&block),
                                           ByteSink{BufferedSinkWrite, &sink}, progress);
    bool flushed = FlushSink(&sink);
    return result == LzhufOk && flushed && out != nullptr;
}

}  // namespace

bool IsPlainEntryName(const char* name) {
    if (name == nullptr) return false;
    size_t length = strlen(name);
    if (length < 1 || length > archive::kMaxNameLength) return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    return strpbrk(name, "\\/:") == nullptr;
}

bool ArchiveNamesEqual(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
        if (*a == '\0') return true;
    }
}

ByteSource ArchiveBlockByteSource(ArchiveBlockSource* state) {
    return ByteSource{BlockSourceRead, state};
}

int64_t ArchiveFindEnd(PayloadFile* file, int64_t fileLength) {
    int64_t table = FindCertificateTable(file, fileLength);
    return table >= 0 ? table : fileLength;
}

ArchiveStatus ArchiveBeginWalk(PayloadFile* file, ArchiveWalk* walk) {
    memset(walk, 0, sizeof *walk);
    if (file == nullptr) return ArchiveOpenFailed;
    ArchiveLayout& layout = walk->layout;
    layout.fileLength = PayloadFileLength(file);
    if (layout.fileLength < 0) return ArchiveOpenFailed;
    layout.end = ArchiveFindEnd(file, layout.fileLength);
    layout.hasCertificateTable = layout.end != layout.fileLength;
    if (layout.end < int64_t(archive::kCountSize)) return ArchiveNotAnArchive;
    uint8_t count[4];
    if (!ReadAt(file, layout.end - archive::kCountSize, count, 4)) return ArchiveReadFailed;
    layout.entryCount = int32_t(ReadLe32(count));
    if (layout.entryCount < 1) return ArchiveNotAnArchive;
    const uint64_t directory =
        archive::kCountSize + uint64_t(archive::kRecordSize) * uint32_t(layout.entryCount);
    if (directory > uint64_t(layout.end) || directory > archive::kMaxArchiveSize)
        return ArchiveTruncated;
    walk->runningTotal = directory;
    return ArchiveOk;
}

bool ArchiveNextRecord(PayloadFile* file, ArchiveWalk* walk, ArchiveRecord* record) {
    const ArchiveLayout& layout = walk->layout;
    if (walk->visited >= layout.entryCount) return false;
    const int32_t k = walk->visited++;
    memset(record, 0, sizeof *record);
    record->index = layout.entryCount - 1 - k;
    record->recordOffset = layout.end - archive::kCountSize - int64_t(archive::kRecordSize) * (k + 1);
    record->blockOffset = -1;
    uint8_t raw[archive::kRecordSize];
    if (walk->broken || !ReadAt(file, record->recordOffset, raw, sizeof raw)) {
        walk->broken = true;
        record->status = RecordReadFailed;
        return true;
    }
    ArchiveEntry& entry = record->entry;
    entry.dataSize = ReadLe32(raw);
    memcpy(entry.entryName, raw + 4, archive::kNameFieldSize);
    entry.entryName[archive::kNameFieldSize] = '\0';
    entry.nameTerminated = memchr(raw + 4, 0, archive::kNameFieldSize) != nullptr;

    // The size counts for the positions of every earlier record, whatever
    // this record's own state.
    walk->runningTotal += entry.dataSize;
    if (walk->runningTotal > uint64_t(layout.end) || walk->runningTotal > archive::kMaxArchiveSize) {
        record->status = RecordBlockOutside;
    } else {
        record->blockOffset = layout.end - int64_t(walk->runningTotal);
        if (!entry.nameTerminated)
            record->status = RecordNameUnterminated;
        else if (!IsPlainEntryName(entry.entryName))
            record->status = RecordNameNotPlain;
    }
    return true;
}

int32_t ExtractArchiveEntries(const char* archivePath, const char* wantedName,
                              const char* outputDir, bool compressed, ProgressCallback progress,
                              char* pathBuffer, uint32_t pathCapacity, ArchiveExtractStats* stats) {
    ArchiveExtractStats local{};
    if (stats == nullptr) stats = &local;
    memset(stats, 0, sizeof *stats);

    PayloadFile* in = archivePath ? PayloadFileOpenRead(archivePath) : nullptr;
    ArchiveWalk walk;
    stats->status = ArchiveBeginWalk(in, &walk);
    if (stats->status == ArchiveOk) {
        ArchiveRecord record;
        while (ArchiveNextRecord(in, &walk, &record)) {
            if (record.status != RecordOk) continue;
            const ArchiveEntry& entry = record.entry;
            if (wantedName && !ArchiveNamesEqual(wantedName, entry.entryName)) continue;
            ++stats->matched;
            // The block must be reachable before anything is created for it.
            if (!PayloadFileSeek(in, record.blockOffset)) {
                ++stats->failed;
                continue;
            }
            PayloadFile* out = nullptr;
            if (BuildOutputPath(outputDir, entry.entryName, pathBuffer, pathCapacity))
                out = PayloadFileCreate(pathBuffer);
            bool ok = compressed ? DecodeBlock(in, out, entry.dataSize, progress)
                                 : CopyStored(in, out, entry.dataSize, progress);
            if (out && !PayloadFileClose(out)) ok = false;
            if (ok)
                ++stats->written;
            else
                ++stats->failed;
        }
    }
    if (in) PayloadFileClose(in);
    return (stats->matched > 0 && stats->failed == 0) ? 0 : -1;
}
