// Little-endian reads and writes: every format the setup and cepack read or
// write (the payload archive, LZHUF's stated length, bitmaps, PE headers,
// resources, cabinets) stores its numbers low byte first. Fields are always
// read from bytes, never by laying a struct over them, so the host's own
// byte order and alignment never matter.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
constexpr uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr void WriteLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
constexpr void WriteLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The same values appended to a growing byte buffer.
inline void AppendLe16(std::vector<uint8_t>* out, uint16_t v) {
    uint8_t b[2];
    WriteLe16(b, v);
    out->insert(out->end(), b, b + 2);
}
inline void AppendLe32(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    WriteLe32(b, v);
    out->insert(out->end(), b, b + 4);
}
