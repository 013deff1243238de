// Parallel compression of a build's blocks. Workers take the compressed
// entries of a window that runs ahead of the archive, the largest of the
// window first; the calling thread waits for each entry in directory order,
// appends its block and removes its temporary file, which moves the window
// on. The window bounds the temporary files alive at once (the tool keeps
// a few of them registered for removal on an interrupt). Only the calling
// thread touches the archive, the progress meter and the terminal.
#include "image/parallel_pack.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/file_io.h"
#include "support/progress_meter.h"
#include "support/tempfile.h"

namespace cepack {

namespace {

constexpr size_t kNoEntry = ~size_t(0);
constexpr size_t kBestEntriesAtOnce = 4;
// Entries compressed ahead of the archive, each in a temporary file.
constexpr size_t kWindow = 4;

struct Job {
    const BlockInput* input;
    std::string tempPath;  // set once the temporary file exists
    std::atomic<uint32_t> percent{0};
    // Written by the worker before `done` is set, under the mutex.
    ArchiveWriteStatus status = ArchiveWriteOk;
    bool cannotOpen = false;
    uint64_t streamLength = 0;
    bool started = false;  // under the mutex
    bool done = false;
};

struct Shared {
    std::vector<Job>* jobs;
    std::string outputPath;
    // Entries after this one are given up: an earlier one failed, and the
    // build stops there.
    std::atomic<size_t> giveUpAfter{kNoEntry};
    LzhufLevel level;
    uint32_t threads;  // what the best level's match search of an entry may use
    std::mutex mutex;
    size_t nextToAppend = 0;  // under the mutex: the window starts here
    std::condition_variable jobDone;
    std::condition_variable windowMoved;
    // The temporary-file registry is not for several threads at once.
    std::mutex tempFiles;
};

// The best level's match search of one entry, on up to `width` threads:
// the calling thread and as many more as there are jobs for them.
void RunJobsOnThreads(void*, uint32_t count, void (*job)(void* jobContext, uint32_t index),
                      void* jobContext) {
    std::atomic<uint32_t> next{0};
    auto work = [&] {
        for (uint32_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) job(jobContext, i);
    };
    std::vector<std::thread> helpers;
    for (uint32_t i = 1; i < count; ++i) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
}

void GiveUpAfter(Shared* shared, size_t entry) {
    size_t now = shared->giveUpAfter.load();
    while (entry < now && !shared->giveUpAfter.compare_exchange_weak(now, entry)) {
    }
}

// The temporary file of one block: bounded by what one block may hold, and
// refusing bytes once the entry has been given up.
struct BlockSink {
    BlockWriteSink block;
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
    return BlockWriteSinkWrite(&sink->block, data, length);
}

void ReportJobPercent(void* context, uint32_t percent) {
    static_cast<std::atomic<uint32_t>*>(context)->store(percent > 100 ? 100 : percent,
                                                        std::memory_order_relaxed);
}

void Compress(Shared* shared, size_t entry, Job* job) {
    PayloadFile* in = PayloadFileOpenRead(job->input->path.c_str());
    if (!in) {
        job->cannotOpen = true;
        job->status = ArchiveWriteInputFailed;
        return;
    }
    PayloadFile* out;
    {
        std::lock_guard<std::mutex> lock(shared->tempFiles);
        std::string path, reason;
        out = TempFileCreate(shared->outputPath, ("block" + std::to_string(entry)).c_str(), &path, &reason);
        if (out) job->tempPath = path;
    }
    if (!out) {
        PayloadFileClose(in);
        job->status = ArchiveWriteFailed;
        return;
    }
    FileSource source{in, false};
    BlockSink sink{BlockWriteSink{out, 0, archive::kMaxArchiveSize, false, false, 0}, false, entry,
                   &shared->giveUpAfter};
    LzhufEncodeResult result = EncodeLzhufStreamOnJobs(
        FileByteSource(&source), uint32_t(job->input->size), ByteSink{BlockSinkWrite, &sink},
        ProgressCallback{ReportJobPercent, &job->percent}, shared->level,
        LzhufJobRunner{RunJobsOnThreads, nullptr, shared->threads});
    PayloadFileClose(in);
    bool closed = PayloadFileClose(out);
    // The same order of causes as a block written straight into the archive.
    if (sink.block.tooLarge)
        job->status = ArchiveWriteTooLarge;
    else if (result == LzhufEncodeInputShort)
        job->status = ArchiveWriteInputFailed;
    else if (result != LzhufEncodeOk || sink.block.failed || sink.givenUp || !closed)
        job->status = ArchiveWriteFailed;
    job->streamLength = sink.block.written;
}

// The next entry to compress: the largest not yet started in the window,
// or kNoEntry once every entry has been started. Waits while the window
// holds none. Called under the mutex.
size_t TakeJob(Shared* shared, std::unique_lock<std::mutex>& lock) {
    std::vector<Job>& jobs = *shared->jobs;
    for (;;) {
        size_t best = kNoEntry;
        bool left = false;
        for (size_t i = shared->nextToAppend; i < jobs.size(); ++i) {
            if (!jobs[i].input->compressed || jobs[i].started) continue;
            left = true;
            if (i >= shared->nextToAppend + kWindow) break;
            if (best == kNoEntry || jobs[i].input->size > jobs[best].input->size) best = i;
        }
        if (best != kNoEntry || !left) return best;
        shared->windowMoved.wait(lock);
    }
}

void Work(Shared* shared) {
    std::vector<Job>& jobs = *shared->jobs;
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        size_t entry = TakeJob(shared, lock);
        if (entry == kNoEntry) return;
        Job* job = &jobs[entry];
        job->started = true;
        lock.unlock();
        if (entry > shared->giveUpAfter.load()) {
            job->status = ArchiveWriteFailed;
        } else {
            Compress(shared, entry, job);
            if (job->status != ArchiveWriteOk) GiveUpAfter(shared, entry);
        }
        lock.lock();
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

// The block of a stored entry, copied as it is.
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
    PayloadFile* file = TempFileOpenRead(job.tempPath);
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

BlocksOutcome WriteBlocksInParallel(const std::vector<BlockInput>& inputs, LzhufLevel level, unsigned threads,
                                    const std::string& outputPath, ArchiveWriter* writer) {
    std::vector<Job> jobs(inputs.size());
    Shared shared;
    shared.jobs = &jobs;
    shared.outputPath = outputPath;
    shared.level = level;
    uint64_t compressedBytes = 0;
    size_t compressedCount = 0;
    std::string onlyName;
    for (size_t i = 0; i < inputs.size(); ++i) {
        jobs[i].input = &inputs[i];
        if (!inputs[i].compressed) continue;
        ++compressedCount;
        compressedBytes += inputs[i].size;
        onlyName = inputs[i].name;
    }

    if (threads < 1) threads = 1;
    shared.threads = threads;
    size_t workerCount = std::min({size_t(threads), compressedCount, kWindow});
    // The best level searches each entry on all the threads, in some 15 MB
    // of memory per entry: a few entries at a time keep the cores busy.
    if (level == LzhufLevelBest) workerCount = std::min(workerCount, kBestEntriesAtOnce);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < workerCount; ++i) workers.emplace_back(Work, &shared);

    ProgressMeter meter;
    ProgressMeterStart(&meter, compressedCount == 1
                                   ? "compressing " + onlyName
                                   : "compressing " + std::to_string(compressedCount) + " entries");
    ProgressCallback progress = ProgressMeterCallback(&meter);
    BlocksOutcome outcome{ArchiveWriteOk, 0, false};
    for (size_t i = 0; i < inputs.size() && outcome.status == ArchiveWriteOk; ++i) {
        if (!inputs[i].compressed) {
            outcome = AddStored(inputs[i], i, writer);
        } else {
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
            std::lock_guard<std::mutex> lock(shared.tempFiles);
            if (!jobs[i].tempPath.empty()) TempFileRemove(jobs[i].tempPath);
            jobs[i].tempPath.clear();
        }
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.nextToAppend = i + 1;
        shared.windowMoved.notify_all();
    }
    if (outcome.status != ArchiveWriteOk) GiveUpAfter(&shared, outcome.entry);
    {
        // Workers waiting for the window to move find nothing more to take.
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.nextToAppend = inputs.size();
        shared.windowMoved.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    ProgressMeterEnd(&meter);
    // Blocks not reached (given up, or done after an earlier failure).
    for (const Job& job : jobs) {
        if (!job.tempPath.empty()) TempFileRemove(job.tempPath);
    }
    return outcome;
}

}  // namespace cepack
