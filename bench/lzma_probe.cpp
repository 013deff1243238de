// A second compression method, measured: raw LZMA (our decoder,
// src/payload/lzma_decoder.h, over streams from liblzma) against our LZHUF
// codec on the same data, natively, one core. Prints one Markdown table of
// sizes and one of decode speeds (medians of interleaved runs).
//
//   lzma_probe [--runs N] [--mib N] [--write-streams DIR] [FILE...]
//
// FILEs are measured beside the generated corpora (text, machine code,
// random bytes of N MiB each). --write-streams leaves each FILE's picked
// stream in DIR as NAME.lzma (the 5 properties bytes, the 8-byte length,
// the raw stream) and its LZHUF stream as NAME.lzh, for the Win32 bench.
//
// LZMA rows: "9e" is liblzma's strongest preset with an 8 MB dictionary
// (bench/download_size.py's setting); "picked" is what the setup would
// ship: the same parse with the dictionary as large as the entry (the
// decoder decodes into the whole entry, so a larger dictionary costs it
// nothing) and the better of lc3/lp0/pb2 and lc0/lp2/pb2 (machine code
// aligned to 4 bytes), without the end marker. Sizes count the stream
// alone; the LZHUF ones include its 4-byte stated length.
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/payload/memory_streams.h"
#include "bench_corpus.h"
#include "payload/lzhuf.h"
#include "payload/lzma_decoder.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "lzma_probe: %s\n", what);
    std::exit(1);
}

struct LzmaStream {
    LzmaProperties properties;
    Bytes data;
};

void FillOptions(lzma_options_lzma* options, const LzmaProperties& p, size_t size) {
    if (lzma_lzma_preset(options, 9 | LZMA_PRESET_EXTREME)) Fail("no preset 9e");
    options->lc = p.lc;
    options->lp = p.lp;
    options->pb = p.pb;
    options->dict_size = p.dictionarySize;
    options->ext_flags = 0;
    options->ext_size_low = static_cast<uint32_t>(size);
    options->ext_size_high = static_cast<uint32_t>(uint64_t(size) >> 32);
}

LzmaStream EncodeLzma(const Bytes& input, const LzmaProperties& p) {
    lzma_options_lzma options;
    FillOptions(&options, p, input.size());
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    LzmaStream s{p, Bytes(input.size() + input.size() / 4 + 4096)};
    size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, input.data(), input.size(), s.data.data(), &written,
                               s.data.size()) != LZMA_OK) {
        Fail("liblzma could not encode");
    }
    s.data.resize(written);
    return s;
}

// The dictionary the picked setting asks for: the entry's size (at least
// liblzma's 4 KiB, at most 64 MiB, which bounds the encoder's memory).
uint32_t EntryDictionary(size_t size) {
    return static_cast<uint32_t>(std::clamp<size_t>(size, 4096, size_t(64) << 20));
}

Bytes EncodeLzhuf(const Bytes& input, LzhufLevel level) {
    MemorySource source{&input};
    MemorySink sink;
    if (EncodeLzhufStream(source.Seam(), static_cast<uint32_t>(input.size()), sink.Seam(),
                          ProgressCallback{nullptr, nullptr}, level) != LzhufEncodeOk) {
        Fail("LZHUF could not encode");
    }
    return sink.data;
}

// Each decoder writes into storage kept across runs, and each result is
// checked against the original outside the clock. A small entry is decoded
// several times within one timing (about 16 MB of output), so that its row
// does not rest on a few milliseconds.
int Repeats(size_t size) { return int(std::max<size_t>(1, (size_t(16) << 20) / std::max<size_t>(size, 1))); }

double TimeLzhuf(const Bytes& stream, const Bytes& expected) {
    static LzhufDecoder decoder;
    static MemorySink sink;
    sink.data.clear();
    sink.data.reserve(expected.size() + 64);
    const int repeats = Repeats(expected.size());
    LzhufResult r = LzhufOk;
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
        sink.data.clear();
        MemorySource source{&stream};
        r = DecodeLzhufStream(&decoder, source.Seam(), sink.Seam(), ProgressCallback{nullptr, nullptr});
    }
    double seconds = Seconds(t) / repeats;
    if (r != LzhufOk || sink.data != expected) Fail("LZHUF decoding failed");
    return seconds;
}

