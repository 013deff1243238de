/*
 * Runs PushCopyChunks between an in-memory source and an in-memory device, and checks the bytes
 * that arrive, the length of each write, the percentages sent and the result. Push builds a new
 * reader and writer for each run and passes their addresses as callback contexts, so that no state
 * carries over between cases. A case picks its fault by the 0-based number of the read or write.
 * The tests then look at what the callbacks recorded up to the point where the copy stopped.
 */
#include "device/data_push.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A local file in memory that can fail its n-th read.
struct MemoryReader {
    std::vector<uint8_t> data;
    size_t at = 0;
    int reads = 0;
    int failOnRead = -1;  // 0-based read number, -1: never
};

bool Read(void* context, uint8_t* buffer, uint32_t capacity, uint32_t* count) {
    MemoryReader* r = static_cast<MemoryReader*>(context);
    // The count goes up on every call, a failing one too, and the old value is compared:
    // failOnRead = 2 fails the third read. -1 matches no call, as the count starts at 0.
    if (r->reads++ == r->failOnRead) {
        *count = 0;
        return false;
    }
    // `at` moves only by the clipped n, so it cannot pass the size and the subtraction cannot
    // wrap. At the end n is 0, and a successful read of 0 bytes is how the copy learns that the
    // file is finished.
    size_t n = r->data.size() - r->at;
    if (n > capacity) n = capacity;
    if (n) std::memcpy(buffer, r->data.data() + r->at, n);
    r->at += n;
    *count = static_cast<uint32_t>(n);
    return true;
}

// A device file in memory that records each write and can refuse the n-th.
struct MemoryWriter {
    std::vector<uint8_t> data;
    std::vector<uint32_t> writes;
    int failOnWrite = -1;
};

bool Write(void* context, const uint8_t* bytes, uint32_t length) {
    MemoryWriter* w = static_cast<MemoryWriter*>(context);
    // Recorded before the refusal check, so a refused write still counts in `writes` but adds
    // nothing to `data`.
    w->writes.push_back(length);
    if (static_cast<int>(w->writes.size()) - 1 == w->failOnWrite) return false;
    w->data.insert(w->data.end(), bytes, bytes + length);
    return true;
}

void Record(void* context, uint32_t percent) {
    static_cast<std::vector<uint32_t>*>(context)->push_back(percent);
}

struct Outcome {
    PushResult result;
    MemoryWriter device;
    std::vector<uint32_t> progress;
};

Outcome Push(const std::vector<uint8_t>& file, int failOnRead = -1, int failOnWrite = -1) {
    MemoryReader reader;
    reader.data = file;
    reader.failOnRead = failOnRead;
    Outcome out;
    out.device.failOnWrite = failOnWrite;
    out.result = PushCopyChunks({Read, &reader}, {Write, &out.device}, {Record, &out.progress});
    return out;
}

std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> v(length);
    // i * 31 alone repeats every 256 bytes, which would make all chunks alike. i >> 12 adds the
    // chunk number, so bytes 0, 4096 and 8192 are 0, 1 and 2, and a swapped or repeated chunk
    // shows.
    for (size_t i = 0; i < length; ++i) v[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    return v;
}

TEST(PushProgressPercent, Rule) {
    // One percent for each five whole chunks, held at 80 from chunk 400 on: 399 / 5 gives 79, 400
    // / 5 gives 80. A negative count gives 0.
    struct Case {
        int32_t chunks;
        uint32_t percent;
    } cases[] = {{0, 0}, {4, 0}, {5, 1}, {9, 1}, {399, 79}, {400, 80}, {401, 80}, {100000, 80}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunks);
        EXPECT_EQ(PushProgressPercent(c.chunks), c.percent);
    }
}

TEST(PushCopyChunks, EmptyFileIsOneEmptyWrite) {
    Outcome out = Push({});
    EXPECT_EQ(out.result, PushOk);
    EXPECT_EQ(out.device.writes, std::vector<uint32_t>{0});
    EXPECT_EQ(out.progress, std::vector<uint32_t>{0});
    EXPECT_TRUE(out.device.data.empty());
}

