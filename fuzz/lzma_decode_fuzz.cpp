// The raw LZMA decoder over arbitrary input: first byte the properties
// (lc/lp/pb as in a .lzma header), two bytes the stated length, the rest
// the stream. Whatever the bytes, decoding must end, stay inside the input,
// output and probability buffers (the sanitizers see each at its exact
// size), report one of its results, and decode the same way twice: the
// probabilities are set afresh by every call.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "payload/lzma_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    uint8_t header[5] = {data[0], 0, 0x10, 0, 0};  // a 4 KiB dictionary
    LzmaProperties properties;
    if (!ParseLzmaProperties(header, &properties)) return 0;
    // lc+lp above 4 needs megabytes of probabilities; liblzma writes none.
    if (properties.lc + properties.lp > 4) return 0;
    const size_t outputSize = size_t(data[1]) | size_t(data[2]) << 8;
    std::vector<uint8_t> input(data + 3, data + size);
    std::vector<uint16_t> probabilities(LzmaProbabilityCount(properties));
    std::vector<uint8_t> first(outputSize), second(outputSize);
    LzmaResult a = DecodeLzma(properties, input.data(), input.size(), first.data(), first.size(),
                              probabilities.data(), probabilities.size());
    FUZZ_CHECK(a == LzmaOk || a == LzmaDamaged || a == LzmaSizeMismatch);
    LzmaResult b = DecodeLzma(properties, input.data(), input.size(), second.data(), second.size(),
                              probabilities.data(), probabilities.size());
    FUZZ_CHECK(a == b);
    FUZZ_CHECK(first == second);
    return 0;
}