double TimeOurLzma(const LzmaStream& s, const Bytes& expected, Bytes* out) {
    static std::vector<uint16_t> probabilities;
    probabilities.resize(LzmaProbabilityCount(s.properties));
    out->assign(expected.size(), 0);
    const int repeats = Repeats(expected.size());
    LzmaResult r = LzmaOk;
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
        r = DecodeLzma(s.properties, s.data.data(), s.data.size(), out->data(), out->size(),
                       probabilities.data(), probabilities.size());
    }
    double seconds = Seconds(t) / repeats;
    if (r != LzmaOk || *out != expected) Fail("our LZMA decoding failed");
    return seconds;
}

double TimeLiblzma(const LzmaStream& s, const Bytes& expected, Bytes* out) {
    lzma_options_lzma options;
    FillOptions(&options, s.properties, expected.size());
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    out->assign(expected.size(), 0);
    size_t inPos = 0, outPos = 0;
    const int repeats = Repeats(expected.size());
    lzma_ret r = LZMA_OK;
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
        inPos = outPos = 0;
        r = lzma_raw_buffer_decode(filters, nullptr, s.data.data(), &inPos, s.data.size(), out->data(),
                                   &outPos, out->size());
    }
    double seconds = Seconds(t) / repeats;
    if (r != LZMA_OK || outPos != expected.size() || *out != expected) Fail("liblzma decoding failed");
    return seconds;
}

void WriteFile(const std::string& path, const Bytes& head, const Bytes& body) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    f.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
    if (!f) Fail("cannot write a stream file");
}

// NAME.lzma as the Win32 bench reads it: properties byte, dictionary size,
// 64-bit length (little-endian), raw stream.
void WriteStreams(const std::string& dir, const std::string& name, const LzmaStream& s, const Bytes& lzhuf,
                  size_t size) {
    Bytes head;
    head.push_back(static_cast<uint8_t>((s.properties.pb * 5 + s.properties.lp) * 9 + s.properties.lc));
    for (int i = 0; i < 4; ++i) head.push_back(static_cast<uint8_t>(s.properties.dictionarySize >> (8 * i)));
    for (int i = 0; i < 8; ++i) head.push_back(static_cast<uint8_t>(uint64_t(size) >> (8 * i)));
    WriteFile(dir + "/" + name + ".lzma", head, s.data);
    WriteFile(dir + "/" + name + ".lzh", {}, lzhuf);
}

struct Corpus {
    std::string name;
    Bytes data;
    bool file;
};

