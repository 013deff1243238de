// Codec benchmark: our decoder, the encoder's levels, the two yardstick
// parses (lzhuf_yardsticks.h) and lhasa's decoder of the same bit stream (as
// an -lh1- member), side by side on generated text, machine code and random
// bytes. Prints one table of medians.
//
//   lzhuf_bench [--runs N] [--mib N] [FILE...]
//
// FILEs, when given, are measured as extra corpora. MB/s counts megabytes
// (10^6) of uncompressed data per second of one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "../tests/payload/lzhuf_lha.h"
#include "../tests/payload/memory_streams.h"
#include "bench_corpus.h"
#include "lzhuf_yardsticks.h"
#include "payload/lzhuf.h"

namespace {

// Appends to a vector the caller keeps, so that repeated runs reuse its
// memory instead of growing a fresh one while the clock runs.
struct Sink {
    // Borrowed: the vector must outlive the sink and any coder that writes to it.
    BenchBytes* out;
    // Static, so that it fits the plain function pointer in ByteSink; `c` is the Sink given beside
    // it. It never refuses a block.
    static bool Write(void* c, const uint8_t* data, uint32_t length) {
        auto* s = static_cast<Sink*>(c);
        s->out->insert(s->out->end(), data, data + length);
        return true;
    }
};

// Elapsed time, not processor time, so other load on the machine shows in it. The steady clock
// keeps a change of the system time out of the figures.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Takes a copy because it sorts. An even count gives the mean of the middle two: 1, 3, 4, 10 gives
// 3.5. The list must not be empty, which the callers see to.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The encoder's levels and the yardsticks, one row each.
enum BenchEncoder {
    BenchEncodeFast,
    BenchEncodeBest,
    BenchEncodeGreedy,
    BenchEncodeTraditional,
    BenchEncoderCount,
};

// Sends the input to the chosen encoder: the yardsticks read it straight from memory, the two
// levels through a source. Sizes travel as 32 bits, so an input has to stay below 4 GiB.
bool Encode(BenchEncoder encoder, const BenchBytes& input, ByteSink sink) {
    const uint32_t size = static_cast<uint32_t>(input.size());
    if (encoder == BenchEncodeGreedy) return EncodeGreedyYardstick(input.data(), size, sink);
    if (encoder == BenchEncodeTraditional) return EncodeTraditionalYardstick(input.data(), size, sink);
    MemorySource source{&input};
    LzhufLevel level = encoder == BenchEncodeBest ? LzhufLevelBest : LzhufLevelFast;
    return EncodeLzhufStream(source.Seam(), size, sink, ProgressCallback{nullptr, nullptr}, level) ==
           LzhufEncodeOk;
}

// One timed encode into `stream`.
double EncodeOnce(const BenchBytes& input, BenchEncoder encoder, BenchBytes* stream) {
    stream->clear();
    // Room is made before the clock starts, with an eighth to spare for data that does not shrink:
    // 10 MiB of input reserves 11,796,544 bytes. On later runs the capacity is already there.
    stream->reserve(input.size() + input.size() / 8 + 64);
    Sink sink{stream};
    auto t = std::chrono::steady_clock::now();
    bool encoded = Encode(encoder, input, ByteSink{&Sink::Write, &sink});
    double seconds = Seconds(t);
    if (!encoded) {
        std::fprintf(stderr, "encoding failed\n");
        std::exit(1);
    }
    return seconds;
}

// One timed decode, checked against the original.
double DecodeOnce(const BenchBytes& stream, const BenchBytes& expected) {
    // Both statics live on between calls, so the output buffer keeps the capacity of the largest
    // corpus decoded so far.
    static LzhufDecoder decoder;
    static BenchBytes out;
    out.clear();
    out.reserve(expected.size() + 64);
    MemorySource source{&stream};
    Sink sink{&out};
    auto t = std::chrono::steady_clock::now();
    LzhufResult result = DecodeLzhufStream(&decoder, source.Seam(), ByteSink{&Sink::Write, &sink},
                                           ProgressCallback{nullptr, nullptr});
    double seconds = Seconds(t);
    // The comparison comes after the clock has been read and costs the figure nothing.
    if (result != LzhufOk || out != expected) {
        std::fprintf(stderr, "decoding failed: %d\n", result);
        std::exit(1);
    }
    return seconds;
}

// The same stream as the one member of an -lh1- archive for lhasa.
struct LhasaRun {
    // Empty when no directory was made; RemoveLhasa goes by this and not by `command`.
    std::string dir;
    std::string command;  // empty when lha is missing or disagrees
};

// Writes the archive, has lha unpack it once, and sets `command` only if the output equals the
// original byte for byte. In all other cases `command` stays empty and the caller leaves lhasa out
// of the table.
LhasaRun PrepareLhasa(const BenchBytes& stream, const BenchBytes& original) {
    LhasaRun run;
    if (std::system("command -v lha >/dev/null 2>&1") != 0) return run;
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char dir[] = "/tmp/lzhuf_bench_XXXXXX";
    if (!mkdtemp(dir)) return run;
    // Set before the steps that may fail, so that the directory is removed even when `command`
    // stays empty.
    run.dir = dir;
    std::string archive = run.dir + "/corpus.lzh";
    std::string check = run.dir + "/corpus.out";
    BenchBytes lzh = WrapAsLhaMember(stream, original.data(), original.size(), "corpus.bin");
    // The stream is a temporary that closes at the end of this statement, so the archive is
    // complete on disk before lha opens it.
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(lzh.data()), static_cast<std::streamsize>(lzh.size()));
    std::string verify = "lha pq '" + archive + "' > '" + check + "' 2>/dev/null";
    if (std::system(verify.c_str()) == 0) {
        std::ifstream f(check, std::ios::binary);
        BenchBytes got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (got == original) {
            // The timed command discards its output, which keeps the writing of a file out of the
            // measurement.
            run.command = "lha pq '" + archive + "' > /dev/null 2>&1";
        } else {
            std::fprintf(stderr, "lhasa's output differs from the original\n");
        }
    }
    return run;
}

