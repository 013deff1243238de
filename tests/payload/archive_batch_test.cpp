// The batch extraction against one entry at a time: whatever the number of
// workers, each entry ends in the folder exactly as ExtractArchiveEntries
// leaves it for the same name, with the same counts; a stop leaves no file.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "archive_test_support.h"
#include "memory_streams.h"
#include "payload/archive.h"
#include "payload/archive_batch.h"

namespace {

using Files = std::map<std::string, Bytes>;

const Bytes kStub = BytesOf("MZ-stub-bytes-before-the-archive");

// The encoder's result is only expected, not asserted, so on a failure the test is marked failed
// and goes on with whatever bytes the sink took.
Bytes Compress(const Bytes& input) {
    MemorySource source{&input};
    MemorySink sink;
    EXPECT_EQ(EncodeLzhufStream(source.Seam(), uint32_t(input.size()), sink.Seam(), {}, LzhufLevelFast),
              LzhufEncodeOk);
    return sink.data;
}

Bytes Text(size_t size, uint32_t seed) {
    Bytes out = PseudoRandomBytes(size, seed);
    // Seven different letters leave less than three bits of information in each byte, so the
    // encoder has something to gain, while the seed still sets one entry's bytes apart from
    // another's.
    for (uint8_t& b : out) b = uint8_t('a' + b % 7);  // compressible
    return out;
}

// Keyed by the name found in the folder, so comparing two of these maps checks the spelling of the
// names, the contents and the absence of extra files at once.
Files ReadFolder(const std::string& dir) {
    Files files;
    for (const std::string& name : ListFolder(dir)) ReadBytes(dir + "/" + name, &files[name]);
    return files;
}

// A package as the hand-off meets it, with the cases one name at a time
// handles on its own: an entry stored twice (the record nearest the start
// wins), a name in another case, a damaged stream, a stream stating more
// than its block holds, and entries larger than the ring and the output
// block.
struct Package {
    Bytes archive;
    std::vector<std::pair<std::string, bool>> wanted;  // name as asked, compressed
};

Package MakePackage() {
    Bytes damaged = Compress(Text(50000, 4));
    // The stream keeps its stated length but loses half its bytes, so the decoder runs out of
    // input after it may already have produced output.
    damaged.resize(damaged.size() / 2);
    Bytes overstated = Compress(Text(100, 5));
    // Overwrites the little-endian length at the start of the stream with one of almost 2 GB, far
    // more than the few bytes behind it can expand to.
    WriteLe32(overstated.data(), 0x7FFFFFF0u);
    // In directory order, while the walk begins at the last record. It therefore meets the
    // 7000-byte Demo.arm.CAB first, and the 5000-byte one, nearer the start, has to win.
    std::vector<TestRecord> records = {
        {"Setup.ini", BytesOf("[AppInfo]\r\nName=Batch\r\n")},
        {"Demo.mips.CAB", Compress(Text(300000, 1))},
        {"demo.SH3.cab", Compress(PseudoRandomBytes(90000, 2))},
        {"Demo.arm.CAB", Compress(Text(5000, 3))},
        {"Demo.arm.CAB", Compress(Text(7000, 6))},  // nearer the end: superseded
        {"Demo.e100.CAB", damaged},
        {"Demo.x86.CAB", overstated},
    };
    Package p;
    p.archive = BuildArchiveBytes(kStub, records);
    // setup.ini and Demo.sh3.CAB differ in case from their stored names, and Demo.missing.CAB has
    // no record at all. Of the seven names, four give a file.
    p.wanted = {{"setup.ini", false},      {"Demo.mips.CAB", true}, {"Demo.sh3.CAB", true},
                {"Demo.arm.CAB", true},    {"Demo.e100.CAB", true}, {"Demo.x86.CAB", true},
                {"Demo.missing.CAB", true}};
    return p;
}

// What one worker writes to while it extracts. The decoder keeps state between steps and the
// buffers are filled in place, so two threads must not share one of these.
struct WorkerMemory {
    LzhufDecoder decoder;
    uint8_t output[archive::kOutputBlockSize];
    char path[4096];
};

// Runs the batch on `width` threads, each with a file and a workspace of its
// own.
void RunBatch(ArchiveBatch* batch, const std::string& archivePath, uint32_t width) {
    std::vector<std::unique_ptr<WorkerMemory>> memory;
    std::vector<std::thread> threads;
    // All the memory is allocated before the first thread starts, so the vector does not grow
    // while workers index it.
    for (uint32_t i = 0; i < width; ++i) memory.push_back(std::make_unique<WorkerMemory>());
    for (uint32_t i = 0; i < width; ++i) {
        // `i` is captured by value, because the loop moves on while the thread starts. The
        // references to the other locals hold because of the joins below.
        threads.emplace_back([&, i] {
            WorkerMemory* m = memory[i].get();
            // The decoder and the output block belong to this worker, but the stop flag is the
            // batch's own, so one store reaches every worker.
            ArchiveWorkspace workspace{&m->decoder, m->output, &batch->stop};
            // A handle for each worker, since a shared one would share its read position. If the
            // open fails, the null still goes to ArchiveBatchWork, and only the close is skipped.
            PayloadFile* in = PayloadFileOpenRead(archivePath.c_str());
            ArchiveBatchWork(batch, in, &workspace, m->path, sizeof m->path);
            if (in) PayloadFileClose(in);
        });
    }
    // Needed before the vectors go out of scope, and before the caller reads plain fields such as
    // `written` that the workers set.
    for (std::thread& t : threads) t.join();
}

void ExpectSameStats(const ArchiveExtractStats& got, const ArchiveExtractStats& want) {
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.matched, want.matched);
    EXPECT_EQ(got.written, want.written);
    EXPECT_EQ(got.failed, want.failed);
    EXPECT_EQ(got.superseded, want.superseded);
}

