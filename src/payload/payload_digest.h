// The payload digest: one stored entry, the last of the directory, that holds
// a CRC-32 of every other entry's block as stored and of the whole directory,
// so that a setup damaged in transit is refused before anything of it is
// written. Setups that do not know it never ask for it: its name is none the
// setup requests (build and verify refuse a ZDX equal to it, and CAB entries
// end in ".CAB").
//
// Layout of the digest block, every number unsigned 32-bit little-endian,
// for a directory of `count` records (the digest's own included):
//   0   8 bytes   kMagic
//   8   4         count
//   12  4         CRC-32 of the directory as it lies in the file: the 36-byte
//                 records of all `count` entries, the digest's own record
//                 included, then the 4-byte count (the archive's last
//                 36 * count + 4 bytes)
//   16  4 each    CRC-32 of each other entry's block as stored, in directory
//                 order (count - 1 values)
//   end - 4       CRC-32 of the digest's bytes before it
// so the block is DigestSizeFor(count) = 16 + 4 * count bytes. The CRC is
// zlib's crc32() (crc32.h).
#pragma once
#include <cstdint>

#include "payload/archive.h"

namespace digest {
// Starts with a tilde and has no ".CAB" end: no request of the setup can
// match it.
constexpr char kEntryName[] = "~payload.crc";
constexpr uint8_t kMagic[8] = {'P', 'A', 'Y', 'C', 'R', 'C', '3', '2'};
constexpr uint32_t kHeaderSize = 16;
// The most records a digest can cover while its block still fits the format.
constexpr uint32_t kMaxCount = 0x0FFFFFFFu;
}  // namespace digest

constexpr uint32_t DigestSizeFor(uint32_t count) { return digest::kHeaderSize + 4u * count; }

// True for the digest's entry name (case ignored, as the setup compares).
bool IsDigestEntryName(const char* name);

// Returns:
//   DigestAbsent            no digest: the payload is read as before digests
//   DigestOk                every block and the directory match the digest
//   DigestUnreadable        a block or the digest cannot be read whole
//   DigestMalformed         the digest does not parse or fails its own check
//   DigestDirectoryDamaged  the directory or the count is not what was packed
//   DigestBlockDamaged      one entry's block is not what was packed
enum DigestStatus {
    DigestAbsent = 0,
    DigestOk,
    DigestUnreadable,
    DigestMalformed,
    DigestDirectoryDamaged,
    DigestBlockDamaged,
};

struct DigestCheck {
    DigestStatus status;
    int32_t recordIndex;  // DigestBlockDamaged, DigestUnreadable: the record (0 = first); else -1
    char entryName[archive::kNameFieldSize + 1];  // that record's name, as stored
};

// True when the status means the payload must not be used.
inline bool DigestRefuses(DigestStatus status) { return status != DigestAbsent && status != DigestOk; }

// Checks the whole payload of `file` against its digest, reading every block
// once in 64 KB pieces; nothing is written. The digest counts as present when
// the last record is named kEntryName, or when the bytes where a digest for
// the stated count would begin hold kMagic: a damaged name or size of the
// digest's own record then still shows as damage, not as a payload without a
// digest. Reads only inside the file. Not reentrant (static buffers).
DigestCheck ArchiveCheckDigest(PayloadFile* file);

// Appends the digest of every block added so far as the last entry, stored.
// The writer must have room for one more record. Returns as the other
// ArchiveAdd calls do.
ArchiveWriteStatus ArchiveAddDigest(ArchiveWriter* writer);

// What a status means, in a few words ("the directory is damaged").
const char* DescribeDigestStatus(DigestStatus status);
