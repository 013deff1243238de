// The payload archive appended to the setup program: data blocks, then one
// 36-byte record per entry (4-byte size, 32-byte NUL-padded name), then the
// signed 32-bit record count as the file's last 4 bytes. Everything is found
// from the end of the file.
//
// The reader checks every count and size against the file before it reads:
// nothing outside the file is ever read and nothing is written for a record
// that does not lie inside it. A signed file (an Authenticode certificate
// table appended after the archive) is read as if the table and whatever
// follows it were not there.
#pragma once
#include <atomic>
#include <cstdint>

#include "payload/byte_stream.h"
#include "payload/lzhuf.h"
#include "payload/payload_file.h"

namespace archive {
constexpr uint32_t kRecordSize = 36;
constexpr uint32_t kNameFieldSize = 32;
constexpr uint32_t kMaxNameLength = kNameFieldSize - 1;
constexpr uint32_t kCountSize = 4;
// All positions are signed 32-bit distances from the end of the archive.
constexpr uint64_t kMaxArchiveSize = 0x7FFFFFFFu;
// Signers append their certificate table on an 8-byte boundary; a file whose
// length is already a multiple of this gets no padding of theirs.
constexpr uint32_t kSigningAlignment = 8;
// An LZHUF stream yields at most 48 bytes per byte of its bit stream: the
// cheapest match costs 10 bits (a length code of at least 1 bit and a
// position code of at least 9) and copies at most 60 bytes, 6 bytes a bit;
// a literal is 1 byte for at least 1 bit. A stream that states more than its
// block can hold at that rate is damaged, whatever its bits say.
constexpr uint32_t kMaxExpansionPerByte = 48;
// Decoded output goes to the file in blocks this large: one write per 64 KB
// of an entry rather than one per ring.
constexpr uint32_t kOutputBlockSize = 65536;
// Directory records read from the file in one go.
constexpr uint32_t kWalkBufferRecords = 112;
}  // namespace archive

// One directory record as it lies in the file.
struct ArchiveEntry {
    uint32_t dataSize;
    char entryName[archive::kNameFieldSize + 1];  // always NUL-terminated here
    bool nameTerminated;                          // the 32-byte field held a NUL
    uint32_t blockCrc;  // CRC-32 of the block as stored: kept by the writer, not read
};

// True for a name that Windows reads as one ordinary file in the folder it is
// joined to: at least one character; none of < > : " / \ | ? * or the
// control characters 0x01-0x1F; not ending in a dot or a blank (Windows drops
// those, so "a." is "a" and ".." the parent); and not a device name (CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$; any case, with or without
// an extension, with blanks before the extension), which opens the device
// instead of a file.
bool IsPlainFileName(const char* name);
// A plain file name the archive's 32-byte name field can hold: 1 to 31
// characters. The only names the setup reads, writes or pushes under.
bool IsPlainEntryName(const char* name);

// True when an LZHUF stream stating `statedLength` bytes can come out of a
// block of `dataSize` bytes (its 4-byte stated length included) at the
// format's greatest expansion. A block shorter than its header holds no
// stream at all.
bool ArchiveStatedLengthFits(uint32_t statedLength, uint32_t dataSize);

// Entry names compare without regard to case, ASCII letters only, so that
// the answer never depends on the user's locale.
bool ArchiveNamesEqual(const char* a, const char* b);

// ---------------------------------------------------------------------------
// Reading

// Returns:
//   ArchiveOk            the directory lies inside the file; records may be walked
//   ArchiveOpenFailed    the file cannot be opened or its length told
//   ArchiveNotAnArchive  shorter than the count, or a count below 1
//   ArchiveTruncated     the directory the count announces does not fit
//   ArchiveReadFailed    a read inside the file returned short
enum ArchiveStatus {
    ArchiveOk = 0,
    ArchiveOpenFailed,
    ArchiveNotAnArchive,
    ArchiveTruncated,
    ArchiveReadFailed,
};

// Why a record is "not there". Only RecordOk records are ever extracted.
enum ArchiveRecordStatus {
    RecordOk = 0,
    RecordBlockOutside,      // its block would start before the file does
    RecordNameUnterminated,  // no NUL in the 32-byte name field
    RecordNameNotPlain,      // not a plain entry name (IsPlainEntryName)
    RecordReadFailed,        // the record itself could not be read
};

// Where the archive lies in its file.
struct ArchiveLayout {
    int64_t fileLength;
    int64_t end;               // the archive's last byte + 1
    bool hasCertificateTable;  // `end` is the start of a signer's table
    int32_t entryCount;
};

