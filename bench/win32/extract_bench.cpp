// Times the setup's extraction of compressed entries: the archive reader and
// decoder over the platform's own file layer, as ExtractPayloadFile runs them,
// with a counting progress receiver in place of the progress window. The same
// source builds natively over stdio (the yardstick) and for Win32 over the
// setup's file layer (run under Wine).
//
//   extract_bench SETUP.exe NAME OUTDIR [RUNS]
//       extracts NAME (decoded) into OUTDIR RUNS times (default 5) and prints
//       one line per run: "run <i> <seconds> <reports>"
//   extract_bench --digest SETUP.exe [RUNS]
//       checks the whole payload against its digest RUNS times (default 5), as
//       the setup does before it writes anything, and prints one line per
//       run: "digest <i> <seconds> <status>" (status 1: every entry matches)
//   extract_bench --corpus FILE MIB
//       writes MIB MiB of mixed corpus (text, machine code and random bytes
//       in turns) to FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../bench_corpus.h"
#include "payload/archive.h"
#include "payload/payload_digest.h"
#include "payload/payload_file.h"

namespace {

struct ReportCount {
    uint32_t reports;
    uint32_t last;
};

void CountReport(void* context, uint32_t percent) {
    auto* count = static_cast<ReportCount*>(context);
    ++count->reports;
    count->last = percent;
}

// Pieces of 256 KiB: two of text, two of code, one random, and again, so
// that the decoder's tree keeps adapting as it would on a real package.
int WriteCorpus(const char* path, size_t mib) {
    constexpr size_t kPiece = 256u << 10;
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot be created\n", path);
        return 1;
    }
    const size_t pieces = (mib << 20) / kPiece;
    bool ok = true;
    for (size_t i = 0; i < pieces && ok; ++i) {
        const uint32_t seed = uint32_t(100 + i);
        BenchBytes piece;
        switch (i % 5) {
            case 0:
            case 1:
                piece = bench::DocumentationText(kPiece, seed);
                break;
            case 2:
            case 3:
                piece = bench::MachineCode(kPiece, seed);
                break;
            default:
                piece = bench::RandomBytes(kPiece, seed);
                break;
        }
        ok = std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
    }
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "%s: cannot be written\n", path);
    return ok ? 0 : 1;
}

char g_pathBuffer[10000];  // the size of the setup's scratch buffer

int TimeDigestCheck(const char* path, int runs) {
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        PayloadFile* file = PayloadFileOpenRead(path);
        const DigestCheck check = ArchiveCheckDigest(file);
        if (file) PayloadFileClose(file);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (check.status != DigestOk) {
            std::fprintf(stderr, "%s: %s\n", path, DescribeDigestStatus(check.status));
            return 1;
        }
        std::printf("digest %d %.6f %d\n", i + 1, seconds, int(check.status));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--corpus") == 0)
        return WriteCorpus(argv[2], size_t(std::strtoul(argv[3], nullptr, 10)));
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--digest") == 0)
        return TimeDigestCheck(argv[2], argc == 4 ? std::atoi(argv[3]) : 5);
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: extract_bench SETUP.exe NAME OUTDIR [RUNS]\n"
                     "       extract_bench --digest SETUP.exe [RUNS]\n"
                     "       extract_bench --corpus FILE MIB\n");
        return 2;
    }
    const int runs = argc == 5 ? std::atoi(argv[4]) : 5;
    for (int i = 0; i < runs; ++i) {
        ReportCount count{0, 0};
        ArchiveExtractStats stats;
        const auto start = std::chrono::steady_clock::now();
        int32_t result =
            ExtractArchiveEntries(argv[1], argv[2], argv[3], true, ProgressCallback{CountReport, &count},
                                  g_pathBuffer, sizeof g_pathBuffer, &stats);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != 0 || stats.written != 1) {
            std::fprintf(stderr, "%s: extracting %s failed (status %d, %u matched, %u written)\n", argv[1],
                         argv[2], int(stats.status), stats.matched, stats.written);
            return 1;
        }
        std::printf("run %d %.6f %u\n", i + 1, seconds, count.reports);
        std::fflush(stdout);
    }
    return 0;
}
