// The single-byte Windows code pages cepack converts text to.
#pragma once
#include <cstdint>

namespace cepack {

struct CodePageTable {
    uint32_t codePage;
    const uint16_t* high;  // code point of bytes 0x80..0xFF; 0xFFFF: undefined
};

extern const CodePageTable kCodePageTables[];
extern const uint32_t kCodePageTableCount;

}  // namespace cepack