// One directory walk, last record to first, as the setup makes it. The
// records are read in blocks of kWalkBufferRecords, so a directory of any
// size costs one read per block rather than one per record.
struct ArchiveWalk {
    ArchiveLayout layout;
    int32_t visited;        // records visited so far
    uint64_t runningTotal;  // 4 + 36 * count + the sizes of the visited records
    bool broken;            // a record read failed; later positions are unknown
    int64_t bufferStart;    // file offset of buffer[0]; -1 while empty
    uint32_t bufferLength;
    uint8_t buffer[archive::kWalkBufferRecords * archive::kRecordSize];
};

struct ArchiveRecord {
    ArchiveEntry entry;
    int32_t index;         // 0 for the first record of the directory
    int64_t recordOffset;  // from the start of the file
    int64_t blockOffset;   // from the start of the file; valid unless RecordBlockOutside
    ArchiveRecordStatus status;
};

// The end of the archive in a file of `fileLength` bytes: the start of the
// certificate table when the PE header's security directory names a table
// that starts inside the file, whatever follows the table (bytes appended
// after a signature are no part of the signed payload); the file length
// otherwise (also for a file that is not PE at all). Reads only inside the
// file.
int64_t ArchiveFindEnd(PayloadFile* file, int64_t fileLength);

// Reads the count and checks that the directory lies inside the file.
ArchiveStatus ArchiveBeginWalk(PayloadFile* file, ArchiveWalk* walk);

// Visits the next record, last of the directory first. Returns false when
// every record has been visited. The record's size is added to the running
// total whatever its status, so the blocks of earlier records stay where the
// setup finds them.
bool ArchiveNextRecord(PayloadFile* file, ArchiveWalk* walk, ArchiveRecord* record);

// Counts of what one extraction call did, for the tests and the packing tool.
struct ArchiveExtractStats {
    ArchiveStatus status;
    uint32_t matched;       // RecordOk records whose name matched
    uint32_t written;       // of those, written completely
    uint32_t failed;        // of those, not created, short, damaged or past its block
    uint32_t outputFailed;  // of the failed: the output could not be created or written
    uint32_t superseded;    // of those, not extracted: an earlier record replaces them
};

// Extracts every record whose name equals `wantedName` (case ignored; null
// matches every record) into `outputDir` (null: the bare entry name), under
// the stored name, copying the block as stored or decoding it as an LZHUF
// stream bounded to its block.
//
// Records that match one wanted name all land in the same file, which keeps
// the block of the match nearest the start of the directory; only that one
// is extracted (the others are counted as superseded), so the work is one
// walk of the directory and one block, however many records there are.
//
// A file is left only when its entry was written whole: an output that was
// cut short (a damaged or truncated stream, a short block, a full disk) is
// deleted again, and a stream that states more than its block can hold
// (ArchiveStatedLengthFits) is not written at all.
//
// Stored copies report i * 100 / dataSize for the bytes i written so far, each
// value once, in rising order: values 0 to 99, never 100; an empty entry gives
// an empty file and no report. Compressed entries report as the decoder does.
//
// Output paths are built in `pathBuffer` (`pathCapacity` bytes); a path that
// does not fit is refused, never cut. `archivePath` is only used to open the
// archive, before the first output path is written, so it may live in the
// same buffer. Not reentrant: compressed entries go through one decoder in
// static storage.
//
// Returns 0 when at least one record matched and every matched record was
// written completely; -1 otherwise. `stats` may be null.
int32_t ExtractArchiveEntries(const char* archivePath, const char* wantedName, const char* outputDir,
                              bool compressed, ProgressCallback progress, char* pathBuffer,
                              uint32_t pathCapacity, ArchiveExtractStats* stats);
// The same over an archive file the caller has opened (and closes): the setup
// opens its own file by its wide-character path. A null `archive` is
// ArchiveOpenFailed.
int32_t ExtractArchiveEntriesFrom(PayloadFile* archive, const char* wantedName, const char* outputDir,
                                  bool compressed, ProgressCallback progress, char* pathBuffer,
                                  uint32_t pathCapacity, ArchiveExtractStats* stats);

// The working memory of one extraction: a decoder and an output block. Two
// extractions that share none of it (nor a PayloadFile) may run at the same
// time on two threads.
struct ArchiveWorkspace {
    LzhufDecoder* decoder;  // null: LzhufProcessDecoder, for one thread alone
    uint8_t* output;        // archive::kOutputBlockSize bytes
    // When given and raised (non-zero), the extraction stops at its next
    // block, and its output is removed as for any entry not written whole.
    const std::atomic<uint32_t>* stop;
};

