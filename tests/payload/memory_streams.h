// In-memory ends of the codec's seams for the payload tests: a source that
// hands out a byte vector in chunks and a sink that collects the output.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "payload/byte_stream.h"

using Bytes = std::vector<uint8_t>;

// Hands out `data` in chunks of at most `chunk` bytes (varying when `vary`),
// then 0 for ever. Counts how often it was asked after running dry.
struct MemorySource {
    const Bytes* data;
    size_t pos = 0;
    uint32_t chunk = 0xFFFFFFFFu;
    bool vary = false;
    uint32_t step = 0;
    int readsAfterEnd = 0;

    static uint32_t Read(void* context, uint8_t* buffer, uint32_t capacity) {
        auto* s = static_cast<MemorySource*>(context);
        size_t left = s->data->size() - s->pos;
        if (left == 0) {
            ++s->readsAfterEnd;
            return 0;
        }
        uint32_t n = capacity;
        uint32_t limit = s->vary ? 1 + (s->step++ * 7919u) % s->chunk : s->chunk;
        if (n > limit) n = limit;
        if (n > left) n = static_cast<uint32_t>(left);
        std::memcpy(buffer, s->data->data() + s->pos, n);
        s->pos += n;
        return n;
    }
    ByteSource Seam() { return ByteSource{&Read, this}; }
};

// Collects the output; refuses everything past `limit` bytes.
struct MemorySink {
    Bytes data;
    uint64_t limit = UINT64_MAX;
    uint64_t total = 0;
    bool keep = true;

    static bool Write(void* context, const uint8_t* bytes, uint32_t length) {
        auto* s = static_cast<MemorySink*>(context);
        if (s->total + length > s->limit) return false;
        s->total += length;
        if (s->keep) s->data.insert(s->data.end(), bytes, bytes + length);
        return true;
    }
    ByteSink Seam() { return ByteSink{&Write, this}; }
};
