// The stub identity: what --stub accepts, and that the cross-built setup
// program really carries the record through the linker's garbage collection.
#include <gtest/gtest.h>

#include "cepack_test_support.h"
#include "image/stub_identity_reader.h"

namespace {

std::string Q(const std::string& s) { return ShellQuote(s); }

// A file that cannot be opened counts as Unreadable and leaves facts as the caller passed it.
// Otherwise InspectStub fills facts, and the file is closed before the kind is returned.
cepack::StubKind KindOf(const std::string& path, cepack::StubFacts* facts) {
    PayloadFile* file = PayloadFileOpenRead(path.c_str());
    if (!file) return cepack::StubKind::Unreadable;
    cepack::StubKind kind = cepack::InspectStub(file, facts);
    PayloadFileClose(file);
    return kind;
}

TEST(StubIdentity, TellsAStubFromOtherFiles) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WriteBytes(f / "stub.exe", SampleStub());
    ASSERT_EQ(Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "built.exe") + " --stub " + Q(f / "stub.exe"))
                  .exitCode,
              0);
    Bytes truncated = SampleStub();
    // The sample stub ends with its identity section, 0x200 bytes in the file. Taking off 0x200
    // and giving back 20 leaves the section's first 20 bytes, so the headers still name a section
    // whose data runs out.
    truncated.resize(truncated.size() - 0x200 + 20);  // the identity section cut short
    Bytes wrongMagic = SampleStub();
    // The first byte of that section belongs to the magic; one flipped bit is enough to make the
    // record unknown.
    wrongMagic[wrongMagic.size() - 0x200] ^= 1;
    struct Case {
        const char* label;
        Bytes file;
        cepack::StubKind kind;
    } cases[] = {
        {"the sample stub", SampleStub(), cepack::StubKind::Stub},
        {"a PE image without the section", SamplePeImage(false, BytesOf("code")),
         cepack::StubKind::OtherProgram},
        {"the section cut short", truncated, cepack::StubKind::OtherProgram},
        {"the magic damaged", wrongMagic, cepack::StubKind::OtherProgram},
        {"MZ and nothing else", BytesOf("MZ"), cepack::StubKind::NotAProgram},
        {"MZ pointing past the end",
         [] {
             // The four bytes at 0x3C hold the offset of the PE header, lowest byte first. Setting
             // the low two to F0 FF gives at least 0xFFF0, or 65520, which lies beyond the end of
             // this small file.
             Bytes b = SampleStub();
             b[0x3C] = 0xF0;
             b[0x3D] = 0xFF;
             return b;
         }(),
         cepack::StubKind::NotAProgram},
        {"empty", Bytes(), cepack::StubKind::NotAProgram},
        {"an ELF program",
         [] {
             Bytes b;
             ReadBytes(CEPACK_PATH, &b);
             return b;
         }(),
         cepack::StubKind::NotAProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(f / "candidate.exe", c.file);
        cepack::StubFacts facts;
        EXPECT_EQ(KindOf(f / "candidate.exe", &facts), c.kind);
        // The record is compared for a bare stub alone; for the other kinds just the verdict
        // counts.
        if (c.kind == cepack::StubKind::Stub) {
            EXPECT_STREQ(facts.identity.projectVersion, stubid::kProjectVersion);
            EXPECT_EQ(facts.identity.payloadFormat, stubid::kPayloadFormat);
            // The image ends where the file ends, which is what makes the stub bare: nothing has
            // been appended yet.
            EXPECT_EQ(facts.imageEnd, int64_t(c.file.size()));
        }
    }
    cepack::StubFacts facts;
    EXPECT_EQ(KindOf(f / "built.exe", &facts), cepack::StubKind::BuiltSetup);
    Bytes built;
    ReadBytes(f / "built.exe", &built);
    // This build adds its payload behind the image and leaves the image's size alone, so the
    // file's growth over the sample stub is exactly the bytes after the image.
    EXPECT_EQ(facts.bytesAfterImage, int64_t(built.size() - SampleStub().size()));
}

TEST(StubIdentity, BuildRefusesAnythingButABareStub) {
    ScratchFolder f;
    WriteGoodPackage(f / "pkg");
    WriteBytes(f / "stub.exe", SampleStub());
    ASSERT_EQ(Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "built.exe") + " --stub " + Q(f / "stub.exe"))
                  .exitCode,
              0);
    WriteBytes(f / "other.exe", SamplePeImage(false, BytesOf("code")));
    WriteBytes(f / "text.exe", BytesOf("not a program"));
    // Each text must follow directly on the program's name and the stub's path, so it is the start
    // of the message and not just any part of it.
    struct Case {
        std::string stub;
        const char* says;
    } cases[] = {
        {f / "other.exe",
         "a Windows program, but not a setup program of this project (it carries no stub identity)"},
        {f / "text.exe", "not a Windows program; --stub takes the setup.exe of this project"},
        {CEPACK_PATH, "not a Windows program"},
        {f / "built.exe", "a setup program that already carries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stub);
        RunResult r = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "out.exe") + " --stub " + Q(c.stub));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("cepack: " + c.stub + ": " + c.says), std::string::npos) << r.output;
        EXPECT_FALSE(FileExists(f / "out.exe"));
        // --force builds anyway and says so.
        r = Cepack("build " + Q(f / "pkg") + " -o " + Q(f / "out.exe") + " --stub " + Q(c.stub) + " --force");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("(built anyway: --force)"), std::string::npos) << r.output;
        // What it wrote does not pass verify, unless it starts with a stub.
        RunResult v = Cepack("verify " + Q(f / "out.exe"));
        // A built setup begins with a sound stub, so even the forced build from it passes verify.
        // The other forced outputs begin with something else and must fail.
        bool stub = c.stub == f / "built.exe";
        EXPECT_EQ(v.exitCode, stub ? 0 : 1) << v.output;
        // Both sides are truth values: the complaint has to be there for a false stub and has to
        // be absent for a real one.
        EXPECT_EQ(v.output.find("is not a setup program of this project (it has no stub identity)") !=
                      std::string::npos,
                  !stub)
            << v.output;
        // The next turn checks that a refused build writes no out.exe, which a file left from this
        // turn would spoil.
        unlink((f / "out.exe").c_str());
    }
}

// The programs of the cross build: the setup carries the record (so the
// linker kept it), the Windows packing tool, which holds the same bytes
// among its constants, does not count as a stub.
TEST(StubIdentity, CrossBuiltProgramsAreToldApart) {
    const std::string setup = std::string(CESETUP_WIN32_DIR) + "/setup.exe";
    const std::string tool = std::string(CESETUP_WIN32_DIR) + "/cepack.exe";
    if (!FileExists(setup) || !FileExists(tool)) GTEST_SKIP() << "no cross build in " << CESETUP_WIN32_DIR;
    cepack::StubFacts facts;
    EXPECT_EQ(KindOf(setup, &facts), cepack::StubKind::Stub);
    EXPECT_STREQ(facts.identity.projectVersion, stubid::kProjectVersion);
    Bytes image;
    ReadBytes(setup, &image);
    // Fresh from the linker the setup has no payload, so its image must reach to the last byte of
    // the file.
    EXPECT_EQ(facts.imageEnd, int64_t(image.size()));
    EXPECT_EQ(KindOf(tool, &facts), cepack::StubKind::OtherProgram);
}

}  // namespace