// Writes one RecordOk record's block into `outputDir` under its stored name,
// as ExtractArchiveEntries does for the record it chose: the path built in
// `pathBuffer`, an output not written whole deleted again. The stated length
// is checked before anything is decoded. True when the entry was written
// whole.
bool ArchiveExtractRecordWith(PayloadFile* in, const ArchiveRecord& record, const char* outputDir,
                              bool compressed, ProgressCallback progress, char* pathBuffer,
                              uint32_t pathCapacity, ArchiveWorkspace* workspace);

// A source that yields at most `remaining` bytes of `file` from its current
// position: the bound that keeps a damaged stream inside its own block.
struct ArchiveBlockSource {
    PayloadFile* file;
    uint64_t remaining;
    bool readFailed;  // the file ended or failed before the bound
};
ByteSource ArchiveBlockByteSource(ArchiveBlockSource* state);

// ---------------------------------------------------------------------------
// Writing

// Returns:
//   ArchiveWriteOk          done
//   ArchiveWriteBadName     not a plain name of 1 to 31 characters
//   ArchiveWriteTooMany     more entries than the record array holds
//   ArchiveWriteTooLarge    the archive would pass the format's 2^31-byte limit
//   ArchiveWriteInputFailed the source ended early or an encoder input was short
//   ArchiveWriteFailed      the output refused bytes
enum ArchiveWriteStatus {
    ArchiveWriteOk = 0,
    ArchiveWriteBadName,
    ArchiveWriteTooMany,
    ArchiveWriteTooLarge,
    ArchiveWriteInputFailed,
    ArchiveWriteFailed,
};

// Where a block's bytes go: onto `out`, counted, so that the block's size is
// known when its stream ends, and refused past `limit` (tooLarge) or when
// `out` refuses them (failed). The archive writer and the packing tool's
// parallel blocks both write through it.
struct BlockWriteSink {
    PayloadFile* out;
    uint64_t written;
    uint64_t limit;
    bool tooLarge;
    bool failed;
    uint32_t crc;  // of what was written, for the payload digest
};
bool BlockWriteSinkWrite(void* context, const uint8_t* data, uint32_t length);

// Writes data blocks one after another onto `out` and keeps their records in
// a caller-owned array; the directory and count follow with
// ArchiveWriteDirectory, on the same or another file (the packing tool writes
// the blocks to a temporary file first so that it knows the padding in front
// of them).
struct ArchiveWriter {
    PayloadFile* out;
    ArchiveEntry* records;
    uint32_t capacity;
    uint32_t count;
    uint64_t blockBytes;  // sum of dataSize so far
};

void ArchiveWriterBegin(ArchiveWriter* writer, PayloadFile* out, ArchiveEntry* records, uint32_t capacity);
// Copies `source` to its end as one stored block.
ArchiveWriteStatus ArchiveAddStored(ArchiveWriter* writer, const char* name, ByteSource source);
// Encodes exactly `length` bytes of `source` as one LZHUF block.
ArchiveWriteStatus ArchiveAddCompressed(ArchiveWriter* writer, const char* name, ByteSource source,
                                        uint32_t length, LzhufLevel level, ProgressCallback progress);
// Adds `size` bytes as they are, whatever they hold (tests build damaged
// archives with it). Names are checked only for their length: 0 to 31 bytes.
ArchiveWriteStatus ArchiveAddRawBlock(ArchiveWriter* writer, const char* name, const uint8_t* data,
                                      uint32_t size);
// Bytes the archive takes once its directory is written.
uint64_t ArchiveWriterLength(const ArchiveWriter* writer);
// Writes the records in the order they were added, then the count.
ArchiveWriteStatus ArchiveWriteDirectory(const ArchiveWriter* writer, PayloadFile* out);
// One record's 36 bytes as ArchiveWriteDirectory writes them.
void ArchiveEncodeRecord(const ArchiveEntry& entry, uint8_t* raw);

// Zero bytes to put between a stub of `stubLength` bytes and an archive of
// `archiveLength` bytes so the file's length is a multiple of `alignment`.
uint32_t ArchivePaddingFor(uint64_t stubLength, uint64_t archiveLength, uint32_t alignment);

// Copies `length` bytes from `from`'s position to `to`. False when either side
// falls short.
bool PayloadFileCopy(PayloadFile* from, PayloadFile* to, uint64_t length);