TEST(PushCopyChunks, ExactChunksEndWithTheEmptyChunk) {
    std::vector<uint8_t> file = Pattern(3 * 4096);
    Outcome out = Push(file);
    EXPECT_EQ(out.result, PushOk);
    // A full chunk does not say whether more follows, so a fourth read, of 0 bytes, ends the copy,
    // and its empty chunk is written as well.
    EXPECT_EQ(out.device.writes, (std::vector<uint32_t>{4096, 4096, 4096, 0}));
    EXPECT_EQ(out.progress, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(out.device.data, file);
}

TEST(PushCopyChunks, ProgressClimbsByFivesAndStopsAtEighty) {
    struct Case {
        size_t chunks;
        size_t tail;  // bytes after the full chunks
    } cases[] = {{24, 0}, {405, 0}, {2, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunks);
        std::vector<uint8_t> file = Pattern(c.chunks * 4096 + c.tail);
        Outcome out = Push(file);
        size_t dataChunks = c.chunks + (c.tail ? 1 : 0);
        // Asserted, not just expected, because back() and the indexing below need these sizes.
        // With 2 chunks and a tail of 100 bytes there are 3 data chunks and 4 writes.
        ASSERT_EQ(out.device.writes.size(), dataChunks + 1);
        ASSERT_EQ(out.progress.size(), dataChunks + 1);
        EXPECT_EQ(out.device.writes.back(), 0u);
        EXPECT_EQ(out.device.data, file);
        for (size_t i = 0; i < out.progress.size(); ++i) {
            // Message i carries the percentage for the i chunks before it, so message 5 is the
            // first to say 1.
            uint32_t want = static_cast<uint32_t>((i < 400 ? i : 400) / 5);
            ASSERT_EQ(out.progress[i], want) << "message " << i;
        }
    }
    // 405 chunks: the 401st message is the first 80, and 80 stays to the end.
    Outcome big = Push(Pattern(405 * 4096));
    EXPECT_EQ(big.progress[399], 79u);
    EXPECT_EQ(big.progress[400], 80u);
    EXPECT_EQ(big.progress.back(), 80u);
}

TEST(PushCopyChunks, FailuresStopTheCopyAndSayWhy) {
    std::vector<uint8_t> file = Pattern(3 * 4096 + 5);
    struct Case {
        const char* label;
        int failOnRead, failOnWrite;
        PushResult result;
        size_t writes;
        size_t kept;  // bytes on the device afterwards
    } cases[] = {
        {"first read fails", 0, -1, PushReadFailed, 0, 0},
        {"third read fails", 2, -1, PushReadFailed, 2, 8192},
        {"first write fails", -1, 0, PushWriteFailed, 1, 0},
        {"second write fails", -1, 1, PushWriteFailed, 2, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Outcome out = Push(file, c.failOnRead, c.failOnWrite);
        EXPECT_EQ(out.result, c.result);
        EXPECT_NE(out.result, PushOk);
        EXPECT_EQ(out.device.writes.size(), c.writes);
        EXPECT_EQ(out.device.data.size(), c.kept);
        // A refused write sends no progress for its chunk.
        EXPECT_EQ(out.progress.size(), out.device.data.size() / 4096);
    }
}

TEST(PushCopyChunks, ReaderClaimingMoreThanTheBufferIsAFailure) {
    // Reports success with a count of 4097 for a 4096-byte buffer. The count has to be checked
    // before the write, or the copy would read past its buffer.
    auto liar = [](void*, uint8_t*, uint32_t capacity, uint32_t* count) {
        *count = capacity + 1;
        return true;
    };
    MemoryWriter device;
    std::vector<uint32_t> progress;
    EXPECT_EQ(PushCopyChunks({liar, nullptr}, {Write, &device}, {Record, &progress}), PushReadFailed);
    EXPECT_TRUE(device.writes.empty());
}

}  // namespace
