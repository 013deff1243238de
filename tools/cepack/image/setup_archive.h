// The packing tool's view of an existing setup program: the whole directory,
// first record to last, read with the setup's own walk, and the means to
// read or decode one record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "payload/archive.h"
#include "payload/lzhuf.h"
#include "payload/payload_digest.h"

namespace cepack {

struct ArchiveListing {
    ArchiveStatus status;
    ArchiveLayout layout;
    std::vector<ArchiveRecord> records;  // first record of the directory first
    bool hasDigest = false;              // the last record was the payload digest, left out of `records`
};

// Walks the directory as the setup does and keeps every record but the
// payload digest: it is no file of the package, and list, extract and
// verify show the package's own entries.
ArchiveListing ReadArchiveListing(PayloadFile* file);

// Opens a setup program given on the command line and reads its directory.
// Returns:
//   SetupFileOpened      *file is open (the caller closes it), *listing sound;
//   SetupFileUnreadable  no such file, or it cannot be read: *problem says which;
//   SetupFileNoArchive   it holds no sound payload archive: *problem says why.
enum SetupFileResult { SetupFileOpened, SetupFileUnreadable, SetupFileNoArchive };
SetupFileResult OpenSetupFile(const std::string& path, PayloadFile** file, ArchiveListing* listing,
                              std::string* problem);

std::string DescribeArchiveStatus(ArchiveStatus status);
std::string DescribeRecordStatus(const ArchiveRecord& record);

// The setup extracts Setup.ini stored and every other entry compressed.
bool IsStoredEntryName(const char* name);

// The stated length at the front of a compressed block; false when the
// block is shorter than the 4-byte header.
bool ReadStatedLength(PayloadFile* file, const ArchiveRecord& record, uint32_t* stated);

// Decodes one record's block, bounded to the block, into `sink`.
struct DecodeOutcome {
    LzhufResult result;
    uint32_t stated;
    uint64_t produced;
    bool sinkFailed;
};
DecodeOutcome DecodeRecord(PayloadFile* file, const ArchiveRecord& record, ByteSink sink,
                           ProgressCallback progress);
// Decodes into memory, refusing a stated length above `limit`.
bool DecodeRecordToMemory(PayloadFile* file, const ArchiveRecord& record, uint64_t limit,
                          std::vector<uint8_t>* bytes, DecodeOutcome* outcome);
// The block as stored, at most `limit` bytes.
bool ReadStoredRecord(PayloadFile* file, const ArchiveRecord& record, uint64_t limit,
                      std::vector<uint8_t>* bytes);
// A decode that ended at exactly its stated length, inside its block.
bool DecodedCleanly(const DecodeOutcome& outcome);
std::string DescribeDecodeProblem(const DecodeOutcome& outcome);

}  // namespace cepack
