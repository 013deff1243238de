// Raw LZMA decoding (the stream inside a classic .lzma file, without its
// 13-byte header), from one memory buffer into another.
//
// The output buffer is the whole entry and doubles as the dictionary, so
// there is no window of its own and no copy out of one; the adaptive
// probabilities live in storage the caller gives. Nothing is allocated.
// Whatever the input, the decoder reads only inside [input, input + size)
// and writes only inside [output, output + size). The format has no check
// of its own: damage is mostly seen (a step past the input, a distance
// before the start, a code not spent to zero at the end), but some damage
// decodes "soundly" into wrong bytes, as does a stream without the end
// marker told a length a little above its own. The caller checks the
// bytes (the setup's payload digest would).
//
// Nothing in the setup or in cepack decodes LZMA: the decoder is measured
// against LZHUF by bench/lzma_probe.py, and docs/performance.md says why it
// is not a method of the archive.
#pragma once
#include <cstddef>
#include <cstdint>

struct LzmaProperties {
    uint32_t lc;  // literal context bits, 0..8
    uint32_t lp;  // literal position bits, 0..4
    uint32_t pb;  // position bits, 0..4
    // Matches may reach at most this far back. Values below 4096 count as
    // 4096, as the format says; the decoder needs no memory for it.
    uint32_t dictionarySize;
};

enum LzmaResult {
    LzmaOk = 0,
    LzmaBadProperties,  // lc, lp or pb out of range, or too little probability storage
    LzmaDamaged,        // not a valid stream: a bad first byte, a match reaching before the
                        // start or past the dictionary, a bad end, or input cut short
    LzmaSizeMismatch,   // a valid stream, but of another length than the one stated
};

// Reads the properties byte and the little-endian dictionary size at the
// start of a .lzma header (5 bytes). False when the byte is out of range.
bool ParseLzmaProperties(const uint8_t header[5], LzmaProperties* properties);

// The number of 16-bit probabilities a stream of these properties needs:
// 1847 plus 768 for each literal context (2^(lc+lp)); 7,991 (15.6 KB) at
// the usual lc=3, lp=0.
size_t LzmaProbabilityCount(const LzmaProperties& properties);

// Decodes one raw stream of `inputSize` bytes into exactly `outputSize`
// bytes of `output`. The stream may end with the end marker or without it
// (its length is known); bytes after its end are ignored. `probabilities`
// holds `probabilityCount` entries, at least LzmaProbabilityCount; they are
// set here. On any result but LzmaOk the output holds what was decoded up
// to the fault, the rest untouched.
LzmaResult DecodeLzma(const LzmaProperties& properties, const uint8_t* input, size_t inputSize,
                      uint8_t* output, size_t outputSize, uint16_t* probabilities, size_t probabilityCount);
