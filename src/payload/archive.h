// The payload archive appended to the setup program: data blocks, then one
// 36-byte record per entry (4-byte size, 32-byte NUL-padded name), then the
// signed 32-bit record count as the file's last 4 bytes. Everything is found
// from the end of the file.
//
// The reader checks every count and size against the file before it reads:
// nothing outside the file is ever read and nothing is written for a record
// that does not lie inside it. A signed file (an Authenticode certificate
// table appended after the archive) is read as if the table were not there.
#pragma once
#include <cstdint>

#include "payload/byte_stream.h"
#include "payload/payload_file.h"

namespace archive {
constexpr uint32_t kRecordSize = 36;
constexpr uint32_t kNameFieldSize = 32;
constexpr uint32_t kMaxNameLength = kNameFieldSize - 1;
constexpr uint32_t kCountSize = 4;
// All positions are signed 32-bit distances from the end of the archive.
constexpr uint64_t kMaxArchiveSize = 0x7FFFFFFFu;
}  // namespace archive

// One directory record as it lies in the file.
struct ArchiveEntry {
    uint32_t dataSize;
    char entryName[archive::kNameFieldSize + 1];  // always NUL-terminated here
    bool nameTerminated;  // the 32-byte field held a NUL
};

// Little-endian helpers shared by the reader and the writer.
inline uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// True for a name the setup may write under: 1 to 31 characters, no '\', '/'
// or ':', not "." or "..".
bool IsPlainEntryName(const char* name);
