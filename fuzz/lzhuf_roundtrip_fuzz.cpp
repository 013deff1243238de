// Encoder then decoder: any input must come back byte for byte, at both
// levels, through a decoder whose ring still holds the previous stream's tail
// (a conforming stream never reads it), and the encoder's own stream must
// end exactly at its stated length with nothing left over.
#include "fuzz_support.h"
#include "common/byte_order.h"
#include "payload/lzhuf.h"

namespace {

LzhufDecoder g_dirtyDecoder;  // never reset between inputs

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const uint8_t* input = data + 1;
    const uint32_t inputSize = uint32_t(size - 1);
    LzhufLevel level = (mode & 1) ? LzhufLevelBest : LzhufLevelFast;

    MemorySource plain{input, inputSize, 0, uint32_t(mode >> 3) * 37, 0};
    MemorySink packed{{}, 0, UINT64_MAX, 0, false};
    ProgressLog encodeLog;
    LzhufEncodeResult encoded = EncodeLzhufStream(
        MakeMemorySource(&plain), inputSize, MakeMemorySink(&packed), MakeProgressLog(&encodeLog), level);
    FUZZ_CHECK(encoded == LzhufEncodeOk);
    FUZZ_CHECK(encodeLog.rising);
    FUZZ_CHECK(packed.bytes.size() >= 4);
    const uint8_t* header = packed.bytes.data();
    FUZZ_CHECK(ReadLe32(header) == inputSize);
    // LZHUF never grows data by more than one bit in eight plus the header
    // and the last byte's padding; a literal costs at most 22 bits only once
    // the tree is skewed by frequent symbols, so allow the worst symbol code.
    FUZZ_CHECK(packed.bytes.size() <= 4 + (uint64_t(inputSize) * 22 + 7) / 8 + 1);

    MemorySource stream{packed.bytes.data(), packed.bytes.size(), 0, uint32_t(mode >> 3) * 53, 0};
    MemorySink unpacked{{}, 0, UINT64_MAX, 0, false};
    ProgressLog decodeLog;
    LzhufResult decoded = DecodeLzhufStream(&g_dirtyDecoder, MakeMemorySource(&stream),
                                            MakeMemorySink(&unpacked), MakeProgressLog(&decodeLog));
    FUZZ_CHECK(decoded == LzhufOk);
    FUZZ_CHECK(unpacked.total == inputSize);
    FUZZ_CHECK(inputSize == 0 || memcmp(unpacked.bytes.data(), input, inputSize) == 0);
    FUZZ_CHECK(decodeLog.rising);
    FUZZ_CHECK(decodeLog.reports <= 101);
    FUZZ_CHECK(inputSize == 0 ? decodeLog.reports == 0 : decodeLog.last == 100);
    return 0;
}
