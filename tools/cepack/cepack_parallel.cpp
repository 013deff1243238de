// Parallel compression of a build's blocks. Workers take the compressed
// entries largest first (so that the longest job starts at once); the
// calling thread waits for each entry in directory order, appends its block
// and removes its temporary file. Only the calling thread touches the
// archive, the progress meter and the terminal.
#include "cepack_parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "cepack_common.h"
#include "cepack_tempfile.h"

namespace cepack {

namespace {

constexpr size_t kNoEntry = ~size_t(0);

struct Job {
    const BlockInput* input;
    // The block's temporary file: made by the calling thread (the interrupt
    // clean-up keeps its list there), written and closed by a worker.
    std::string tempPath;
    PayloadFile* out = nullptr;
    std::atomic<uint32_t> percent{0};
    // Written by the worker before `done` is set, under the mutex.
    ArchiveWriteStatus status = ArchiveWriteOk;
    bool cannotOpen = false;
    uint64_t streamLength = 0;
    bool done = false;
};

struct Shared {
    std::vector<Job>* jobs;
    std::vector<size_t> order;  // compressed entries, largest first
    std::atomic<size_t> nextInOrder{0};
    // Entries after this one are given up: an earlier one failed, and the
    // build stops there.
    std::atomic<size_t> giveUpAfter{kNoEntry};
    LzhufLevel level;
    std::mutex mutex;
    std::condition_variable jobDone;
};

void GiveUpAfter(Shared* shared, size_t entry) {
    size_t now = shared->giveUpAfter.load();
    while (entry < now && !shared->giveUpAfter.compare_exchange_weak(now, entry)) {
    }
}

// The temporary file of one block: bounded by what one block may hold, and
// refusing bytes once the entry has been given up.
struct BlockSink {
    PayloadFile* file;
    uint64_t written;
    bool tooLarge;
    bool failed;
    bool givenUp;
    size_t entry;
    const std::atomic<size_t>* giveUpAfter;
};

bool BlockSinkWrite(void* context, const uint8_t* data, uint32_t length) {
    auto* sink = static_cast<BlockSink*>(context);
    if (sink->entry > sink->giveUpAfter->load(std::memory_order_relaxed)) {
        sink->givenUp = true;
        return false;
    }
    if (length > archive::kMaxArchiveSize - sink->written) {
        sink->tooLarge = true;
        return false;
    }
    if (!PayloadFileWrite(sink->file, data, length)) {
        sink->failed = true;
        return false;
    }
    sink->written += length;
    return true;
}

void ReportJobPercent(void* context, uint32_t percent) {
    static_cast<std::atomic<uint32_t>*>(context)->store(percent > 100 ? 100 : percent,
                                                        std::memory_order_relaxed);
}

void Compress(Shared* shared, size_t entry, Job* job) {
    PayloadFile* out = job->out;
    job->out = nullptr;
    PayloadFile* in = PayloadFileOpenRead(job->input->path.c_str());
    if (!in) {
        PayloadFileClose(out);
        job->cannotOpen = true;
        job->status = ArchiveWriteInputFailed;
        return;
    }
    FileSource source{in, false};
    BlockSink sink{out, 0, false, false, false, entry, &shared->giveUpAfter};
    LzhufEncodeResult result =
        EncodeLzhufStream(FileByteSource(&source), uint32_t(job->input->size), ByteSink{BlockSinkWrite, &sink},
                          ProgressCallback{ReportJobPercent, &job->percent}, shared->level);
    PayloadFileClose(in);
    bool closed = PayloadFileClose(out);
    // The same order of causes as a block written straight into the archive.
    if (sink.tooLarge) job->status = ArchiveWriteTooLarge;
    else if (result == LzhufEncodeInputShort) job->status = ArchiveWriteInputFailed;
    else if (result != LzhufEncodeOk || sink.failed || sink.givenUp || !closed) job->status = ArchiveWriteFailed;
    job->streamLength = sink.written;
}

void Work(Shared* shared) {
    std::vector<Job>& jobs = *shared->jobs;
    for (;;) {
        size_t k = shared->nextInOrder.fetch_add(1);
        if (k >= shared->order.size()) return;
        size_t entry = shared->order[k];
        Job* job = &jobs[entry];
        if (entry > shared->giveUpAfter.load()) {
            PayloadFileClose(job->out);
            job->out = nullptr;
            job->status = ArchiveWriteFailed;
        } else {
            Compress(shared, entry, job);
            if (job->status != ArchiveWriteOk) GiveUpAfter(shared, entry);
        }
        std::lock_guard<std::mutex> lock(shared->mutex);
        job->done = true;
        shared->jobDone.notify_all();
    }
}

// The share of the compressed bytes done, by the workers' reports.
uint32_t OverallPercent(const std::vector<Job>& jobs, uint64_t total) {
    if (total == 0) return 0;
    uint64_t done = 0;
    for (const Job& job : jobs) {
        if (job.input->compressed) done += job.input->size * job.percent.load(std::memory_order_relaxed);
    }
    return uint32_t(done / total);
}

// The block of a stored entry, copied as it is.
struct MemoryBytes {
    const std::string* bytes;
    size_t at;
};

uint32_t ReadMemoryBytes(void* context, uint8_t* buffer, uint32_t capacity) {
    auto* m = static_cast<MemoryBytes*>(context);
    size_t n = std::min<size_t>(capacity, m->bytes->size() - m->at);
    std::memcpy(buffer, m->bytes->data() + m->at, n);
    m->at += n;
    return uint32_t(n);
}

BlocksOutcome AddStored(const BlockInput& input, size_t entry, ArchiveWriter* writer) {
    if (input.storedBytes) {
        MemoryBytes memory{input.storedBytes, 0};
        ArchiveWriteStatus status =
            ArchiveAddStored(writer, input.name.c_str(), ByteSource{ReadMemoryBytes, &memory});
        return BlocksOutcome{status, entry, false};
    }
    PayloadFile* file = PayloadFileOpenRead(input.path.c_str());
    if (!file) return BlocksOutcome{ArchiveWriteInputFailed, entry, true};
    FileSource source{file, false};
    ArchiveWriteStatus status = ArchiveAddStored(writer, input.name.c_str(), FileByteSource(&source));
    PayloadFileClose(file);
    return BlocksOutcome{status, entry, false};
}

// The block an encoder left in its temporary file, appended whole.
BlocksOutcome AddEncoded(const Job& job, size_t entry, ArchiveWriter* writer) {
    PayloadFile* file = PayloadFileOpenRead(job.tempPath.c_str());
    if (!file) return BlocksOutcome{ArchiveWriteFailed, entry, false};
    FileSource source{file, false};
    ArchiveWriteStatus status = ArchiveAddStored(writer, job.input->name.c_str(), FileByteSource(&source));
    PayloadFileClose(file);
    // A short read of our own temporary file is a failed write, not a
    // smaller block.
    if (status == ArchiveWriteOk && writer->records[writer->count - 1].dataSize != job.streamLength)
        status = ArchiveWriteFailed;
    return BlocksOutcome{status, entry, false};
}

}  // namespace

unsigned DefaultBuildThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < kMaxBuildThreads ? cores : kMaxBuildThreads;
}