TEST(ArchiveBatch, EveryWidthLeavesWhatOneNameAtATimeLeaves) {
    Package package = MakePackage();
    ScratchFolder folder;
    std::string archivePath = folder / "setup.exe";
    ASSERT_TRUE(WriteBytes(archivePath, package.archive));

    // One name at a time, each into a folder of its own.
    Files expectedFiles;
    std::map<std::string, std::pair<int32_t, ArchiveExtractStats>> expected;
    for (const auto& [name, compressed] : package.wanted) {
        // A folder for each name shows which files that single call left. They are then merged by
        // stored name, to match the one folder that the batch fills.
        std::string out = folder / ("one-" + name);
        mkdir(out.c_str(), 0755);
        char path[4096];
        ArchiveExtractStats stats{};
        int32_t result = ExtractArchiveEntries(archivePath.c_str(), name.c_str(), out.c_str(), compressed, {},
                                               path, sizeof path, &stats);
        expected[name] = {result, stats};
        for (auto& [file, bytes] : ReadFolder(out)) expectedFiles[file] = bytes;
    }
    // Setup.ini and the mips, SH3 and arm entries. Without this check, two ways of extracting that
    // both wrote nothing would compare as equal.
    ASSERT_EQ(expectedFiles.size(), 4u) << "the fixture: four entries come out whole";

    // From a single worker, which takes the entries in turn, up to one worker for each of the
    // seven names.
    for (uint32_t width : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        std::string out = folder / ("batch-" + std::to_string(width));
        mkdir(out.c_str(), 0755);
        auto batch = std::make_unique<ArchiveBatch>();
        // The order matters: begin, add every name, plan once with a handle of its own, and only
        // then start the workers, which take their entries from the finished plan.
        ArchiveBatchBegin(batch.get(), out.c_str());
        for (const auto& [name, compressed] : package.wanted)
            ASSERT_TRUE(ArchiveBatchAdd(batch.get(), name.c_str(), compressed));
        PayloadFile* planner = PayloadFileOpenRead(archivePath.c_str());
        ASSERT_EQ(ArchiveBatchPlan(batch.get(), planner), ArchiveOk);
        PayloadFileClose(planner);
        RunBatch(batch.get(), archivePath, width);

        EXPECT_EQ(ReadFolder(out), expectedFiles);
        for (const auto& [name, compressed] : package.wanted) {
            SCOPED_TRACE(name);
            ArchiveBatchEntry* entry = ArchiveBatchFind(batch.get(), name.c_str());
            ASSERT_NE(entry, nullptr);
            // Done does not mean written: the damaged, the overstated and the missing entry have
            // to reach this state too.
            ASSERT_EQ(entry->state.load(), BatchDone);
            ArchiveExtractStats stats = ArchiveBatchEntryStats(batch.get(), entry);
            ExpectSameStats(stats, expected[name].second);
            // Rebuilds the single call's return value from the counts. Demo.arm.CAB has two
            // matches, one of them superseded and none failed, which gives 0; the missing name has
            // no match, which gives -1.
            EXPECT_EQ((stats.matched > 0 && stats.failed == 0) ? 0 : -1, expected[name].first);
            if (entry->written) {
                EXPECT_EQ(entry->percent.load(), 100u);
            }
        }
    }
}

