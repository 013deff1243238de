// The headers of a PE image (a Windows program), read field by field from
// bytes: the DOS header's pointer to the PE signature, the signature and the
// file header, the kind of the optional header and where its data
// directories lie, one data directory, one section header. The archive
// reader finds a signer's certificate table with it, cepack the sections and
// the resources of the setup program it builds from.
//
// Nothing here reads a file or checks a length: every function reads exactly
// the bytes it names from what it is given, and the caller has checked that
// they lie inside the file or buffer. The functions are inline: the setup
// program, which needs only the way to the certificate table, carries no more
// of them than that.
#pragma once
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"

namespace pe {
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kSignatureOffsetField = 0x3C;  // in the DOS header
constexpr uint32_t kFileHeaderSize = 20;
// From the signature: the signature (4 bytes), the file header, then the
// optional header.
constexpr uint32_t kOptionalHeaderAt = 4 + kFileHeaderSize;
constexpr uint32_t kSectionHeaderSize = 40;
// Section header fields.
constexpr uint32_t kSectionVirtualSizeAt = 8;
constexpr uint32_t kSectionVirtualAddressAt = 12;
constexpr uint32_t kSectionRawSizeAt = 16;
constexpr uint32_t kSectionRawOffsetAt = 20;
constexpr uint32_t kDirectoryEntrySize = 8;
// Optional header fields that lie at the same offset in PE32 and PE32+.
constexpr uint32_t kInitialisedDataSizeAt = 8;
constexpr uint32_t kSectionAlignmentAt = 32;
constexpr uint32_t kFileAlignmentAt = 36;
constexpr uint32_t kImageSizeAt = 56;
constexpr uint32_t kChecksumAt = 64;
// Data directories.
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;  // its "address" is a file offset, not an RVA
// The Windows loader's own limit on the section count.
constexpr uint32_t kMaxSections = 96;
// The optional header's first field: its kind.
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
}  // namespace pe

// From the DOS header (pe::kDosHeaderSize bytes): true when it starts with
// "MZ", with the file offset of the PE signature in `*signatureAt`.
inline bool PeReadDosHeader(const uint8_t* dos, uint32_t* signatureAt) {
    if (dos[0] != 'M' || dos[1] != 'Z') return false;
    *signatureAt = ReadLe32(dos + pe::kSignatureOffsetField);
    return true;
}

struct PeFileHeader {
    uint16_t sectionCount;
    uint16_t optionalHeaderSize;  // the section table follows the optional header
};
// From the signature and the file header (pe::kOptionalHeaderAt bytes at the
// signature's offset): true when the signature is "PE\0\0".
inline bool PeReadFileHeader(const uint8_t* signature, PeFileHeader* header) {
    if (std::memcmp(signature, "PE\0\0", 4) != 0) return false;
    header->sectionCount = ReadLe16(signature + 4 + 2);
    header->optionalHeaderSize = ReadLe16(signature + 4 + 16);
    return true;
}

// Where an optional header keeps the number of its data directories and the
// directories themselves, as offsets from its start; the two kinds differ.
struct PeOptionalLayout {
    uint32_t directoryCountAt;
    uint32_t directoriesAt;
};
// From the optional header's first two bytes, its kind: true for PE32 and
// PE32+, false for any other.
inline bool PeReadOptionalKind(const uint8_t* optionalHeader, PeOptionalLayout* layout) {
    const uint16_t magic = ReadLe16(optionalHeader);
    if (magic == pe::kPe32Magic) {
        *layout = PeOptionalLayout{92, 96};
    } else if (magic == pe::kPe32PlusMagic) {
        *layout = PeOptionalLayout{108, 112};
    } else {
        return false;
    }
    return true;
}

struct PeDirectory {
    uint32_t address;
    uint32_t size;
};
// One data directory entry (pe::kDirectoryEntrySize bytes).
inline PeDirectory PeReadDirectory(const uint8_t* entry) {
    return PeDirectory{ReadLe32(entry), ReadLe32(entry + 4)};
}

struct PeSection {
    char name[9];  // the 8-byte name field, NUL-terminated here
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t rawSize;    // the bytes of the section that the file holds
    uint32_t rawOffset;  // where they start in the file
};
// One section header (pe::kSectionHeaderSize bytes).
inline PeSection PeReadSection(const uint8_t* header) {
    PeSection s;
    std::memcpy(s.name, header, 8);
    s.name[8] = '\0';
    s.virtualSize = ReadLe32(header + pe::kSectionVirtualSizeAt);
    s.virtualAddress = ReadLe32(header + pe::kSectionVirtualAddressAt);
    s.rawSize = ReadLe32(header + pe::kSectionRawSizeAt);
    s.rawOffset = ReadLe32(header + pe::kSectionRawOffsetAt);
    return s;
}
