// The payload archive reader: walks the directory from the end of the file,
// last record first, and writes the matching entries stored or decoded.
//
// Every count, size and offset taken from the file is checked against the
// file's length before it is used; the sums are kept in 64 bits so that no
// sum of 32-bit sizes can wrap. A record that does not lie inside the file is
// "not there": it is neither read nor extracted.
#include <atomic>
#include <cstring>

#include "common/byte_order.h"
#include "common/pe_header.h"
#include "payload/archive.h"
#include "payload/lzhuf.h"

namespace {

constexpr uint32_t kCopyChunk = 4096;
constexpr uint32_t kStatedLengthSize = 4;  // in front of every LZHUF stream
constexpr uint32_t kSinkBuffer = archive::kOutputBlockSize;

bool ReadAt(PayloadFile* file, int64_t offset, void* buffer, uint32_t length) {
    return PayloadFileSeek(file, offset) && PayloadFileRead(file, buffer, length) == length;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The certificate table a signer appended, when the PE header names one.
// Returns the table's offset, or -1 when the header names no table that
// starts inside the file.
int64_t FindCertificateTable(PayloadFile* file, int64_t fileLength) {
    uint8_t dos[pe::kDosHeaderSize];
    uint32_t peOffset = 0;
    if (fileLength < int64_t(sizeof dos) || !ReadAt(file, 0, dos, sizeof dos) ||
        !PeReadDosHeader(dos, &peOffset))
        return -1;
    // Signature, file header and the optional header's magic must fit.
    uint8_t head[pe::kOptionalHeaderAt + 2];
    if (uint64_t(peOffset) > uint64_t(fileLength) || sizeof head > uint64_t(fileLength) - peOffset ||
        !ReadAt(file, peOffset, head, sizeof head))
        return -1;
    PeFileHeader header;
    PeOptionalLayout kind;
    if (!PeReadFileHeader(head, &header) || !PeReadOptionalKind(head + pe::kOptionalHeaderAt, &kind))
        return -1;
    const uint32_t entryEnd = kind.directoriesAt + pe::kDirectoryEntrySize * (pe::kSecurityDirectory + 1);
    if (header.optionalHeaderSize < entryEnd) return -1;
    const uint64_t optionalStart = uint64_t(peOffset) + pe::kOptionalHeaderAt;
    if (entryEnd > uint64_t(fileLength) - optionalStart) return -1;
    uint8_t count[4], entry[pe::kDirectoryEntrySize];
    if (!ReadAt(file, int64_t(optionalStart + kind.directoryCountAt), count, 4) ||
        !ReadAt(
            file,
            int64_t(optionalStart + kind.directoriesAt + pe::kDirectoryEntrySize * pe::kSecurityDirectory),
            entry, sizeof entry))
        return -1;
    if (ReadLe32(count) <= pe::kSecurityDirectory) return -1;
    // For this one directory the "address" is a file offset, not an RVA.
    const PeDirectory table = PeReadDirectory(entry);
    if (table.size == 0 || table.address == 0) return -1;
    // Whatever was appended after the table lies outside what was signed:
    // it is never taken for the payload.
    if (uint64_t(table.address) >= uint64_t(fileLength)) return -1;
    return table.address;
}

// Buffers decoder output into blocks before it reaches the file. A raised
// `stop` flag makes every further write fail, which ends the decoding.
struct BufferedSink {
    PayloadFile* file;
    uint32_t used;
    bool failed;
    const std::atomic<uint32_t>* stop;  // may be null
    uint8_t* buffer;                    // kSinkBuffer bytes
};

bool Stopped(const std::atomic<uint32_t>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed) != 0;
}

bool FlushSink(BufferedSink* sink) {
    if (Stopped(sink->stop)) sink->failed = true;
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

// Copies a stored block in chunks. The percentage of the bytes before each
// byte is reported when it changes, so a large stored entry costs at most a
// hundred reports, not one per byte, and the bar shows the same.
bool CopyStored(PayloadFile* in, PayloadFile* out, uint32_t dataSize, const ProgressCallback& progress,
                const std::atomic<uint32_t>* stop, bool* outputOk) {
    uint8_t chunk[kCopyChunk];
    bool ok = out != nullptr;
    uint32_t done = 0;
    uint32_t last = 0xFFFFFFFFu;  // no percentage reported yet
    while (done < dataSize) {
        if (Stopped(stop)) return false;
        uint32_t want = dataSize - done < kCopyChunk ? dataSize - done : kCopyChunk;
        if (PayloadFileRead(in, chunk, want) != want) return false;
        if (ok && !PayloadFileWrite(out, chunk, want)) ok = *outputOk = false;
        for (uint32_t i = 0; i < want; ++i) {
            uint32_t percent = PercentOf(done + i, dataSize);
            if (percent != last) ReportProgress(progress, percent);
            last = percent;
        }
        done += want;
    }
    return ok;
}

// The stated length at the front of a compressed block, read without moving
// the block's position. False when the block is shorter than its header or
// the bytes cannot be read.
bool PeekStatedLength(PayloadFile* in, int64_t blockOffset, uint32_t dataSize, uint32_t* stated) {
    uint8_t head[kStatedLengthSize];
    if (dataSize < sizeof head || !ReadAt(in, blockOffset, head, sizeof head) ||
        !PayloadFileSeek(in, blockOffset))
        return false;
    *stated = ReadLe32(head);
    return true;
}

// `decoder` null: the process's own decoder.
bool DecodeBlock(PayloadFile* in, PayloadFile* out, int64_t blockOffset, uint32_t dataSize,
                 const ProgressCallback& progress, LzhufDecoder* decoder, uint8_t* sinkBuffer,
                 const std::atomic<uint32_t>* stop, bool* outputOk) {
    // A stream that states more than its block can hold is damaged: decoding
    // it would write what its bits happen to say until they run out.
    uint32_t stated = 0;
    if (!PeekStatedLength(in, blockOffset, dataSize, &stated) || !ArchiveStatedLengthFits(stated, dataSize))
        return false;
    BufferedSink sink{out, 0, out == nullptr, stop, sinkBuffer};
    ArchiveBlockSource block{in, dataSize, false};
    ByteSink to{BufferedSinkWrite, &sink};
    LzhufResult result =
        decoder ? DecodeLzhufStream(decoder, ArchiveBlockByteSource(&block), to, progress)
                : DecodeLzhufStreamOnProcessDecoder(ArchiveBlockByteSource(&block), to, progress);
    bool flushed = FlushSink(&sink);
    if (!flushed) *outputOk = false;
    return result == LzhufOk && flushed && out != nullptr;
}

}  // namespace

bool IsPlainFileName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    size_t length = 0;
    for (const char* p = name; *p != '\0'; ++p, ++length) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || strchr("<>:\"/\\|?*", c) != nullptr) return false;
    }
    // Windows drops a final dot or blank: "a." and "a " name "a", ".." the parent.
    if (name[length - 1] == '.' || name[length - 1] == ' ') return false;
    // A device name is one whatever extension follows it, and blanks before
    // the extension do not count.
    size_t base = strcspn(name, ".");
    while (base > 0 && name[base - 1] == ' ') --base;
    char lower[8];
    if (base > sizeof lower - 1) return true;
    for (size_t i = 0; i < base; ++i) lower[i] = LowerAscii(name[i]);
    lower[base] = '\0';
    static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* device : kDevices)
        if (strcmp(lower, device) == 0) return false;
    // COM1-COM9 and LPT1-LPT9; Windows takes the superscript digits 1, 2 and 3
    // of the ANSI code page (0xB9, 0xB2, 0xB3) for digits here as well.
    if (base == 4 && (memcmp(lower, "com", 3) == 0 || memcmp(lower, "lpt", 3) == 0)) {
        const unsigned char d = static_cast<unsigned char>(lower[3]);
        if ((d >= '1' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3) return false;
    }
    return true;
}