bool ParseThreadCount(const std::string& text, unsigned* threads) {
    if (text.empty() || text.size() > 3) return false;
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + unsigned(c - '0');
    }
    if (n < 1 || n > kMaxBuildThreads) return false;
    *threads = n;
    return true;
}

BlocksOutcome WriteBlocksInParallel(const std::vector<BlockInput>& inputs, LzhufLevel level,
                                    unsigned threads, const std::string& outputPath,
                                    ArchiveWriter* writer) {
    std::vector<Job> jobs(inputs.size());
    Shared shared;
    shared.jobs = &jobs;
    shared.level = level;
    uint64_t compressedBytes = 0;
    std::string onlyName;
    for (size_t i = 0; i < inputs.size(); ++i) {
        jobs[i].input = &inputs[i];
        if (!inputs[i].compressed) continue;
        std::string reason;
        jobs[i].out = TempFileCreate(outputPath, ("block" + std::to_string(i)).c_str(), &jobs[i].tempPath, &reason);
        if (!jobs[i].out) {
            for (Job& made : jobs) {
                if (made.out) PayloadFileClose(made.out);
                if (!made.tempPath.empty()) TempFileRemove(made.tempPath);
            }
            return BlocksOutcome{ArchiveWriteFailed, i, false};
        }
        shared.order.push_back(i);
        compressedBytes += inputs[i].size;
        onlyName = inputs[i].name;
    }
    std::stable_sort(shared.order.begin(), shared.order.end(),
                     [&](size_t a, size_t b) { return inputs[a].size > inputs[b].size; });

    if (threads < 1) threads = 1;
    size_t workerCount = std::min<size_t>(threads, shared.order.size());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < workerCount; ++i) workers.emplace_back(Work, &shared);

    ProgressMeter meter;
    ProgressMeterStart(&meter, shared.order.size() == 1
                                   ? "compressing " + onlyName
                                   : "compressing " + std::to_string(shared.order.size()) + " entries");
    ProgressCallback progress = ProgressMeterCallback(&meter);
    BlocksOutcome outcome{ArchiveWriteOk, 0, false};
    for (size_t i = 0; i < inputs.size() && outcome.status == ArchiveWriteOk; ++i) {
        if (!inputs[i].compressed) {
            outcome = AddStored(inputs[i], i, writer);
            continue;
        }
        for (bool done = false; !done;) {
            {
                std::unique_lock<std::mutex> lock(shared.mutex);
                done = shared.jobDone.wait_for(lock, std::chrono::milliseconds(100),
                                               [&] { return jobs[i].done; });
            }
            ReportProgress(progress, OverallPercent(jobs, compressedBytes));
        }
        if (jobs[i].status != ArchiveWriteOk) {
            outcome = BlocksOutcome{jobs[i].status, i, jobs[i].cannotOpen};
        } else {
            outcome = AddEncoded(jobs[i], i, writer);
        }
        TempFileRemove(jobs[i].tempPath);
        jobs[i].tempPath.clear();
    }
    if (outcome.status != ArchiveWriteOk) GiveUpAfter(&shared, outcome.entry);
    for (std::thread& worker : workers) worker.join();
    ProgressMeterEnd(&meter);
    // Blocks not reached (given up, or done after an earlier failure).
    for (const Job& job : jobs) {
        if (!job.tempPath.empty()) TempFileRemove(job.tempPath);
    }
    return outcome;
}

}  // namespace cepack
