// The best level's match search split into jobs: the stream is the one the
// encoder writes on its own, whatever the number of jobs and however they
// are run, on inputs around the edges of its batches and of the leading
// spaces, and it decodes back.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lzhuf_test_support.h"
#include "payload/lzhuf.h"

namespace {

constexpr uint32_t kBatch = 256 * 1024;

// One job after another, last first: the order must not matter.
void RunBackwards(void*, uint32_t count, void (*job)(void*, uint32_t), void* jobContext) {
    for (uint32_t i = count; i-- > 0;) job(jobContext, i);
}

// The jobs on as many threads as there are jobs.
void RunOnThreads(void*, uint32_t count, void (*job)(void*, uint32_t), void* jobContext) {
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < count; ++i) threads.emplace_back(job, jobContext, i);
    for (std::thread& t : threads) t.join();
}

Bytes EncodeOnJobs(const Bytes& input, LzhufJobRunner runner, uint32_t chunk, LzhufEncodeResult* result) {
    MemorySource source{&input};
    source.chunk = chunk;
    source.vary = chunk != 0xFFFFFFFFu;
    MemorySink sink;
    *result = EncodeLzhufStreamOnJobs(source.Seam(), uint32_t(input.size()), sink.Seam(),
                                      ProgressCallback{nullptr, nullptr}, LzhufLevelBest, runner);
    return sink.data;
}

Bytes Text(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    const char* words[] = {"the ",         "setup ", "device ", "copies ", "a ",       "file ", "into ",
                           "\\windows\\ ", "and ",   "starts ", "its ",    "manager ", "\r\n"};
    Bytes out;
    while (out.size() < size) {
        const char* w = words[rng() % 13];
        out.insert(out.end(), w, w + strlen(w));
    }
    out.resize(size);
    return out;
}

TEST(LzhufBestOnJobs, TheSameStreamWhateverTheJobs) {
    std::mt19937 rng(4711);
    Bytes random(300000);
    for (auto& b : random) b = uint8_t(rng());
    Bytes spaces(5000, ' ');  // matches reach into the leading spaces
    Bytes spacesThenText = spaces;
    Bytes text = Text(150000, 1);
    spacesThenText.insert(spacesThenText.end(), text.begin(), text.end());
    Bytes mixed = Text(2 * kBatch + 777, 2);
    for (size_t i = 100000; i < 200000; ++i) mixed[i] = uint8_t(rng());
    struct Case {
        const char* label;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {'x'}},
        {"59 spaces", Bytes(59, ' ')},
        {"spaces, then text", spacesThenText},
        {"random", random},
        {"one batch exactly", Text(kBatch, 3)},
        {"a batch and a byte", Text(kBatch + 1, 4)},
        {"zeros over three batches", Bytes(3 * kBatch - 5, 0)},
        {"text and noise over two batches", mixed},
    };
    const LzhufJobRunner runners[] = {{RunBackwards, nullptr, 2},
                                      {RunBackwards, nullptr, 5},
                                      {RunOnThreads, nullptr, 16},
                                      {RunOnThreads, nullptr, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes plain = Encode(c.data, LzhufLevelBest);
        for (const LzhufJobRunner& runner : runners) {
            SCOPED_TRACE(::testing::Message() << "width " << runner.width);
            LzhufEncodeResult result;
            // Small, varying reads: the batches are filled by several of them.
            Bytes stream = EncodeOnJobs(c.data, runner, runner.width == 5 ? 1000 : 0xFFFFFFFFu, &result);
            EXPECT_EQ(result, LzhufEncodeOk);
            EXPECT_TRUE(stream == plain)
                << "streams of " << stream.size() << " and " << plain.size() << " bytes";
        }
        DecodeOutcome back = DecodeFresh(plain);
        EXPECT_EQ(back.result, LzhufOk);
        EXPECT_TRUE(back.output == c.data);
    }
}

TEST(LzhufBestOnJobs, AShortSourceIsReportedAsOnOneThread) {
    Bytes data = Text(kBatch + 5000, 5);
    MemorySource source{&data};
    MemorySink sink;
    LzhufEncodeResult result = EncodeLzhufStreamOnJobs(
        source.Seam(), uint32_t(data.size() + 10000), sink.Seam(), ProgressCallback{nullptr, nullptr},
        LzhufLevelBest, LzhufJobRunner{RunOnThreads, nullptr, 8});
    EXPECT_EQ(result, LzhufEncodeInputShort);
}

}  // namespace
