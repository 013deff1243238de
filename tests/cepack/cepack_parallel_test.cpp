// cepack build on several threads: the same setup whatever the number, the
// -j switch, and what a failing entry leaves behind.
#include <gtest/gtest.h>

#include "image/parallel_pack.h"
#include "cepack_test_support.h"

namespace {

std::string Q(const std::string& s) { return ShellQuote(s); }

// More entries than some of the thread counts below, of sizes far apart (so
// that they finish out of order), an empty one among them.
void WriteManyEntryPackage(const std::string& dir) {
    WriteGoodPackage(dir);
    std::string text;
    for (int i = 0; text.size() < 400000; ++i)
        text += "line " + std::to_string(i * 7919 % 10007) + " of the manual\r\n";
    WriteBytes(dir + "/Manual.txt", BytesOf(text));
    WriteBytes(dir + "/Zeros.bin", Bytes(700000, 0));
    WriteBytes(dir + "/Empty.dat", Bytes{});
    WriteBytes(dir + "/Noise.bin", PseudoRandomBytes(90000, 77));
    WriteBytes(dir + "/Small.txt", BytesOf("a small file\r\n"));
}

TEST(CepackBuildThreads, TheSameSetupWhateverTheThreadCount) {
    ScratchFolder f;
    WriteManyEntryPackage(f / "pkg");
    WriteBytes(f / "stub.exe", SampleStub());
    for (const char* level : {"", "--best"}) {
        SCOPED_TRACE(*level ? level : "fast");
        Bytes first;
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE(std::string("-j ") + threads);
            RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " +
                                 Q(f / "stub.exe") + " --quiet -j " + threads + " " + level);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            Bytes exe;
            ASSERT_TRUE(ReadBytes(f / "setup.exe", &exe));
            if (first.empty()) first = exe;
            EXPECT_EQ(exe, first);
            // No block file is left beside the output.
            EXPECT_EQ(ListFolder(f.path), (std::vector<std::string>{"pkg", "setup.exe", "stub.exe"}));
        }
        ExpectExtractsAsTheFolder(f / "setup.exe", f / "pkg", f / "out");
        ScratchFolder::RemoveTree(f / "out");
    }
}

TEST(CepackBuildThreads, RefusesAThreadCountItCannotRead) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WriteBytes(f / "stub.exe", SampleStub());
    for (const char* threads : {"0", "65", "x", "-1", "2x", "''"}) {
        SCOPED_TRACE(threads);
        RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " +
                             Q(f / "stub.exe") + " -j " + threads);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("-j takes a number of threads from 1 to 64"), std::string::npos) << r.output;
        EXPECT_FALSE(FileExists(f / "setup.exe"));
    }
    RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " +
                         Q(f / "stub.exe") + " -j 64 --quiet");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// An entry that cannot be opened when its turn comes: the entries before it
// are in the archive, none after it, it is the one reported, and no block
// file is left, also of the entries after it that were compressed already.
TEST(CepackBuildThreads, AFailingEntryIsReportedInOrderAndLeavesNothing) {
    ScratchFolder f;
    std::vector<cepack::BlockInput> inputs;
    const char* names[] = {"A.bin", "B.bin", "Gone.bin", "D.bin", "E.bin"};
    for (int i = 0; i < 5; ++i) {
        Bytes data = PseudoRandomBytes(20000 + 5000 * size_t(i), uint32_t(i + 1));
        if (i != 2) WriteBytes(f / names[i], data);
        inputs.push_back(cepack::BlockInput{names[i], f / names[i], data.size(), i != 1});
    }
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        PayloadFile* out = PayloadFileCreate((f / "blocks").c_str());
        ASSERT_NE(out, nullptr);
        ArchiveEntry records[5];
        ArchiveWriter writer;
        ArchiveWriterBegin(&writer, out, records, 5);
        cepack::BlocksOutcome outcome =
            cepack::WriteBlocksInParallel(inputs, LzhufLevelFast, threads, f / "setup.exe", &writer);
        PayloadFileClose(out);
        EXPECT_EQ(outcome.status, ArchiveWriteInputFailed);
        EXPECT_TRUE(outcome.cannotOpen);
        EXPECT_EQ(outcome.entry, 2u);
        ASSERT_EQ(writer.count, 2u);
        EXPECT_STREQ(records[0].entryName, "A.bin");
        EXPECT_STREQ(records[1].entryName, "B.bin");
        EXPECT_EQ(records[1].dataSize, 25000u);  // stored as it is
        EXPECT_EQ(ListFolder(f.path),
                  (std::vector<std::string>{"A.bin", "B.bin", "D.bin", "E.bin", "blocks"}));
    }
}

}  // namespace