// Times the whole command, including the start of the shell and of lha and the reading of the
// archive, unlike the in-process decoders. 0 stands for a failed run.
double LhasaOnce(const LhasaRun& run) {
    auto t = std::chrono::steady_clock::now();
    if (std::system(run.command.c_str()) != 0) return 0;
    return Seconds(t);
}

void RemoveLhasa(const LhasaRun& run) {
    // The test keeps rm from being called when there is no directory.
    if (!run.dir.empty()) std::system(("rm -rf '" + run.dir + "'").c_str());
}

struct Corpus {
    // At most 8 characters, as the table pads this column but does not cut it.
    std::string name;
    BenchBytes data;
};

// Prints one table line. A reference or ratio of 0 means there is none and leaves the cell blank,
// so the columns still line up. A speed of 300 against a reference of 200 prints as 1.50x.
void Row(const char* corpus, const char* what, double mbps, double refMbps, double ratio) {
    std::printf("| %-8s | %-22s | %8.1f |", corpus, what, mbps);
    if (refMbps > 0)
        std::printf(" %7.2fx |", mbps / refMbps);
    else
        std::printf(" %8s |", "");
    if (ratio > 0)
        std::printf(" %6.3f |\n", ratio);
    else
        std::printf(" %6s |\n", "");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    size_t mib = 10;
    std::vector<Corpus> corpora;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // An option in last place has no value, fails this test and ends at the usage message. A
        // value that is no number counts as 0 and is raised to 1, so there is at least one run and
        // one MiB.
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--mib") && i + 1 < argc)
            mib = std::max(1, std::atoi(argv[++i]));
        else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: lzhuf_bench [--runs N] [--mib N] [FILE...]\n");
            return 2;
        } else
            files.push_back(argv[i]);
    }
    size_t size = mib << 20;
    // Fixed seeds, so that runs of the same build with the same --mib measure the same data.
    corpora.push_back({"text", bench::DocumentationText(size, 1)});
    corpora.push_back({"binary", bench::MachineCode(size, 2)});
    corpora.push_back({"random", bench::RandomBytes(size, 3)});
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        // Files are opened before anything is timed, so a wrong path stops the program at once.
        if (!in) {
            std::fprintf(stderr, "%s: cannot be read\n", f.c_str());
            return 1;
        }
        BenchBytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // name.
        std::string name = f.substr(f.find_last_of('/') + 1);
        corpora.push_back({name.substr(0, 8), data});
    }

    std::printf("LZHUF codec, %d runs each (medians), %zu MiB corpora, one core\n\n", runs, mib);
    std::printf("| corpus   | codec                  |     MB/s | vs ref.  |  ratio |\n");
    std::printf("|----------|------------------------|----------|----------|--------|\n");
    for (const Corpus& c : corpora) {
        // Millions of bytes for the speeds; `n` below is the plain count for the ratios.
        const double mb = double(c.data.size()) / 1e6;
        const double n = double(c.data.size());
        // The levels take turns, as the decoders do below, so that each
        // meets the same load; the slow ones run on half the turns.
        BenchBytes streams[BenchEncoderCount];
        std::vector<double> encodeTimes[BenchEncoderCount];
        for (int r = 0; r < runs; ++r) {
            for (int k = 0; k < BenchEncoderCount; ++k) {
                // With 5 runs the encoders after the first get 2 turns, r = 0 and 1. The lower
                // bound of 1 holds for a single run too, so each has a time for its median.
                if (k > 0 && r >= std::max(1, runs / 2)) continue;
                // Each turn overwrites the stream of the one before; the decoders below get the
                // last.
                encodeTimes[k].push_back(EncodeOnce(c.data, BenchEncoder(k), &streams[k]));
            }
        }
        const BenchBytes& fast = streams[BenchEncodeFast];
        const BenchBytes& best = streams[BenchEncodeBest];
        const BenchBytes& greedy = streams[BenchEncodeGreedy];
        const BenchBytes& traditional = streams[BenchEncodeTraditional];
        const double fastTime = Median(encodeTimes[BenchEncodeFast]);
        const double bestTime = Median(encodeTimes[BenchEncodeBest]);
        const double greedyTime = Median(encodeTimes[BenchEncodeGreedy]);
        const double traditionalTime = Median(encodeTimes[BenchEncodeTraditional]);
        // Called for its check alone: the time is dropped, and a mismatch ends the program.
        DecodeOnce(greedy, c.data);  // the yardsticks' streams must be sound too
        DecodeOnce(traditional, c.data);
        // Our decoder and lhasa take turns, so that both meet the same load.
        LhasaRun lhasaRun = PrepareLhasa(fast, c.data);
        std::vector<double> fastTimes, bestTimes, lhasaTimes;
        for (int r = 0; r < runs; ++r) {
            fastTimes.push_back(DecodeOnce(fast, c.data));
            bestTimes.push_back(DecodeOnce(best, c.data));
            // Tested on each turn, so our decoder is still measured where lhasa is not available.
            if (!lhasaRun.command.empty()) {
                double t = LhasaOnce(lhasaRun);
                // Failed runs are left out, so this list may be shorter than the others or empty.
                if (t > 0) lhasaTimes.push_back(t);
            }
        }
        RemoveLhasa(lhasaRun);
        double decodeFast = Median(fastTimes);
        double decodeBest = Median(bestTimes);
        // 0 marks the lack of a figure and passes on into the speed, which then drops lhasa's row
        // and blanks the reference of our decoder.
        double lhasa = lhasaTimes.empty() ? 0 : Median(lhasaTimes);
        double lhasaMbps = lhasa > 0 ? mb / lhasa : 0;
        if (lhasaMbps > 0) Row(c.name.c_str(), "decode lhasa", lhasaMbps, lhasaMbps, 0);
        Row(c.name.c_str(), "decode (fast stream)", mb / decodeFast, lhasaMbps, 0);
        Row(c.name.c_str(), "decode (best stream)", mb / decodeBest, lhasaMbps, 0);
        // The reference for the four encoder rows, so its own shows 1.00x.
        const double traditionalMbps = mb / traditionalTime;
        Row(c.name.c_str(), "encode fast", mb / fastTime, traditionalMbps, double(fast.size()) / n);
        Row(c.name.c_str(), "encode best", mb / bestTime, traditionalMbps, double(best.size()) / n);
        Row(c.name.c_str(), "encode greedy", mb / greedyTime, traditionalMbps, double(greedy.size()) / n);
        Row(c.name.c_str(), "encode traditional", traditionalMbps, traditionalMbps,
            double(traditional.size()) / n);
        // Shows the rows of each corpus as soon as they are done, also when the output goes to a
        // pipe.
        std::fflush(stdout);
    }
    // Asks again instead of looking at `command`, which is also empty when lhasa's output differed
    // or no directory could be made.
    if (std::system("command -v lha >/dev/null 2>&1") != 0)
        std::printf("\nlha (lhasa) is not installed: no side-by-side figures.\n");
    std::printf("\nvs ref.: a decoder's speed over lhasa's, an encoder's over the traditional parse's.\n");
    std::printf("ratio: compressed bytes (with the 4-byte header) / original bytes.\n");
    std::printf("greedy: longest match over the whole window at every step, the nearest of equals.\n");
    std::printf(
        "traditional: the original program's parse (longest match by a binary search tree,\n"
        "  the nearest of equals on the search path): the classic ratio.\n");
    return 0;
}
