// Reading an existing setup program's payload for list, verify and extract.
#include "image/setup_archive.h"

#include <algorithm>
#include <cstring>

#include "support/paths.h"
#include "common/byte_order.h"
#include "setup/package_info.h"

namespace cepack {

namespace {

// Walks the payload archive inside a setup program, lists its records and turns their blocks back
// into bytes. OpenSetupFile opens the file and has ReadArchiveListing collect the records; the
// caller then hands the open file and one record to the decoding or raw-reading functions, which
// seek to the block themselves. Decoding goes through DecodeRecord, whose counting sink sits
// between the LZHUF decoder and the caller's sink, so that DecodedCleanly can compare what was
// written with what the block states. The Describe functions turn the resulting states into
// messages.
struct MemorySink {
    std::vector<uint8_t>* bytes;
    uint64_t limit;
    static bool Write(void* context, const uint8_t* data, uint32_t length) {
        auto* s = static_cast<MemorySink*>(context);
        // The size never passes the limit, since each write is checked before it is appended, so
        // the subtraction cannot wrap. A refused piece is dropped whole.
        if (length > s->limit - s->bytes->size()) return false;
        s->bytes->insert(s->bytes->end(), data, data + length);
        return true;
    }
};

struct CountingSink {
    ByteSink inner;
    uint64_t count;
    bool failed;
    static bool Write(void* context, const uint8_t* data, uint32_t length) {
        auto* s = static_cast<CountingSink*>(context);
        // A sink without a write function is allowed: the stream is then decoded only to be
        // counted.
        if (s->inner.write && !s->inner.write(s->inner.context, data, length)) {
            s->failed = true;
            return false;
        }
        // Counts only what the inner sink accepted, so a failed write leaves the total at the
        // bytes delivered before it.
        s->count += length;
        return true;
    }
};

}  // namespace

ArchiveListing ReadArchiveListing(PayloadFile* file) {
    ArchiveListing listing;
    ArchiveWalk walk;
    listing.status = ArchiveBeginWalk(file, &walk);
    // Copied before the status is checked, so a failed listing still carries the layout.
    listing.layout = walk.layout;
    if (listing.status != ArchiveOk) return listing;
    ArchiveRecord record;
    while (ArchiveNextRecord(file, &walk, &record)) listing.records.push_back(record);
    // Visited last record first: the digest, when there is one, came first.
    if (!listing.records.empty() && listing.records.front().status == RecordOk &&
        IsDigestEntryName(listing.records.front().entry.entryName)) {
        // Must happen before the reversal, while the digest is still in front. With A, B and the
        // digest in the directory, the walk gives digest, B, A; erasing and reversing leave A, B.
        // A digest record that is not sound stays in the list like any other.
        listing.records.erase(listing.records.begin());
        listing.hasDigest = true;
    }
    std::reverse(listing.records.begin(), listing.records.end());
    return listing;
}

std::string DescribeArchiveStatus(ArchiveStatus status) {
    switch (status) {
        case ArchiveOk:
            return "payload archive found";
        case ArchiveOpenFailed:
            return "cannot be read";
        case ArchiveNotAnArchive:
            return "no payload archive (the record count at its end is below 1)";
        case ArchiveTruncated:
            return "no payload archive, or a damaged one: the count at its end announces a directory that "
                   "does not fit inside the file";
        case ArchiveReadFailed:
            return "read failed inside the file";
    }
    return "unknown state";
}

std::string DescribeRecordStatus(const ArchiveRecord& record) {
    std::string which = "record " + std::to_string(record.index + 1);
    // In these two states the name field may hold no terminated string, so building one from it
    // could read past the field.
    if (record.status != RecordNameUnterminated && record.status != RecordReadFailed)
        which += " (" + std::string(record.entry.entryName) + ")";
    switch (record.status) {
        case RecordOk:
            return which + " is sound";
        case RecordBlockOutside:
            return which + ": its block of " + std::to_string(record.entry.dataSize) +
                   " bytes would start before the file does; the setup skips it";
        case RecordNameUnterminated:
            return which + ": its name field holds no NUL; the setup skips it";
        case RecordNameNotPlain:
            return which + ": name is not a plain file name; the setup never writes it";
        case RecordReadFailed:
            return which + ": could not be read";
    }
    return which;
}

// ReadStoredRecord and DecodeRecord do not ask this themselves; choosing between raw bytes and
// LZHUF is up to the caller.
bool IsStoredEntryName(const char* name) { return ArchiveNamesEqual(name, package::kIniEntryName); }

bool ReadStatedLength(PayloadFile* file, const ArchiveRecord& record, uint32_t* stated) {
    uint8_t header[4];
    // A block under 4 bytes has no complete header, and reading on would take bytes that belong to
    // something else.
    if (record.status == RecordBlockOutside || record.entry.dataSize < 4) return false;
    if (!PayloadFileSeek(file, record.blockOffset) || PayloadFileRead(file, header, 4) != 4) return false;
    *stated = ReadLe32(header);
    return true;
}

DecodeOutcome DecodeRecord(PayloadFile* file, const ArchiveRecord& record, ByteSink sink,
                           ProgressCallback progress) {
    // One decoder serves all calls, so calls must not overlap: neither from a second thread nor
    // from inside the sink or the progress callback.
    static LzhufDecoder decoder;
    DecodeOutcome outcome{LzhufHeaderTruncated, 0, 0, false};
    if (record.status == RecordBlockOutside || !PayloadFileSeek(file, record.blockOffset)) return outcome;
    ArchiveBlockSource block{file, record.entry.dataSize, false};
    CountingSink counter{sink, 0, false};
    // Clears the length left by the previous record, which would otherwise be reported if decoding
    // stops before a new one is set.
    decoder.streamLength = 0;
    outcome.result = DecodeLzhufStream(&decoder, ArchiveBlockByteSource(&block),
                                       ByteSink{CountingSink::Write, &counter}, progress);
    outcome.stated = outcome.result == LzhufHeaderTruncated ? 0 : decoder.streamLength;
    outcome.produced = counter.count;
    outcome.sinkFailed = counter.failed;
    return outcome;
}

bool DecodeRecordToMemory(PayloadFile* file, const ArchiveRecord& record, uint64_t limit,
                          std::vector<uint8_t>* bytes, DecodeOutcome* outcome) {
    bytes->clear();
    uint32_t stated = 0;
    // Refuses before anything is decoded. If the length cannot be read at all, DecodeRecord below
    // runs and reports why.
    if (ReadStatedLength(file, record, &stated) && stated > limit) {
        *outcome = DecodeOutcome{LzhufWriteFailed, stated, 0, true};
        return false;
    }
    // With a limit of 1000 the sink takes up to 1064 bytes. A stream stating 1000 but giving 1010
    // is thus reported as a length mismatch, not as a failed write.
    MemorySink sink{bytes, limit + 64};  // room for a final match that overshoots
    *outcome = DecodeRecord(file, record, ByteSink{MemorySink::Write, &sink}, {});
    return DecodedCleanly(*outcome);
}

bool ReadStoredRecord(PayloadFile* file, const ArchiveRecord& record, uint64_t limit,
                      std::vector<uint8_t>* bytes) {
    // The size comes from the archive, so it is held against the limit before memory is allocated
    // for it.
    if (record.status == RecordBlockOutside || record.entry.dataSize > limit) return false;
    bytes->assign(record.entry.dataSize, 0);
    if (!PayloadFileSeek(file, record.blockOffset)) return false;
    return record.entry.dataSize == 0 ||
           PayloadFileRead(file, bytes->data(), record.entry.dataSize) == record.entry.dataSize;
}

bool DecodedCleanly(const DecodeOutcome& outcome) {
    // LzhufOk alone is not enough, as a stream can end normally and still produce more than it
    // stated.
    return outcome.result == LzhufOk && !outcome.sinkFailed && outcome.produced == outcome.stated;
}

std::string DescribeDecodeProblem(const DecodeOutcome& outcome) {
    switch (outcome.result) {
        case LzhufHeaderTruncated:
            return "block is shorter than the 4-byte LZHUF header";
        case LzhufInputExhausted:
            return "LZHUF stream runs past its block after " + std::to_string(outcome.produced) +
                   " of its stated " + std::to_string(outcome.stated) + " bytes";
        case LzhufWriteFailed:
            // DecodeRecordToMemory's early refusal arrives in this form: nothing produced, but a
            // length stated.
            return outcome.produced == 0 && outcome.stated != 0
                       ? "stated length of " + std::to_string(outcome.stated) + " bytes is too large to check"
                       : "output could not be written";
        case LzhufOk:
            break;
    }
    if (outcome.sinkFailed) return "output could not be written";
    if (outcome.produced != outcome.stated)
        return "LZHUF stream decodes to " + std::to_string(outcome.produced) + " bytes, not its stated " +
               std::to_string(outcome.stated);
    return "decodes cleanly";
}

SetupFileResult OpenSetupFile(const std::string& path, PayloadFile** file, ArchiveListing* listing,
                              std::string* problem) {
    *file = nullptr;
    if (KindOfPath(path) != PathKind::File) {
        *problem = "no such file";
        return SetupFileUnreadable;
    }
    PayloadFile* opened = PayloadFileOpenRead(path.c_str());
    if (!opened) {
        *problem = "cannot be read";
        return SetupFileUnreadable;
    }
    *listing = ReadArchiveListing(opened);
    if (listing->status != ArchiveOk) {
        // The handle reaches the caller only on success, and is then the caller's to close; here
        // it has to be closed before returning.
        PayloadFileClose(opened);
        *problem = DescribeArchiveStatus(listing->status);
        return SetupFileNoArchive;
    }
    *file = opened;
    return SetupFileOpened;
}

}  // namespace cepack