struct Measured {
    std::string name;
    size_t size;
    size_t lzhufFast, lzhufBest, lzma9e, picked;
    LzmaProperties pickedProperties;
    double lzhufMbps, oursMbps, liblzmaMbps;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    size_t mib = 4;
    std::string streamDir;
    std::vector<Corpus> corpora;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--mib") && i + 1 < argc)
            mib = size_t(std::max(1, std::atoi(argv[++i])));
        else if (!std::strcmp(argv[i], "--write-streams") && i + 1 < argc)
            streamDir = argv[++i];
        else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: lzma_probe [--runs N] [--mib N] [--write-streams DIR] [FILE...]\n");
            return 2;
        } else
            files.push_back(argv[i]);
    }
    const size_t size = mib << 20;
    corpora.push_back({"text", bench::DocumentationText(size, 1), false});
    corpora.push_back({"binary", bench::MachineCode(size, 2), false});
    corpora.push_back({"random", bench::RandomBytes(size, 3), false});
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) Fail(("cannot read " + f).c_str());
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        corpora.push_back({f.substr(f.find_last_of('/') + 1), data, true});
    }

    std::vector<Measured> rows;
    Measured total{"all files", 0, 0, 0, 0, 0, {}, 0, 0, 0};
    double totalLzhuf = 0, totalOurs = 0, totalLiblzma = 0;
    for (const Corpus& c : corpora) {
        const Bytes& data = c.data;
        Bytes fast = EncodeLzhuf(data, LzhufLevelFast);
        Bytes best = EncodeLzhuf(data, LzhufLevelBest);
        LzmaStream nineE = EncodeLzma(data, {3, 0, 2, 8u << 20});
        const uint32_t dictionary = EntryDictionary(data.size());
        LzmaStream picked = EncodeLzma(data, {3, 0, 2, dictionary});
        LzmaStream aligned = EncodeLzma(data, {0, 2, 2, dictionary});
        if (aligned.data.size() < picked.data.size()) picked = aligned;
        if (!streamDir.empty() && c.file) WriteStreams(streamDir, c.name, picked, fast, data.size());

        // The three decoders take turns, so that each meets the same load.
        std::vector<double> lzhufTimes, oursTimes, liblzmaTimes;
        Bytes out;
        for (int r = 0; r < runs; ++r) {
            lzhufTimes.push_back(TimeLzhuf(fast, data));
            oursTimes.push_back(TimeOurLzma(picked, data, &out));
            liblzmaTimes.push_back(TimeLiblzma(picked, data, &out));
        }
        const double mb = double(data.size()) / 1e6;
        Measured m{c.name,
                   data.size(),
                   fast.size(),
                   best.size(),
                   nineE.data.size(),
                   picked.data.size(),
                   picked.properties,
                   mb / Median(lzhufTimes),
                   mb / Median(oursTimes),
                   mb / Median(liblzmaTimes)};
        rows.push_back(m);
        if (c.file) {
            total.size += m.size;
            total.lzhufFast += m.lzhufFast;
            total.lzhufBest += m.lzhufBest;
            total.lzma9e += m.lzma9e;
            total.picked += m.picked;
            totalLzhuf += Median(lzhufTimes);
            totalOurs += Median(oursTimes);
            totalLiblzma += Median(liblzmaTimes);
        }
        std::fprintf(stderr, "lzma_probe: %s measured\n", c.name.c_str());
    }
    if (total.size > 0) {
        const double mb = double(total.size) / 1e6;
        total.lzhufMbps = mb / totalLzhuf;
        total.oursMbps = mb / totalOurs;
        total.liblzmaMbps = mb / totalLiblzma;
        rows.push_back(total);
    }

    std::printf("Compressed sizes, as a share of the original (%zu MiB corpora):\n\n", mib);
    std::printf(
        "| data | bytes | LZHUF fast | LZHUF best | LZMA 9e | LZMA picked | picked settings | picked vs "
        "LZHUF best |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Measured& m : rows) {
        const double n = double(m.size);
        std::printf("| %s | %zu | %.3f | %.3f | %.3f | %.3f | ", m.name.c_str(), m.size, m.lzhufFast / n,
                    m.lzhufBest / n, m.lzma9e / n, m.picked / n);
        if (&m == &rows.back() && total.size > 0)
            std::printf("per file |");
        else
            std::printf("lc%u lp%u pb%u, %u KiB |", m.pickedProperties.lc, m.pickedProperties.lp,
                        m.pickedProperties.pb, m.pickedProperties.dictionarySize >> 10);
        std::printf(" %.3fx |\n", double(m.picked) / double(m.lzhufBest));
    }
    std::printf(
        "\nDecoding, native, one core, MB/s of output, medians of %d interleaved runs; LZHUF from its\n"
        "default (fast) stream into a growing buffer, LZMA from the picked stream into the entry's\n"
        "buffer:\n\n",
        runs);
    std::printf(
        "| data | LZHUF (ours) | LZMA (ours) | LZMA (liblzma) | ours LZMA vs LZHUF | ours vs liblzma |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Measured& m : rows) {
        std::printf("| %s | %.1f | %.1f | %.1f | %.2fx | %.2fx |\n", m.name.c_str(), m.lzhufMbps, m.oursMbps,
                    m.liblzmaMbps, m.oursMbps / m.lzhufMbps, m.oursMbps / m.liblzmaMbps);
    }
    return 0;
}
