// Helpers for the archive tests: a hand-made archive builder that shares no
// code with the writer (so the two lock the format together), a scratch
// folder per test, and a progress recorder.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "payload/byte_stream.h"

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One directory record as it should lie in the file. `rawName`, when not
// empty, is the exact 32-byte name field (for names without a NUL).
struct TestRecord {
    std::string name;
    Bytes block;
    uint32_t sizeOverride;  // non-zero: the dataSize written instead of block.size()
    std::string rawName;
    TestRecord(std::string n, Bytes b, uint32_t size = 0, std::string raw = {})
        : name(std::move(n)), block(std::move(b)), sizeOverride(size), rawName(std::move(raw)) {}
};

// Stub bytes, then every block, then every record, then the count
// (`countOverride` when given).
inline Bytes BuildArchiveBytes(const Bytes& stub, const std::vector<TestRecord>& records,
                               const int32_t* countOverride = nullptr) {
    Bytes out = stub;
    for (const TestRecord& r : records) out.insert(out.end(), r.block.begin(), r.block.end());
    for (const TestRecord& r : records) {
        AppendLe32(&out, r.sizeOverride ? r.sizeOverride : uint32_t(r.block.size()));
        char field[32] = {};
        if (!r.rawName.empty())
            memcpy(field, r.rawName.data(), r.rawName.size() < 32 ? r.rawName.size() : 32);
        else
            memcpy(field, r.name.data(), r.name.size() < 31 ? r.name.size() : 31);
        out.insert(out.end(), field, field + 32);
    }
    AppendLe32(&out, countOverride ? uint32_t(*countOverride) : uint32_t(records.size()));
    return out;
}

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

inline bool ReadBytes(const std::string& path, Bytes* bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    fclose(f);
    return true;
}

inline std::vector<std::string> ListFolder(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh, empty folder under the system's temporary directory, removed with
// its (flat) contents at the end of the scope.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/archive-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) path = buffer.data();
    }
    ~ScratchFolder() { RemoveTree(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    static void RemoveTree(const std::string& dir) {
        if (dir.empty()) return;
        for (const std::string& name : ListFolder(dir)) {
            std::string p = dir + "/" + name;
            struct stat st;
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(p);
            else
                unlink(p.c_str());
        }
        rmdir(dir.c_str());
    }
};

struct ProgressLog {
    std::vector<uint32_t> values;
    static void Record(void* context, uint32_t percent) {
        static_cast<ProgressLog*>(context)->values.push_back(percent);
    }
    ProgressCallback Callback() { return ProgressCallback{Record, this}; }
};

// Deterministic generated data (a fixed LCG), so a failure reproduces.
inline Bytes PseudoRandomBytes(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = uint8_t(x >> 24);
    }
    return out;
}