bool IsPlainEntryName(const char* name) {
    return IsPlainFileName(name) && strlen(name) <= archive::kMaxNameLength;
}

bool ArchiveStatedLengthFits(uint32_t statedLength, uint32_t dataSize) {
    if (dataSize < kStatedLengthSize) return false;
    return uint64_t(statedLength) <= uint64_t(dataSize - kStatedLengthSize) * archive::kMaxExpansionPerByte;
}

bool ArchiveNamesEqual(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
        if (*a == '\0') return true;
    }
}

ByteSource ArchiveBlockByteSource(ArchiveBlockSource* state) { return ByteSource{BlockSourceRead, state}; }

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
    if (directory > uint64_t(layout.end) || directory > archive::kMaxArchiveSize) return ArchiveTruncated;
    walk->runningTotal = directory;
    walk->bufferStart = -1;
    return ArchiveOk;
}

// The 36 bytes of the record at `offset`, from the walk's buffer, which is
// refilled with the block of records that ends with this one (the walk goes
// backwards). Null when the file cannot be read there.
static const uint8_t* WalkRecordBytes(PayloadFile* file, ArchiveWalk* walk, int64_t offset) {
    if (walk->bufferStart < 0 || offset < walk->bufferStart ||
        offset + int64_t(archive::kRecordSize) > walk->bufferStart + int64_t(walk->bufferLength)) {
        const ArchiveLayout& layout = walk->layout;
        const int64_t first =
            layout.end - archive::kCountSize - int64_t(archive::kRecordSize) * layout.entryCount;
        const int64_t end = offset + archive::kRecordSize;
        int64_t start = end - int64_t(sizeof walk->buffer);
        if (start < first) start = first;
        walk->bufferStart = -1;
        if (!ReadAt(file, start, walk->buffer, uint32_t(end - start))) return nullptr;
        walk->bufferStart = start;
        walk->bufferLength = uint32_t(end - start);
    }
    return walk->buffer + (offset - walk->bufferStart);
}