TEST(ArchiveBatch, AStopLeavesNoFileAndEveryEntryDone) {
    Package package = MakePackage();
    ScratchFolder folder;
    std::string archivePath = folder / "setup.exe";
    ASSERT_TRUE(WriteBytes(archivePath, package.archive));
    std::string out = folder / "out";
    mkdir(out.c_str(), 0755);
    auto batch = std::make_unique<ArchiveBatch>();
    ArchiveBatchBegin(batch.get(), out.c_str());
    for (const auto& [name, compressed] : package.wanted)
        ASSERT_TRUE(ArchiveBatchAdd(batch.get(), name.c_str(), compressed));
    PayloadFile* planner = PayloadFileOpenRead(archivePath.c_str());
    ASSERT_EQ(ArchiveBatchPlan(batch.get(), planner), ArchiveOk);
    PayloadFileClose(planner);
    // Set after the plan has succeeded and before any worker exists, so the workers find a full
    // list of entries and a stop that is already there.
    batch->stop.store(1);
    RunBatch(batch.get(), archivePath, 2);
    EXPECT_EQ(ListFolder(out), std::vector<std::string>{});
    // Every entry still has to end as done, with `written` false, though no worker extracted it.
    for (uint32_t i = 0; i < batch->count; ++i) {
        EXPECT_EQ(batch->entries[i].state.load(), BatchDone) << batch->entries[i].wantedName;
        EXPECT_FALSE(batch->entries[i].written) << batch->entries[i].wantedName;
    }
}

TEST(ArchiveBatch, AStopDuringAnEntryRemovesItsOutput) {
    // Larger than one output block, so that the decoder hands the sink a
    // block after the stop is seen.
    Bytes big = Text(3 * archive::kOutputBlockSize, 9);
    // The same bytes once compressed and once stored, to take both ways of copying through the
    // stop.
    Bytes archiveBytes = BuildArchiveBytes(kStub, {{"Big.CAB", Compress(big)}, {"Setup.ini", big}});
    ScratchFolder folder;
    std::string archivePath = folder / "setup.exe";
    ASSERT_TRUE(WriteBytes(archivePath, archiveBytes));
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "decoded" : "stored");
        PayloadFile* in = PayloadFileOpenRead(archivePath.c_str());
        ArchiveWalk walk;
        ASSERT_EQ(ArchiveBeginWalk(in, &walk), ArchiveOk);
        ArchiveRecord record;
        ASSERT_TRUE(ArchiveNextRecord(in, &walk, &record));
        // The walk gives the last record first: one step reaches the stored Setup.ini, a second
        // the compressed Big.CAB.
        if (compressed) {
            ASSERT_TRUE(ArchiveNextRecord(in, &walk, &record));
        }
        auto memory = std::make_unique<WorkerMemory>();
        std::atomic<uint32_t> stop{1};
        ArchiveWorkspace workspace{&memory->decoder, memory->output, &stop};
        // Called directly, not through ArchiveBatchWork, so the stop is met inside the extraction
        // of a record and not before an entry is taken.
        EXPECT_FALSE(ArchiveExtractRecordWith(in, record, folder.path.c_str(), compressed, {}, memory->path,
                                              sizeof memory->path, &workspace));
        PayloadFileClose(in);
        // The output folder is also the archive's folder, so setup.exe alone means that the
        // partial output is gone.
        EXPECT_EQ(ListFolder(folder.path), std::vector<std::string>{"setup.exe"});
    }
}

TEST(ArchiveBatch, AFileThatIsNoArchiveEndsEveryEntryAsOneNameWould) {
    ScratchFolder folder;
    std::string archivePath = folder / "setup.exe";
    ASSERT_TRUE(WriteBytes(archivePath, kStub));
    auto batch = std::make_unique<ArchiveBatch>();
    ArchiveBatchBegin(batch.get(), folder.path.c_str());
    ASSERT_TRUE(ArchiveBatchAdd(batch.get(), "setup.ini", false));
    ASSERT_TRUE(ArchiveBatchAdd(batch.get(), "SETUP.INI", false)) << "a repeated name is the same entry";
    EXPECT_EQ(batch->count, 1u);
    PayloadFile* planner = PayloadFileOpenRead(archivePath.c_str());
    // The plan's failure is kept, not asserted away: it has to be the same status that the
    // single-name call reports for this file.
    ArchiveStatus status = ArchiveBatchPlan(batch.get(), planner);
    PayloadFileClose(planner);
    char path[4096];
    ArchiveExtractStats want{};
    ExtractArchiveEntries(archivePath.c_str(), "setup.ini", folder.path.c_str(), false, {}, path, sizeof path,
                          &want);
    EXPECT_EQ(status, want.status);
    EXPECT_EQ(ArchiveBatchWidth(batch.get(), 8), 1u) << "nothing to take still asks for one worker";
    // A worker runs even though the plan failed. The entry's counts and status must then equal
    // those of the single call, so a caller can treat both alike.
    RunBatch(batch.get(), archivePath, 1);
    ExpectSameStats(ArchiveBatchEntryStats(batch.get(), &batch->entries[0]), want);
}

}  // namespace
