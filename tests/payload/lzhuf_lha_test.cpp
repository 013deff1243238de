// Our streams as -lh1- members decoded by Debian's lhasa: a second decoder
// written by other hands must agree. Skipped where lha is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "lzhuf_lha.h"
#include "lzhuf_test_support.h"

namespace {

// The shell's own lookup exits with 0 only when it finds lha on the PATH, so nothing is decoded to
// find out.
bool HaveLha() { return std::system("command -v lha >/dev/null 2>&1") == 0; }

// Returns what lha extracts, or nothing when it exits with an error. Every sample in the test
// holds at least one byte, so an empty result always fails the size check.
Bytes RunLha(const Bytes& archive, const std::string& dir) {
    std::string in = dir + "/member.lzh";
    std::string out = dir + "/member.out";
    {
        // The inner scope closes the file, which flushes the archive to disk before lha opens it.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    }
    std::string cmd = "lha pq '" + in + "' > '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(LzhufLha, LhasaDecodesOurStreams) {
    if (!HaveLha()) GTEST_SKIP() << "lha (lhasa) is not installed";
    // mkdtemp overwrites the six X's in place, so this must be a writable array.
    char dirTemplate[] = "/tmp/lzhuf_lha_XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string dir = dirTemplate;

    std::mt19937 rng(42);
    struct Sample {
        const char* label;
        Bytes data;
    };
    Bytes spacesThenText(3000, ' ');
    Bytes text = GeneratedText(rng, 400000);
    // 3000 spaces and 5000 bytes of text: early matches can reach back into the spaces the ring
    // starts with, which both sides must assume alike.
    spacesThenText.insert(spacesThenText.end(), text.begin(), text.begin() + 5000);
    const Sample samples[] = {
        {"one byte", {0x7E}},
        {"spaces then text", spacesThenText},
        {"text", text},
        {"random", RandomBytes(rng, 80000)},
        {"runs", Bytes(70000, 0)},
    };
    for (LzhufLevel level : {LzhufLevelFast, LzhufLevelBest}) {
        for (const Sample& s : samples) {
            SCOPED_TRACE(std::string(s.label) + (level == LzhufLevelBest ? " (best)" : " (fast)"));
            Bytes stream = Encode(s.data, level);
            Bytes archive = WrapAsLhaMember(stream, s.data.data(), s.data.size(), "member.bin");
            Bytes decoded = RunLha(archive, dir);
            EXPECT_EQ(decoded.size(), s.data.size());
            EXPECT_TRUE(decoded == s.data);
        }
    }
    // Mismatches above are EXPECT failures, which don't leave the test, so the directory is still
    // removed.
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
