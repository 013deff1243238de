// The LZHUF decoder over arbitrary input, read in pieces of a size the input
// picks. Whatever the bits say, decoding must end, stay within the stated
// length plus one final match, never make more than a match per bit of input,
// report rising percentages, and stop at a refused write. A fresh decoder
// must also give exactly the bytes and percentages of the plain reference
// decoder, also where the input ends.
#include "fuzz_support.h"
#include "common/byte_order.h"
#include "lzhuf_reference.h"
#include "payload/lzhuf.h"

namespace {

LzhufDecoder g_freshDecoder;  // cleared for every input

std::vector<uint32_t> g_reports;

void Record(void* context, uint32_t percent) {
    ProgressLogReport(context, percent);
    g_reports.push_back(percent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: how the source and sink behave; the rest is the stream.
    const uint8_t mode = data[0];
    const uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;

    static const uint32_t kPieces[8] = {0, 1, 2, 3, 7, 64, 4095, 4097};
    MemorySource source{stream, streamSize, 0, kPieces[mode & 7], 0};
    // Some runs refuse the output part-way, as a full disk would; those go
    // through the process's own decoder, which keeps its state across inputs
    // as the setup keeps it across entries.
    const bool refusing = (mode & 0x08) != 0;
    MemorySink sink{{}, 0, refusing ? 0 : UINT64_MAX, 0, false};
    if (refusing) sink.refuseAfter = 1 + (mode >> 4) * 997;
    ProgressLog log;
    MakeProgressLog(&log);
    g_reports.clear();
    LzhufResult result;
    if (refusing) {
        result = DecodeLzhufStreamOnProcessDecoder(MakeMemorySource(&source), MakeMemorySink(&sink),
                                                   ProgressCallback{Record, &log});
    } else {
        memset(&g_freshDecoder, 0, sizeof g_freshDecoder);
        result = DecodeLzhufStream(&g_freshDecoder, MakeMemorySource(&source), MakeMemorySink(&sink),
                                   ProgressCallback{Record, &log});
    }

    if (streamSize < 4) {
        FUZZ_CHECK(result == LzhufHeaderTruncated);
        FUZZ_CHECK(sink.total == 0 && log.reports == 0);
        return 0;
    }
    const uint32_t stated = ReadLe32(stream);
    // One final match may run past the stated length, by 59 bytes at most.
    FUZZ_CHECK(sink.total <= uint64_t(stated) + lzhuf::kLongestMatch - 1);
    // Every step takes at least one bit and writes at most one match; padding
    // past the input is never decoded.
    FUZZ_CHECK(sink.total <= uint64_t(streamSize - 4) * 8 * lzhuf::kLongestMatch);
    FUZZ_CHECK(log.rising);
    // A refused write is never passed over in silence.
    FUZZ_CHECK(sink.refused == (result == LzhufWriteFailed));
    switch (result) {
        case LzhufOk:
            FUZZ_CHECK(sink.total >= stated);
            if (stated == 0) FUZZ_CHECK(log.reports == 0);
            // 0..100 once each, plus values above 100 for a final overrun.
            if (sink.total == stated) FUZZ_CHECK(log.reports <= 101 && (stated == 0 || log.last == 100));
            break;
        case LzhufInputExhausted:
            FUZZ_CHECK(sink.total < stated);
            break;
        case LzhufWriteFailed:
            break;
        case LzhufHeaderTruncated:
            FUZZ_CHECK(false);
            break;
    }
    // Once the source has said it is exhausted it is not asked again.
    FUZZ_CHECK(source.emptyReads <= 1);

    if (!refusing) {
        ReferenceDecode expected = ReferenceDecodeLzhuf(stream, streamSize);
        FUZZ_CHECK(expected.exhausted == (result == LzhufInputExhausted));
        FUZZ_CHECK(expected.output == sink.bytes);
        FUZZ_CHECK(expected.reports == g_reports);
    }
    return 0;
}
