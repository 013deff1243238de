// Table-driven CRC-32, eight bytes a step ("slicing by eight"). The tables
// are made on first use in static storage, so they cost the setup's file
// nothing; eight tables rather than one make the check of a large payload
// about five times faster, which is what keeps it off the user's wait (four
// tables gave a little over half of this speed).
#include "payload/crc32.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

struct Crc32Tables {
    bool made;
    uint32_t t[8][256];
};

Crc32Tables g_tables;

void MakeTables() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
        g_tables.t[0][n] = c;
    }
    // t[k][n] is the CRC of byte n followed by k zero bytes.
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k)
            g_tables.t[k][n] = g_tables.t[0][g_tables.t[k - 1][n] & 0xFF] ^ (g_tables.t[k - 1][n] >> 8);
    g_tables.made = true;
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
    if (!g_tables.made) MakeTables();
    const uint32_t(&t)[8][256] = g_tables.t;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    // Bytes are combined one by one into the words, so the loop is the same
    // on any byte order and needs no aligned reads.
    while (length >= 8) {
        c ^= uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        const uint32_t high =
            uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24);
        c = t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
            t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
        p += 8;
        length -= 8;
    }
    while (length-- != 0) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}
