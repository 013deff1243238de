// Small pieces every fuzz target shares: memory sources and sinks for the
// codec seams, a reader that splits one input into fields, and scratch files
// for the parts that only read from a file.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "payload/byte_stream.h"

// Stops the run with a message naming the broken rule; libFuzzer keeps the
// input that did it.
#define FUZZ_CHECK(cond)                                                             \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                                 \
        }                                                                            \
    } while (0)

// Runs one text builder into a heap block of exactly `capacity` bytes, so a
// write past it is caught, and checks the rule every such builder keeps: the
// whole `expected` text and `ok` when it fits with its NUL, else `tooLong`
// and the empty string.
template <typename Result, typename Build>
void CheckBuiltText(size_t capacity, const std::string& expected, Result ok, Result tooLong, Build build) {
    std::unique_ptr<char[]> out(new char[capacity ? capacity : 1]);
    Result r = build(out.get(), capacity);
    if (expected.size() < capacity) {
        FUZZ_CHECK(r == ok);
        FUZZ_CHECK(expected == out.get());
    } else {
        FUZZ_CHECK(r == tooLong);
        FUZZ_CHECK(capacity == 0 || out[0] == '\0');
    }
}

// Hands out a byte range in pieces of at most `piece` bytes, so the reader's
// refill paths see short reads as well as full blocks.
struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t pos;
    uint32_t piece;       // 0: as much as asked
    uint32_t emptyReads;  // reads that returned nothing
};

inline uint32_t MemorySourceRead(void* context, uint8_t* buffer, uint32_t capacity) {
    auto* s = static_cast<MemorySource*>(context);
    size_t left = s->size - s->pos;
    size_t take = left < capacity ? left : capacity;
    if (s->piece != 0 && take > s->piece) take = s->piece;
    if (take) memcpy(buffer, s->data + s->pos, take);
    s->pos += take;
    if (take == 0) ++s->emptyReads;
    return uint32_t(take);
}

inline ByteSource MakeMemorySource(MemorySource* s) { return ByteSource{MemorySourceRead, s}; }

// Keeps what it is given up to `limit` bytes and counts the rest; refuses
// everything once `refuseAfter` bytes have arrived (when that is not 0).
struct MemorySink {
    std::vector<uint8_t> bytes;
    uint64_t total;
    uint64_t limit;
    uint64_t refuseAfter;
    bool refused;
};

inline bool MemorySinkWrite(void* context, const uint8_t* data, uint32_t length) {
    auto* s = static_cast<MemorySink*>(context);
    if (s->refuseAfter != 0 && s->total + length > s->refuseAfter) {
        s->refused = true;
        return false;
    }
    uint64_t room = s->limit - std::min<uint64_t>(s->limit, s->bytes.size());
    s->bytes.insert(s->bytes.end(), data, data + std::min<uint64_t>(room, length));
    s->total += length;
    return true;
}

inline ByteSink MakeMemorySink(MemorySink* s) { return ByteSink{MemorySinkWrite, s}; }

// Checks the rule every progress target may rely on: each report differs
// from the one before, and the values rise.
struct ProgressLog {
    uint32_t reports;
    uint32_t last;
    bool rising;
};

inline void ProgressLogReport(void* context, uint32_t percent) {
    auto* log = static_cast<ProgressLog*>(context);
    if (log->reports != 0 && percent <= log->last) log->rising = false;
    log->last = percent;
    ++log->reports;
}

inline ProgressCallback MakeProgressLog(ProgressLog* log) {
    *log = ProgressLog{0, 0, true};
    return ProgressCallback{ProgressLogReport, log};
}

// Splits one input into a few fields: a byte or two of numbers, then texts
// separated by a 0xFF byte (which no text of interest needs).
struct FieldReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

inline uint8_t TakeByte(FieldReader* r) { return r->pos < r->size ? r->data[r->pos++] : 0; }

inline uint16_t TakeU16(FieldReader* r) {
    uint16_t low = TakeByte(r);
    return uint16_t(low | TakeByte(r) << 8);
}

// The next text up to a 0xFF byte or the end, cut at an embedded NUL the way
// a C string would be.
inline std::string TakeText(FieldReader* r) {
    size_t start = r->pos;
    while (r->pos < r->size && r->data[r->pos] != 0xFF) ++r->pos;
    std::string text(reinterpret_cast<const char*>(r->data + start), r->pos - start);
    if (r->pos < r->size) ++r->pos;
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// A folder of this process's own under the scratch root: FUZZ_SCRATCH when
// set (the run script points it at memory), TMPDIR or /tmp otherwise.
inline const std::string& FuzzScratchDir() {
    static std::string dir;
    if (dir.empty()) {
        const char* root = getenv("FUZZ_SCRATCH");
        if (!root || !*root) root = getenv("TMPDIR");
        if (!root || !*root) root = "/tmp";
        dir = std::string(root) + "/cesetup-fuzz-" + std::to_string(getpid());
        std::string command = "mkdir -p '" + dir + "'";
        if (system(command.c_str()) != 0) abort();
        atexit([] {
            std::string remove = "rm -rf '" + dir + "'";
            if (system(remove.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
        });
    }
    return dir;
}

// Writes the input to a file of its own and returns the path.
inline std::string WriteScratchFile(const char* name, const uint8_t* data, size_t size) {
    std::string path = FuzzScratchDir() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();
    return path;
}
