// Wraps a bare LZHUF bit stream as the one member of a level-0 LHA archive
// with method -lh1-, which stores the same bit stream, so that Debian's
// lhasa (`lha pq ARCHIVE`) can decode it as an independent check.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_order.h"

// CRC-16 with polynomial 0x8005, bits reflected, starting from 0: the
// checksum LHA keeps of a member's original bytes.
inline uint16_t LhaCrc16(const uint8_t* data, size_t size) {
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// `stream` is a whole LZHUF stream (stated length first); `original` the
// bytes it decodes to, for the member's CRC.
inline std::vector<uint8_t> WrapAsLhaMember(const std::vector<uint8_t>& stream, const uint8_t* original,
                                            size_t originalSize, const std::string& name) {
    std::vector<uint8_t> h;
    uint32_t packed = static_cast<uint32_t>(stream.size() - 4);
    h.push_back(0);  // header size, set below
    h.push_back(0);  // header checksum, set below
    for (char c : std::string("-lh1-")) h.push_back(static_cast<uint8_t>(c));
    AppendLe32(&h, packed);
    AppendLe32(&h, static_cast<uint32_t>(originalSize));
    AppendLe32(&h, 0x58210000);  // a DOS date and time in 2024
    h.push_back(0x20);           // archive attribute
    h.push_back(0);              // header level
    h.push_back(static_cast<uint8_t>(name.size()));
    for (char c : name) h.push_back(static_cast<uint8_t>(c));
    uint16_t crc = LhaCrc16(original, originalSize);
    AppendLe16(&h, crc);
    h[0] = static_cast<uint8_t>(h.size() - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
    h[1] = sum;
    h.insert(h.end(), stream.begin() + 4, stream.end());
    h.push_back(0);  // end of archive
    return h;
}
