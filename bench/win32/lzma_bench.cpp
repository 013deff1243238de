// Times raw LZMA decoding beside LZHUF decoding on the same entry, both from
// memory into memory, as a Win32 program under Wine (bench/lzma_probe.py
// runs it). The LZHUF stream goes through the setup's own entry point, the
// process's decoder; the LZMA one through src/payload/lzma_decoder.h into
// the entry's whole buffer, as the setup would use it.
//
//   lzma_bench NAME.lzma NAME.lzh [RUNS]
//       NAME.lzma: properties byte, dictionary size, 64-bit length, raw
//       stream (lzma_probe --write-streams writes them). Prints one line
//       per run and decoder: "lzma <i> <seconds>" and "lzhuf <i> <seconds>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "payload/lzhuf.h"
#include "payload/lzma_decoder.h"

namespace {

std::vector<uint8_t> ReadAll(const char* path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path, "rb");
    if (!f) return data;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) data.insert(data.end(), block, block + n);
    std::fclose(f);
    return data;
}

struct Source {
    const std::vector<uint8_t>* data;
    size_t pos;
    static uint32_t Read(void* c, uint8_t* buffer, uint32_t capacity) {
        auto* s = static_cast<Source*>(c);
        size_t n = s->data->size() - s->pos;
        if (n > capacity) n = capacity;
        std::memcpy(buffer, s->data->data() + s->pos, n);
        s->pos += n;
        return static_cast<uint32_t>(n);
    }
};

struct Sink {
    uint8_t* out;
    size_t size;
    size_t pos;
    static bool Write(void* c, const uint8_t* data, uint32_t length) {
        auto* s = static_cast<Sink*>(c);
        if (length > s->size - s->pos) return false;
        std::memcpy(s->out + s->pos, data, length);
        s->pos += length;
        return true;
    }
};

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lzma_bench NAME.lzma NAME.lzh [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    std::vector<uint8_t> lzma = ReadAll(argv[1]);
    std::vector<uint8_t> lzh = ReadAll(argv[2]);
    LzmaProperties properties;
    if (lzma.size() < 13 || lzh.size() < 4 || !ParseLzmaProperties(lzma.data(), &properties)) {
        std::fprintf(stderr, "lzma_bench: unreadable input\n");
        return 1;
    }
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size |= uint64_t(lzma[5 + i]) << (8 * i);
    std::vector<uint8_t> first(size), second(size);
    std::vector<uint16_t> probabilities(LzmaProbabilityCount(properties));
    for (int r = 0; r < runs; ++r) {
        auto t = std::chrono::steady_clock::now();
        LzmaResult result = DecodeLzma(properties, lzma.data() + 13, lzma.size() - 13, first.data(),
                                       first.size(), probabilities.data(), probabilities.size());
        double lzmaSeconds = Since(t);
        Source source{&lzh, 0};
        Sink sink{second.data(), second.size(), 0};
        t = std::chrono::steady_clock::now();
        LzhufResult lzhufResult = DecodeLzhufStreamOnProcessDecoder(ByteSource{&Source::Read, &source},
                                                                    ByteSink{&Sink::Write, &sink},
                                                                    ProgressCallback{nullptr, nullptr});
        double lzhufSeconds = Since(t);
        if (result != LzmaOk || lzhufResult != LzhufOk || sink.pos != size || first != second) {
            std::fprintf(stderr, "lzma_bench: decoding failed (%d, %d)\n", result, lzhufResult);
            return 1;
        }
        std::printf("lzma %d %.6f\nlzhuf %d %.6f\n", r, lzmaSeconds, r, lzhufSeconds);
    }
    return 0;
}
