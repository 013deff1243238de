// The warning of build and verify about entries that do not shrink.
#include <gtest/gtest.h>

#include "cepack_test_support.h"

namespace {

std::string Q(const std::string& s) { return ShellQuote(s); }

TEST(CepackShrinkWarning, NamesEachEntryThatDoesNotShrinkWithItsFigures) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");  // its CAB files are random, but small
    // Two cabinets as a cabinet tool makes them: one of plain text, one whose
    // data is already compressed (random bytes stand for MSZIP blocks).
    std::string text;
    for (int i = 0; text.size() < 100000; ++i) text += "help page " + std::to_string(i) + "\r\n";
    WriteBytes(f / "pkg/Help.CAB", SampleCabinet({{"help.txt", BytesOf(text)}}));
    const Bytes zipped = SampleCabinet({{"zipped.bin", PseudoRandomBytes(100000, 5)}});
    WriteBytes(f / "pkg/Zipped.CAB", zipped);
    WriteBytes(f / "pkg/Photo.dat", PseudoRandomBytes(70000, 6));
    WriteBytes(f / "stub.exe", SampleStub());

    RunResult build =
        Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "setup.exe") + " --stub " + Q(f / "stub.exe"));
    ASSERT_EQ(build.exitCode, 0) << build.output;
    RunResult verify = Cepack("verify " + Q(f / "setup.exe"));
    ASSERT_EQ(verify.exitCode, 0) << verify.output;
    for (const RunResult* r : {&build, &verify}) {
        SCOPED_TRACE(r == &build ? "build" : "verify");
        const std::string& out = r->output;
        EXPECT_EQ(Count(out, "does not shrink"), 2u) << out;
        // The figures: what is stored for how many bytes, and the share.
        size_t zippedAt = out.find("\"Zipped.CAB\" does not shrink: ");
        ASSERT_NE(zippedAt, std::string::npos) << out;
        EXPECT_NE(out.find("bytes stored for " + std::to_string(zipped.size()) + " (10", zippedAt),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("make it without compression", zippedAt), std::string::npos) << out;
        EXPECT_NE(out.find("which the setup compresses better and unpacks faster", zippedAt),
                  std::string::npos);
        size_t photo = out.find("\"Photo.dat\" does not shrink: ");
        ASSERT_NE(photo, std::string::npos) << out;
        EXPECT_NE(out.find("bytes stored for 70000 (10", photo), std::string::npos) << out;
        EXPECT_EQ(out.find("Help.CAB\" does not shrink"), std::string::npos);
        EXPECT_EQ(out.find("Demo.arm.CAB\" does not shrink"), std::string::npos) << "small entries pass";
    }
    // The two that do not shrink, the three entries the setup never reads and
    // the two cabinets without a CE setup header.
    EXPECT_NE(verify.output.find("result: 0 problems, 7 warnings"), std::string::npos) << verify.output;
}

}  // namespace
