// CRC-32 as zlib's crc32() computes it (the reflected polynomial 0xEDB88320,
// all bits inverted before and after), so any packer that links zlib, or any
// other common CRC-32, writes the values the setup checks.
#pragma once
#include <cstddef>
#include <cstdint>

// Extends `crc` (0 for a new run of bytes) over `length` bytes of `data` and
// returns the new value: Crc32Update(Crc32Update(0, a), b) equals the CRC of
// a followed by b, as with zlib.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);