bool ArchiveNextRecord(PayloadFile* file, ArchiveWalk* walk, ArchiveRecord* record) {
    const ArchiveLayout& layout = walk->layout;
    if (walk->visited >= layout.entryCount) return false;
    const int32_t k = walk->visited++;
    memset(record, 0, sizeof *record);
    record->index = layout.entryCount - 1 - k;
    record->recordOffset = layout.end - archive::kCountSize - int64_t(archive::kRecordSize) * (k + 1);
    record->blockOffset = -1;
    const uint8_t* raw = walk->broken ? nullptr : WalkRecordBytes(file, walk, record->recordOffset);
    if (raw == nullptr) {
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

// How one record's extraction ended.
enum RecordOutcome { RecordWritten, RecordDamaged, RecordOutputFailed };

// Writes one sound record's block to its output file with `workspace`'s
// decoder and buffer. An output that was not written whole is deleted again,
// so a file under the entry's name is always the entry complete. A failure
// of the output (not created, a write or the close refused) is told apart
// from a block that does not decode, so the setup can say the temporary
// folder is the cause.
static RecordOutcome ExtractRecordIn(PayloadFile* in, const ArchiveRecord& record, const char* outputDir,
                                     bool compressed, const ProgressCallback& progress, char* pathBuffer,
                                     uint32_t pathCapacity, ArchiveWorkspace* workspace) {
    const ArchiveEntry& entry = record.entry;
    // The block must be reachable before anything is created for it.
    if (!PayloadFileSeek(in, record.blockOffset)) return RecordDamaged;
    if (!BuildOutputPath(outputDir, entry.entryName, pathBuffer, pathCapacity)) return RecordOutputFailed;
    PayloadFile* out = PayloadFileCreate(pathBuffer);
    if (out == nullptr) return RecordOutputFailed;
    bool outputOk = true;
    bool ok = compressed ? DecodeBlock(in, out, record.blockOffset, entry.dataSize, progress,
                                       workspace->decoder, workspace->output, workspace->stop, &outputOk)
                         : CopyStored(in, out, entry.dataSize, progress, workspace->stop, &outputOk);
    if (!PayloadFileClose(out)) outputOk = false;
    if (ok && outputOk) return RecordWritten;
    PayloadFileRemove(pathBuffer);
    return outputOk ? RecordDamaged : RecordOutputFailed;
}

static void Count(ArchiveExtractStats* stats, RecordOutcome outcome) {
    if (outcome == RecordWritten) {
        ++stats->written;
        return;
    }
    ++stats->failed;
    if (outcome == RecordOutputFailed) ++stats->outputFailed;
}

bool ArchiveExtractRecordWith(PayloadFile* in, const ArchiveRecord& record, const char* outputDir,
                              bool compressed, ProgressCallback progress, char* pathBuffer,
                              uint32_t pathCapacity, ArchiveWorkspace* workspace) {
    return ExtractRecordIn(in, record, outputDir, compressed, progress, pathBuffer, pathCapacity,
                           workspace) == RecordWritten;
}

// One sound record on the process's decoder and output buffer.
static RecordOutcome ExtractRecord(PayloadFile* in, const ArchiveRecord& record, const char* outputDir,
                                   bool compressed, const ProgressCallback& progress, char* pathBuffer,
                                   uint32_t pathCapacity) {
    static uint8_t output[kSinkBuffer];  // 64 KB: kept off the stack
    ArchiveWorkspace workspace{nullptr, output, nullptr};
    return ExtractRecordIn(in, record, outputDir, compressed, progress, pathBuffer, pathCapacity, &workspace);
}

int32_t ExtractArchiveEntriesFrom(PayloadFile* in, const char* wantedName, const char* outputDir,
                                  bool compressed, ProgressCallback progress, char* pathBuffer,
                                  uint32_t pathCapacity, ArchiveExtractStats* stats) {
    ArchiveExtractStats local{};
    if (stats == nullptr) stats = &local;
    memset(stats, 0, sizeof *stats);

    static ArchiveWalk walk;  // 4 KB of records: kept off the setup's small stack
    stats->status = ArchiveBeginWalk(in, &walk);
    if (stats->status != ArchiveOk) return -1;
    ArchiveRecord record;
    ArchiveRecord chosen;
    bool haveChosen = false;
    while (ArchiveNextRecord(in, &walk, &record)) {
        if (record.status != RecordOk) continue;
        if (wantedName && !ArchiveNamesEqual(wantedName, record.entry.entryName)) continue;
        ++stats->matched;
        if (wantedName) {
            // Every match of one name ends in the same file, which keeps the
            // block of the last record visited: extract that one alone.
            if (haveChosen) ++stats->superseded;
            chosen = record;
            haveChosen = true;
            continue;
        }
        Count(stats, ExtractRecord(in, record, outputDir, compressed, progress, pathBuffer, pathCapacity));
    }
    if (haveChosen)
        Count(stats, ExtractRecord(in, chosen, outputDir, compressed, progress, pathBuffer, pathCapacity));
    return (stats->matched > 0 && stats->failed == 0) ? 0 : -1;
}

int32_t ExtractArchiveEntries(const char* archivePath, const char* wantedName, const char* outputDir,
                              bool compressed, ProgressCallback progress, char* pathBuffer,
                              uint32_t pathCapacity, ArchiveExtractStats* stats) {
    PayloadFile* in = archivePath ? PayloadFileOpenRead(archivePath) : nullptr;
    int32_t result = ExtractArchiveEntriesFrom(in, wantedName, outputDir, compressed, progress, pathBuffer,
                                               pathCapacity, stats);
    if (in) PayloadFileClose(in);
    return result;
}
