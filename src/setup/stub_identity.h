// The stub identity: a small record every setup program of this project
// carries in its image on purpose, so that the packing tool can tell a setup
// stub from any other Windows program (the packing tool itself, a program
// of someone else, an already-built setup) without relying on sizes.
//
// The record lies at the start of a section of its own, kSectionName, so
// that only a program built to carry it has one: the packing tool holds the
// same bytes among its constants, but never in such a section. 48 bytes,
// read from bytes, little-endian:
//   0  16  kMagic
//   16  4  record version (kRecordVersion)
//   20  4  payload format the stub reads (kPayloadFormat)
//   24 24  project version, NUL-padded ASCII (at most 23 characters)
// The setup program never reads it; the linker is told to keep it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/byte_order.h"

namespace stubid {
constexpr char kSectionName[] = ".cestub";  // at most 8 characters, the PE limit
constexpr uint32_t kRecordSize = 48;
constexpr uint32_t kMagicSize = 16;
constexpr uint8_t kMagic[kMagicSize] = {'C', 'E', 'S', 'e', 't',  'u',  'p',  ' ',
                                        's', 't', 'u', 'b', 0x00, 0x1A, 0xC3, 0x5A};
constexpr uint32_t kRecordVersion = 1;
constexpr uint32_t kPayloadFormat = 1;  // the archive of 36-byte records, LZHUF blocks
constexpr uint32_t kVersionFieldSize = 24;
// The project's version: the stub carries it, cepack prints it.
constexpr char kProjectVersion[] = "1.0.0";
}  // namespace stubid

struct StubIdentity {
    uint32_t recordVersion;
    uint32_t payloadFormat;
    char projectVersion[stubid::kVersionFieldSize];  // always NUL-terminated here
};

struct StubIdentityRecord {
    uint8_t bytes[stubid::kRecordSize];
};

// The record of this build, as the stub carries it.
constexpr StubIdentityRecord StubIdentityRecordOfThisBuild() {
    StubIdentityRecord r{};
    for (uint32_t i = 0; i < stubid::kMagicSize; ++i) r.bytes[i] = stubid::kMagic[i];
    WriteLe32(r.bytes + 16, stubid::kRecordVersion);
    WriteLe32(r.bytes + 20, stubid::kPayloadFormat);
    for (uint32_t i = 0; i + 1 < stubid::kVersionFieldSize && stubid::kProjectVersion[i]; ++i)
        r.bytes[24 + i] = uint8_t(stubid::kProjectVersion[i]);
    return r;
}

// Reads the record at `record` (kRecordSize bytes). False when the magic is
// not there or the version field holds no NUL.
bool StubIdentityParse(const uint8_t* record, StubIdentity* identity);
